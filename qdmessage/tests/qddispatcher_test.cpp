/*
 * Checks how QDDispatcher registers, replaces and calls handlers, and how it unpacks two generic
 * message layouts into a method name, an invoice id and a list of strings. The registry test needs
 * no message system; a handler that records its arguments takes the calls. The message tests build
 * packets byte by byte, feed them to a message system whose templates the fixture registers, and
 * then unpack what was received. Unpacked values can go straight into dispatch, which one test
 * does from end to end.
 */
#include "qddispatcher.h"

#include "messagetestsystem.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qduuid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

class RecordingHandler : public QDDispatchHandler
{
public:
    bool operator()(const QDDispatcher* dispatcher, const std::string& key, const QDUUID& invoice,
                    const sparam_t& strings) override
    {
        mDispatcher = dispatcher;
        mKey = key;
        mInvoice = invoice;
        mStrings = strings;
        ++mCalls;
        return mResult;
    }

    const QDDispatcher* mDispatcher = nullptr;
    std::string mKey;
    QDUUID mInvoice;
    sparam_t mStrings;
    int mCalls = 0;
    // An absent handler also makes dispatch return false, so a test that sets this to false has to
    // look at mCalls as well to tell the two apart.
    bool mResult = true;
};

const QDUUID kInvoice("00112233-4455-6677-8899-aabbccddeeff");
// The same id as kInvoice in wire order, sixteen raw bytes without a length prefix. The two must
// be changed together.
const Bytes kInvoiceBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Nothing is put between the parts, so a caller writes each count and length prefix as a part of
// its own.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
    {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Header (no flags, sequence 1, no extra header) and a low-frequency number.
Bytes header(std::uint8_t number)
{
    // The last four bytes form the message number: FF FF 01 05 is 0xFFFF0105, the first template
    // in SetUp, and 0x06 selects the second.
    return {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x01, number};
}

// "setaccess" with its terminator, as a one-byte-length field.
const Bytes kMethod = {10, 's', 'e', 't', 'a', 'c', 'c', 'e', 's', 's', 0};

class QDDispatcherMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using T = qdtest::MessageTestSystem;
        const T::Block method_data{_PREHASH_MethodData,
                                   MBT_SINGLE,
                                   {{_PREHASH_Method, MVT_VARIABLE, 1}, {_PREHASH_Invoice, MVT_QDUUID, 16}}};
        mSystem.addTemplate(
            _PREHASH_GenericMessage, 0xFFFF0105, FREQ_LOW,
            {method_data, {_PREHASH_ParamList, MBT_VARIABLE, {{_PREHASH_Parameter, MVT_VARIABLE, 1}}}});
        // Differs from the template above in the parameter's length prefix, two bytes instead of
        // one, so a parameter may be longer than 255 bytes.
        mSystem.addTemplate(
            _PREHASH_LargeGenericMessage, 0xFFFF0106, FREQ_LOW,
            {method_data, {_PREHASH_ParamList, MBT_VARIABLE, {{_PREHASH_Parameter, MVT_VARIABLE, 2}}}});
    }

    qdtest::MessageTestSystem mSystem;
};
} // namespace

TEST(QDDispatcherTest, RegistersReplacesAndRemoves)
{
    QDDispatcher dispatcher;
    RecordingHandler a;
    RecordingHandler b;
    EXPECT_FALSE(dispatcher.isHandlerPresent("setaccess"));
    EXPECT_EQ(nullptr, dispatcher.addHandler("setaccess", &a));
    // The return value is the handler that was displaced: null for a new key, then a when b takes
    // its place.
    EXPECT_EQ(&a, dispatcher.addHandler("setaccess", &b));

    // The length 3 is given because a plain literal would stop at the inner zero.
    const Strings params = {"one", std::string("t\0o", 3)};
    b.mResult = false;
    EXPECT_FALSE(dispatcher.dispatch("setaccess", kInvoice, params)) << "the handler's result is returned";
    EXPECT_EQ(0, a.mCalls);
    EXPECT_EQ(1, b.mCalls);
    EXPECT_EQ(&dispatcher, b.mDispatcher);
    EXPECT_EQ("setaccess", b.mKey);
    EXPECT_EQ(kInvoice, b.mInvoice);
    EXPECT_EQ(params, b.mStrings);

    qdtest::LogCapture log;
    // Near misses in case and length, and the empty key: lookup must match the whole key exactly.
    for (const char* other : {"SetAccess", "SETACCESS", "setaccesS", "setacces", ""})
    {
        SCOPED_TRACE(other);
        EXPECT_FALSE(dispatcher.isHandlerPresent(other));
        EXPECT_FALSE(dispatcher.dispatch(other, kInvoice, params));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 std::string("Unable to find handler for Generic message: ") + other));
    }
    EXPECT_EQ(1, b.mCalls);

    // A null handler removes the entry and returns it; the second removal finds nothing and
    // returns null.
    EXPECT_EQ(&b, dispatcher.addHandler("setaccess", nullptr));
    EXPECT_FALSE(dispatcher.isHandlerPresent("setaccess"));
    EXPECT_EQ(nullptr, dispatcher.addHandler("setaccess", nullptr));
}

