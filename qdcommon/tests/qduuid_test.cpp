/*
 * Exercises 16-byte identifiers: parsing and printing text, ordering, xor and checksum, and making
 * new ids from the time or from a text. Most tests start from kText or withBytes, and a LogCapture
 * shows which inputs warn and which must stay silent. The clock tests swap the time source for a
 * fake one whose state lives in namespace variables, so their fixture resets that state before
 * each test and puts the former clock back afterwards. Timestamps are then exact numbers: the
 * reading plus a count of ids already made within it.
 */
#include "qduuid.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "qdlogcapture.h"

namespace
{
// The same eight bytes twice, with every hex digit in each half, so a wrong or swapped digit shows
// up in a comparison.
const char kText[] = "01234567-89ab-cdef-0123-456789abcdef";

// Bytes that are not listed stay zero, because a default id is null. The index goes straight into
// mData and has to be 0 to 15.
QDUUID withBytes(std::initializer_list<std::pair<int, uint8_t>> bytes)
{
    QDUUID id;
    for (const auto& [index, value] : bytes)
    {
        id.mData[index] = value;
    }
    return id;
}
} // namespace

TEST(QDUUID, NullIdAndEmptyInputs)
{
    // Opened before the first call, so the size check at the end covers all of them: null and
    // empty texts are accepted without a warning.
    qdtest::LogCapture log;
    EXPECT_TRUE(QDUUID().isNull());
    EXPECT_FALSE(QDUUID().notNull());
    EXPECT_EQ(QDUUID::null.asString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(QDUUID(static_cast<const char*>(nullptr)).isNull());
    EXPECT_TRUE(QDUUID("").isNull());
    EXPECT_TRUE(QDUUID(std::string()).isNull());
    EXPECT_TRUE(QDTransactionID::tnull.isNull());

    // Starts from a filled id, so that isNull afterwards proves that set cleared it. The true
    // result means that a null pointer counts as the null id and not as a parse failure.
    QDUUID id(kText);
    EXPECT_TRUE(id.set(static_cast<const char*>(nullptr), 1));
    EXPECT_TRUE(id.isNull());
    EXPECT_EQ(log.size(), 0u);
}

TEST(QDUUID, ParsesAndPrintsByteForByte)
{
    const QDUUID id(kText);
    const uint8_t expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(0, memcmp(id.mData, expected, 16));
    EXPECT_EQ(id.asString(), kText);
    EXPECT_EQ(id.getString(), kText);
    // The old content shows that toString replaces the string instead of appending to it.
    std::string out = "previous content";
    id.toString(out);
    EXPECT_EQ(out, kText);
    std::ostringstream stream;
    stream << id;
    EXPECT_EQ(stream.str(), kText);

    EXPECT_EQ(QDUUID("01234567-89AB-CDEF-0123-456789ABCDEF"), id);
    // The four separator positions are skipped without a look at the character there, so an x does
    // as well as a dash.
    EXPECT_EQ(QDUUID("01234567x89abxcdefx0123x456789abcdef"), id);
}

TEST(QDUUID, BrokenFormAndBadTexts)
{
    {
        qdtest::LogCapture log;
        QDUUID id;
        // The last dash is absent, which makes 35 characters instead of 36. This form still parses
        // to the same bytes but costs a warning.
        EXPECT_TRUE(id.set(std::string("01234567-89ab-cdef-0123456789abcdef"), 1));
        EXPECT_EQ(id, QDUUID(kText));
        EXPECT_TRUE(log.contains("Warning! Using broken UUID string format"));
    }
    struct Case
    {
        std::string text;
        const char* warning;
        // Log lines expected when warnings are on. The 35-character form with a bad digit gives
        // two, one for the form and one for the digit.
        size_t lines = 1;
    };
    // The first two texts fail by length, 37 and 4 characters. The others have an accepted length
    // and fail on a single character, in the middle or at the very end, where a loop that stops
    // early would miss it.
    const Case cases[] = {
        {std::string(kText) + "0", "Bad UUID string: 01234567-89ab-cdef-0123-456789abcdef0"},
        {"0123", "Bad UUID string: 0123"},
        {"0123456g-89ab-cdef-0123-456789abcdef", "Invalid UUID string character"},
        {"01234567-89ab-cdef-0123-456789abcdeg", "Invalid UUID string character"},
        {"01234567-89ab-cdef-0123-456789abcde ", "Invalid UUID string character"},
        {"01234567-89ab-cdef-0123456789abcdeZ", "Invalid UUID string character", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        QDUUID id(kText);
        {
            qdtest::LogCapture log;
            EXPECT_FALSE(id.set(c.text, 1));
            EXPECT_TRUE(id.isNull());
            EXPECT_EQ(log.size(), c.lines);
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning));
        }
        {
            qdtest::LogCapture log;
            // The block above left the id null, so it is filled again; otherwise isNull would
            // prove nothing here. The second argument 0 silences the warnings but changes neither
            // the result nor the clearing.
            id = QDUUID(kText);
            EXPECT_FALSE(id.set(c.text, 0));
            EXPECT_TRUE(id.isNull());
            EXPECT_EQ(log.size(), 0u);
        }
        EXPECT_FALSE(QDUUID::validate(c.text));
    }
}

