/*
 * Packs instant messages through a test message system and checks the resulting bytes, then covers
 * the classified flag bits and a few constants. SetUp registers the template, pack() fills it with
 * known values and returns the body, and readVariableFields() skips the fixed part to split off
 * name, text and bucket. The template, kFixedBytes and the expected bytes all describe one layout,
 * so a change to one needs the others changed as well.
 */
#include "qdinstantmessage.h"

#include "messagetestsystem.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qduuid.h"
#include "qdvector3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// One repeated byte per id makes an id that was packed in the wrong place easy to spot in the
// body.
QDUUID filled(std::uint8_t byte)
{
    QDUUID id;
    std::fill(std::begin(id.mData), std::end(id.mData), byte);
    return id;
}

// Where the fixed fields end in the body: AgentData (32) and MessageBlock up to
// the timestamp (1 + 16 + 4 + 16 + 12 + 1 + 1 + 16 + 4).
constexpr std::size_t kFixedBytes = 32 + 71;

// The data of each field without its length prefix. Terminating zeros that were sent are kept.
struct VariableFields
{
    std::string name;
    Bytes message;
    Bytes bucket;
};

// Reads the three variable fields after the fixed ones; the name has a
// one-byte length, the text and the bucket two bytes each.
VariableFields readVariableFields(const Bytes& body)
{
    VariableFields out;
    // Index of the next length prefix. It starts at byte 103 and moves past both prefix and data
    // after each field.
    std::size_t at = kFixedBytes;
    const std::size_t name_length = body.at(at);
    out.name.assign(body.begin() + std::ptrdiff_t(at + 1),
                    body.begin() + std::ptrdiff_t(at + 1 + name_length));
    at += 1 + name_length;
    // The low byte comes first: a length of 1190 is stored as 0xA6 0x04, and 0xA6 | (0x04 << 8)
    // gives 1190 again.
    const std::size_t message_length = body.at(at) | (std::size_t(body.at(at + 1)) << 8);
    out.message.assign(body.begin() + std::ptrdiff_t(at + 2),
                       body.begin() + std::ptrdiff_t(at + 2 + message_length));
    at += 2 + message_length;
    const std::size_t bucket_length = body.at(at) | (std::size_t(body.at(at + 1)) << 8);
    out.bucket.assign(body.begin() + std::ptrdiff_t(at + 2),
                      body.begin() + std::ptrdiff_t(at + 2 + bucket_length));
    // Nothing may follow the bucket, so a wrong length or an extra field shows up here.
    EXPECT_EQ(at + 2 + bucket_length, body.size());
    return out;
}

class QDInstantMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order of the fields here is their order in the body. For the three variable fields
        // the last number is the width of the length prefix, not of the data.
        mSystem.addTemplate(_PREHASH_ImprovedInstantMessage, 0xFFFF00FE, FREQ_LOW,
                            {{_PREHASH_AgentData,
                              MBT_SINGLE,
                              {{_PREHASH_AgentID, MVT_QDUUID, 16}, {_PREHASH_SessionID, MVT_QDUUID, 16}}},
                             {_PREHASH_MessageBlock,
                              MBT_SINGLE,
                              {{_PREHASH_FromGroup, MVT_BOOL, 1},
                               {_PREHASH_ToAgentID, MVT_QDUUID, 16},
                               {_PREHASH_ParentEstateID, MVT_U32, 4},
                               {_PREHASH_RegionID, MVT_QDUUID, 16},
                               {_PREHASH_Position, MVT_QDVECTOR3, 12},
                               {_PREHASH_Offline, MVT_U8, 1},
                               {_PREHASH_Dialog, MVT_U8, 1},
                               {_PREHASH_ID, MVT_QDUUID, 16},
                               {_PREHASH_Timestamp, MVT_U32, 4},
                               {_PREHASH_FromAgentName, MVT_VARIABLE, 1},
                               {_PREHASH_Message, MVT_VARIABLE, 2},
                               {_PREHASH_BinaryBucket, MVT_VARIABLE, 2}}}});
    }

    // Only text and bucket vary between tests. The arguments are not in body order: the id made of
    // 0x04 is passed before the estate number but is packed after the dialog byte.
    Bytes pack(const std::string& text, const U8* bucket, S32 bucket_size)
    {
        pack_instant_message(&mSystem.system(), filled(0x01), 1, filled(0x02), filled(0x03), "Al", text, 1,
                             DIALOG_SESSION_MESSAGE, filled(0x04), 0x0A0B0C0D, filled(0x05),
                             QDVector3(1.f, 0.f, -2.f), 0x11223344, bucket, bucket_size);
        return mSystem.builtBody(4);
    }

    qdtest::MessageTestSystem mSystem;
};
} // namespace

TEST_F(QDInstantMessageTest, PacksEveryFieldInOrder)
{
    const Bytes body = pack("hi", nullptr, 0);
    Bytes expected;
    const auto append = [&expected](std::initializer_list<std::uint8_t> bytes)
    { expected.insert(expected.end(), bytes); };
    const auto id = [&expected](std::uint8_t byte) { expected.insert(expected.end(), 16, byte); };
    id(0x01);                         // AgentID
    id(0x02);                         // SessionID
    append({0x01});                   // FromGroup
    id(0x03);                         // ToAgentID
    append({0x0D, 0x0C, 0x0B, 0x0A}); // ParentEstateID
    id(0x05);                         // RegionID
    // Floats are stored low byte first: 1.0 is 0x3F800000 and -2.0 is 0xC0000000.
    append({0x00, 0x00, 0x80, 0x3F,   // Position x 1
            0x00, 0x00, 0x00, 0x00,   // y 0
            0x00, 0x00, 0x00, 0xC0}); // z -2
    append({0x01});                   // Offline
    append({17});                     // Dialog
    id(0x04);                         // ID
    append({0x44, 0x33, 0x22, 0x11}); // Timestamp
    // The length counts the terminating zero, so "Al" is sent as three bytes after its one-byte
    // prefix. The message below does the same behind a two-byte prefix.
    append({3, 'A', 'l', 0});         // FromAgentName
    append({3, 0, 'h', 'i', 0});      // Message
    append({1, 0, 0});                // BinaryBucket: the empty bucket
    EXPECT_EQ(expected, body);
}