TEST_F(QDDispatcherMessageTest, ParametersKeepTheirBytes)
{
    Bytes id_with_zero(16, 0x41);
    id_with_zero[3] = 0x00;
    Bytes id_and_terminator = id_with_zero;
    id_and_terminator.push_back(0);
    const Bytes packet = cat({header(0x05),
                              kMethod,
                              kInvoiceBytes,
                              {5},                   // five parameters
                              {4, 'a', 'b', 'c', 0}, // text with its terminator
                              {16},
                              id_with_zero, // raw id, last byte not zero
                              {17},
                              id_and_terminator,  // raw id and a terminator
                              {0},                // empty
                              {3, 'x', 0, 'y'}}); // inner zero kept
    ASSERT_TRUE(mSystem.receive(packet));

    std::string method;
    QDUUID invoice;
    // The starting entry shows that unpacking appends to the list and does not clear it.
    Strings params = {"kept"};
    EXPECT_TRUE(QDDispatcher::unpackMessage(&mSystem.system(), method, invoice, params));
    EXPECT_EQ("setaccess", method);
    EXPECT_EQ(kInvoice, invoice);
    const std::string id_text(id_with_zero.begin(), id_with_zero.end());
    // One closing zero is dropped if present: 17 bytes become 16, while the raw id ends in 0x41
    // and keeps all 16, so both give the same string.
    const Strings expected = {"kept", "abc", id_text, id_text, "", std::string("x\0y", 3)};
    EXPECT_EQ(expected, params);

    QDDispatcher dispatcher;
    RecordingHandler handler;
    dispatcher.addHandler(method, &handler);
    EXPECT_TRUE(dispatcher.dispatch(method, invoice, params));
    EXPECT_EQ(expected, handler.mStrings);
}

TEST_F(QDDispatcherMessageTest, NoParametersAndLongParameters)
{
    ASSERT_TRUE(mSystem.receive(cat({header(0x05), kMethod, kInvoiceBytes, {0}})));
    std::string method;
    QDUUID invoice;
    Strings params = {"before"};
    QDDispatcher::unpackMessage(&mSystem.system(), method, invoice, params);
    EXPECT_EQ(Strings{"before"}, params);

    // 255 is the largest length that fits the one-byte prefix: 254 letters and the terminator.
    Bytes long_text(255, 'z');
    long_text.back() = 0;
    ASSERT_TRUE(mSystem.receive(cat({header(0x05), kMethod, kInvoiceBytes, {1, 255}, long_text})));
    params.clear();
    qdtest::LogCapture log;
    QDDispatcher::unpackMessage(&mSystem.system(), method, invoice, params);
    ASSERT_EQ(1u, params.size());
    EXPECT_EQ(std::string(254, 'z'), params[0]) << "cut to its first 254 bytes";
}

TEST_F(QDDispatcherMessageTest, LargeMessagesReadTexts)
{
    Bytes long_text(600, 'q');
    long_text.back() = 0;
    // Parameter lengths take two bytes, low byte first: 4, 0 is 4, and 0x58, 0x02 is 0x0258, or
    // 600.
    const Bytes packet = cat({header(0x06),
                              kMethod,
                              kInvoiceBytes,
                              {3},
                              {4, 0, 'a', 'b', 'c', 0},
                              {0x58, 0x02},
                              long_text,
                              {0, 0}});
    ASSERT_TRUE(mSystem.receive(packet));
    std::string method;
    QDUUID invoice;
    Strings params;
    EXPECT_TRUE(QDDispatcher::unpackLargeMessage(&mSystem.system(), method, invoice, params));
    EXPECT_EQ("setaccess", method);
    EXPECT_EQ(kInvoice, invoice);
    const Strings expected = {"abc", std::string(599, 'q'), ""};
    EXPECT_EQ(expected, params);
}