TEST(QDUUID, ValidateAndParseUUID)
{
    qdtest::LogCapture log;
    EXPECT_TRUE(QDUUID::validate(kText));
    EXPECT_TRUE(QDUUID::validate("01234567-89ab-cdef-0123456789abcdef"));
    // An empty text is not valid here, although the constructor turns it into the null id without
    // complaint.
    EXPECT_FALSE(QDUUID::validate(""));

    QDUUID out;
    EXPECT_TRUE(QDUUID::parseUUID(std::string(" \t") + kText + "\n ", &out));
    EXPECT_EQ(out.asString(), kText);
    // Without a place for the result the call fails even on a good text.
    EXPECT_FALSE(QDUUID::parseUUID(kText, nullptr));

    const QDUUID before(kText);
    // On failure parseUUID leaves the target as it was, in contrast to set, which nulls it.
    out = before;
    EXPECT_FALSE(QDUUID::parseUUID("", &out));
    EXPECT_FALSE(QDUUID::parseUUID("not an id", &out));
    EXPECT_FALSE(QDUUID::parseUUID("   ", &out));
    EXPECT_EQ(out, before);
    EXPECT_EQ(log.size(), 0u);
}

TEST(QDUUID, StreamExtractionSkipsWhiteSpace)
{
    // White space is dropped even inside a group. Reading ends after 36 other characters, so the
    // word behind the id remains in the stream.
    std::istringstream spaced("0 1 2 3 4 5 6 7 -\n89ab-cdef-0123-\t456789abcdef tail");
    QDUUID id;
    spaced >> id;
    EXPECT_EQ(id, QDUUID(kText));
    std::string rest;
    spaced >> rest;
    EXPECT_EQ(rest, "tail");

    std::istringstream broken("01234567-89ab-cdef-0123456789abcdef");
    spaced >> id;
    broken >> id;
    EXPECT_EQ(id, QDUUID(kText));

    qdtest::LogCapture log;
    std::istringstream shortText("0123");
    // The id still holds kText from the read before, so a null result shows that the short text
    // cleared it.
    shortText >> id;
    EXPECT_TRUE(id.isNull());
    EXPECT_TRUE(log.contains("Bad UUID string: 0123"));
}