TEST_F(QDInstantMessageTest, TextAndBucketShareTheBudget)
{
    struct Case
    {
        const char* label;
        std::string text;
        S32 bucket_size;
        bool null_bucket;
        std::size_t message_bytes;
        std::size_t bucket_bytes;
        bool warns;
    };
    // Text and bucket share 1200 bytes, and the text counts without its terminator: 10 characters
    // take 11 bytes and leave 1200 - 10 = 1190 for the bucket. Text of 1200 characters or more is
    // cut to 1199 plus the terminator, with a warning, which leaves one byte for the bucket. Empty
    // text sends no bytes, not even a terminator, and a negative bucket size sends an empty
    // bucket.
    const Case cases[] = {
        {"empty text, no bucket", "", 0, true, 0, 1, false},
        {"empty text, full bucket", "", 2000, false, 0, 1200, false},
        {"1199 characters", std::string(1199, 'a'), 2000, false, 1200, 1, false},
        {"1200 characters", std::string(1200, 'b'), 2000, false, 1200, 1, true},
        {"1500 characters", std::string(1500, 'c'), 2000, false, 1200, 1, true},
        {"10 characters", "0123456789", 2000, false, 11, 1190, false},
        {"small bucket", "0123456789", 5, false, 11, 5, false},
        {"negative bucket size", "x", -4, false, 2, 0, false},
        {"text cut at an inner zero", std::string("ab\0cd", 5), 0, true, 3, 1, false},
    };
    const Bytes bucket(2000, 0x5A);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        qdtest::LogCapture log;
        const VariableFields fields =
            readVariableFields(pack(c.text, c.null_bucket ? nullptr : bucket.data(), c.bucket_size));
        EXPECT_EQ("Al", fields.name.substr(0, 2));
        ASSERT_EQ(c.message_bytes, fields.message.size());
        if (c.message_bytes > 0)
        {
            EXPECT_EQ(0, fields.message.back()) << "sent with its terminator";
            // The terminator is left out of the comparison. For the text with an inner zero this
            // compares "ab", and for 1500 characters the first 1199.
            EXPECT_EQ(std::string(c.text.c_str(), c.message_bytes - 1),
                      std::string(fields.message.begin(), fields.message.end() - 1));
        }
        EXPECT_EQ(c.bucket_bytes, fields.bucket.size());
        if (c.null_bucket)
        {
            // A null bucket is replaced by a single zero byte, so the field is not empty even
            // though the size passed was 0.
            EXPECT_EQ(Bytes{0}, fields.bucket);
        }
        EXPECT_EQ(c.warns, log.contains(QDError::LEVEL_WARN,
                                        "pack_instant_message_block: message truncated: " + c.text));
    }
}

TEST(QDClassifiedFlagsTest, PacksAndTests)
{
    struct Case
    {
        BOOL a, b, c, d;
        U8 flags;
    };
    // Each row is a sum of bits. In {1, 1, 0, 1} the first flag gives 0x20, the second 0x06 and
    // the last 0x40, together 0x66. The second gives 0x06 while the third is off; with both on,
    // the result is 0x0C.
    const Case cases[] = {
        {0, 0, 0, 0, 0x00}, {0, 1, 0, 0, 0x06}, {0, 1, 1, 0, 0x0C},
        {1, 0, 1, 0, 0x28}, {0, 0, 0, 1, 0x40}, {1, 1, 0, 1, 0x66},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.flags, pack_classified_flags_request(c.a, c.b, c.c, c.d)) << c.a << c.b << c.c << c.d;
    }
    // A byte has only 256 values, so all are tried. Either of 0x02 and 0x08 is enough for mature,
    // hence the mask 0x0A, and other bits must not affect the answer.
    for (int flags = 0; flags < 256; ++flags)
    {
        SCOPED_TRACE(flags);
        EXPECT_EQ((flags & 0x0A) != 0, is_cf_mature(U8(flags)));
        EXPECT_EQ((flags & 0x20) != 0, is_cf_auto_renew(U8(flags)));
    }
    EXPECT_TRUE(is_cf_mature(0x02));
    EXPECT_TRUE(is_cf_mature(0x08));
    EXPECT_FALSE(is_cf_mature(0x04));
    EXPECT_FALSE(is_cf_mature(0x40));
}

// The empty bucket is one zero byte long, the same content that a null bucket puts into the body.
TEST(QDInstantMessageConstantsTest, Values)
{
    EXPECT_STREQ("Vantomere", SYSTEM_FROM);
    EXPECT_TRUE(QDUUID::validate(INTERACTIVE_SYSTEM_FROM));
    EXPECT_EQ(1, EMPTY_BINARY_BUCKET_SIZE);
    EXPECT_EQ(0, EMPTY_BINARY_BUCKET[0]);
}