TEST(QDUUID, ComparisonOrderAndXor)
{
    // Byte 0 weighs most and bytes compare as unsigned: 0x80 in byte 0 beats 0xff in byte 15. With
    // signed bytes 0x80 would be negative and the order would flip.
    const QDUUID low = withBytes({{15, 0xff}});
    const QDUUID high = withBytes({{0, 0x80}});
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(low < low);
    EXPECT_NE(low, high);
    EXPECT_EQ(low, withBytes({{15, 0xff}}));

    std::set<QDUUID> sorted = {high, QDUUID::null, low};
    EXPECT_EQ(*sorted.begin(), QDUUID::null);
    EXPECT_EQ(*sorted.rbegin(), high);

    const QDUUID x = withBytes({{0, 0x0f}, {7, 0xaa}});
    const QDUUID y = withBytes({{0, 0xf0}, {7, 0xaa}});
    // Byte 0 gives 0x0f ^ 0xf0 = 0xff, and the equal bytes 7 cancel to zero.
    EXPECT_EQ(x ^ y, withBytes({{0, 0xff}}));
    EXPECT_TRUE((x ^ x).isNull());
}

TEST(QDUUID, CRC32IsTheSumOfLittleEndianWords)
{
    EXPECT_EQ(withBytes({{4, 1}}).getCRC32(), 1u);
    EXPECT_EQ(withBytes({{0, 1}, {8, 1}}).getCRC32(), 2u);
    // Bytes 3 and 7 are the top bytes of the first two words, each worth 0x80000000. Their sum
    // wraps to 0 in 32 bits, which leaves 0x100 from byte 13, the second byte of the last word.
    EXPECT_EQ(withBytes({{3, 0x80}, {7, 0x80}, {13, 1}}).getCRC32(), 0x100u);
    EXPECT_EQ(QDUUID::null.getCRC32(), 0u);

    std::unordered_set<QDUUID> ids = {QDUUID(kText), QDUUID::null, QDUUID(kText)};
    EXPECT_EQ(ids.size(), 2u);
}

TEST(QDUUIDGenerate, TimeBasedIdsDiffer)
{
    QDUUID a;
    QDUUID b;
    a.generate();
    b.generate();
    EXPECT_TRUE(a.notNull());
    EXPECT_NE(a, b);
    EXPECT_NE(QDUUID::generateNewID(), QDUUID::generateNewID(""));
}

TEST(QDUUIDGenerate, TextDigestIsStable)
{
    QDUUID a;
    a.generate("abc");
    // The 128-bit XXH3 digest of "abc", seed 0.
    EXPECT_EQ(a.asString(), "50392f89-945f-af78-8561-3a73b65ab006");
    // Equal text gives an equal id on every call, so ids made from a text are repeatable rather
    // than unique.
    EXPECT_EQ(QDUUID::generateNewID("abc"), a);
}

TEST(QDUUIDGenerate, IdsAreUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // Sized before the threads start and not resized later. Each thread appends only to its own
    // inner vector, so no lock is needed.
    std::vector<std::vector<QDUUID>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The index t is copied because the loop changes it while the threads are running.
        threads.emplace_back(
            [&made, t]
            {
                for (int i = 0; i < kPerThread; ++i)
                {
                    made[t].push_back(QDUUID::generateNewID());
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::set<QDUUID> all;
    for (const auto& list : made)
    {
        all.insert(list.begin(), list.end());
    }
    // The set drops duplicates, so a full 8000 means that no id came up twice, within a thread or
    // between threads.
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
}

namespace
{
uint64_t sFakeClock = 0;
// Number of reads until the clock moves on by one; 0 makes it stand still. With 2, the first read
// returns the old value and the second one the new.
int sReadsUntilTick = 0;

uint64_t fakeClock()
{
    if (sReadsUntilTick > 0 && --sReadsUntilTick == 0)
    {
        ++sFakeClock;
    }
    return sFakeClock;
}

class QDUUIDClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDUUID unused;
        // An id made on the former clock separates this test from the fake readings of an earlier
        // one, which begin at the same value. The tests expect their count to start at zero.
        unused.generate();
        sFakeClock = 0x0123456780000000ULL;
        sReadsUntilTick = 0;
        mPrevious = qd_set_uuid_clock(&fakeClock);
    }
    // Without this, later tests would make their ids on a clock that stands still.
    void TearDown() override { qd_set_uuid_clock(mPrevious); }

    // The cast comes before the shift, since a 32-bit value cannot be shifted by 32 places.
    static uint64_t value(const uuid_time_t& t) { return (uint64_t(t.high) << 32) | t.low; }

    QDUUIDClock mPrevious = nullptr;
};
} // namespace

TEST_F(QDUUIDClockTest, CountsIdsWithinOneReading)
{
    uuid_time_t t;
    QDUUID::getCurrentTime(&t);
    EXPECT_EQ(value(t), sFakeClock);
    QDUUID::getCurrentTime(&t);
    EXPECT_EQ(value(t), sFakeClock + 1);
    QDUUID::getCurrentTime(&t);
    EXPECT_EQ(value(t), sFakeClock + 2);

    // A new reading restarts the count.
    sFakeClock += 10;
    QDUUID::getCurrentTime(&t);
    EXPECT_EQ(value(t), sFakeClock);
}

TEST_F(QDUUIDClockTest, CarryIntoHighHalf)
{
    // The low half is full, so the second id, reading plus one, is 0x200000000: high 2, low 0.
    sFakeClock = 0x00000001FFFFFFFFULL;
    uuid_time_t t;
    QDUUID::getCurrentTime(&t);
    QDUUID::getCurrentTime(&t);
    EXPECT_EQ(t.high, 2u);
    EXPECT_EQ(t.low, 0u);
}

TEST_F(QDUUIDClockTest, WaitsForTheClockAfter1024IdsInOneReading)
{
    uuid_time_t t;
    QDUUID::getCurrentTime(&t);
    const uint64_t start = sFakeClock;
    // Offset 0 is already taken, so these calls use offsets 1 to 1024, the last one allowed within
    // a reading.
    for (int i = 0; i < 1024; ++i)
    {
        QDUUID::getCurrentTime(&t);
    }
    EXPECT_EQ(value(t), start + 1024);
    // The next call has to wait for a new reading, and the fake clock moves only through this
    // countdown. The fifth read gives start + 1, and the count begins again at zero.
    sReadsUntilTick = 5;
    QDUUID::getCurrentTime(&t);
    EXPECT_EQ(sReadsUntilTick, 0);
    EXPECT_EQ(value(t), start + 1);
}

TEST_F(QDUUIDClockTest, ClockGoingBackStillGivesDistinctIds)
{
    // Readings alternate between two instants, so timestamps repeat and only
    // the clock sequence keeps the ids apart.
    std::set<QDUUID> ids;
    for (int i = 0; i < 50; ++i)
    {
        ids.insert(QDUUID::generateNewID());
        // Even rounds step back by 100 and odd rounds forward again, so each instant serves 25
        // ids. Adding -100 to the unsigned clock wraps around and so subtracts.
        sFakeClock += (i % 2) ? 100 : -100;
    }
    EXPECT_EQ(ids.size(), 50u);
}

TEST(QDUUIDGenerate, NodeIdResult)
{
    // The fill pattern reveals writes: a result of 1 must replace it with something other than
    // zeros, while 0 and -1 must leave it untouched.
    unsigned char node[6] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    const int result = QDUUID::getNodeID(node);
    EXPECT_GE(result, -1);
    EXPECT_LE(result, 1);
    if (result == 1)
    {
        EXPECT_NE(std::string(reinterpret_cast<char*>(node), 6), std::string(6, '\0'));
    }
    else
    {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(node), 6), std::string(6, '\xee'));
    }
}

TEST(QDTransactionID, MakeAssetID)
{
    const QDUUID session(kText);
    // A null transaction gives a null asset id whatever the session is, instead of a digest.
    EXPECT_TRUE(QDTransactionID::tnull.makeAssetID(session).isNull());
    EXPECT_TRUE(QDTransactionID().makeAssetID(QDUUID::null).isNull());

    // MD5 of the 32 bytes: transaction id then session id.
    const QDTransactionID transaction(QDUUID("00000000-0000-0000-0000-000000000001"));
    EXPECT_EQ(transaction.makeAssetID(session).asString(), "e49e0814-96a7-6553-f457-b042df938abf");
}
