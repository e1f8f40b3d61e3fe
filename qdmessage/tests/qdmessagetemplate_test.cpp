/*
 * Checks the parts a message template is made of. A template holds blocks in an indexed vector,
 * which keeps them in the order they were added and finds them by the address of their interned
 * name. Field data is stored after its size has been checked against the type of the field.
 * Duplicate names and wrong sizes stop the process, whereas a mere type mismatch is logged.
 * Banning a message changes nothing but its deprecation, and only upwards.
 */
#include "qdmessagetemplate.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using qdtest::interned;

TEST(QDIndexedVectorTest, KeepsInsertionOrderAndAppendsOnlyNewKeys)
{
    QDIndexedVector<int, const char*> vector;
    // B, A, C is not in alphabetical order, so a container that sorted by name would fail the
    // checks below.
    const char* b = interned("B");
    const char* a = interned("A");
    const char* c = interned("C");
    vector[b] = 1;
    vector[a] = 2;
    vector[c] = 3;
    EXPECT_EQ(vector.size(), 3u);
    // Writing to a key that is already there replaces the value in place: 1, 2, 3 becomes 1, 20, 3
    // and the size stays at 3.
    vector[a] = 20;
    EXPECT_EQ(vector.size(), 3u);
    EXPECT_EQ(std::vector<int>(vector.begin(), vector.end()), (std::vector<int>{1, 20, 3}));

    // Lookups are by address: an equal text elsewhere is another key.
    std::string copy = "A";
    EXPECT_EQ(vector.find(copy.c_str()), vector.end());
    EXPECT_EQ(*vector.find(a), 20);
}

TEST(QDMessageTemplateTest, BlocksIterateInFileOrderAndAreFoundByInternedName)
{
    QDMessageTemplate msg(interned("Order"), 1, FREQ_HIGH);
    for (const char* name : {"B", "A", "C"})
    {
        msg.addBlock(new QDMessageBlock(interned(name), MBT_SINGLE));
    }
    std::vector<std::string> names;
    for (const QDMessageBlock* block : msg.getBlocks())
    {
        names.push_back(block->getName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "C"}));
    std::string copy = "A";
    // The text matches but the address doesn't, so callers have to intern a name before they look
    // up a block.
    EXPECT_EQ(msg.getBlock(copy.c_str()), nullptr);
    EXPECT_NE(msg.getBlock(interned("A")), nullptr);
    // These are the settings of a template on which nothing has been set.
    EXPECT_EQ(msg.getTrust(), TRUST_NOT_TRUSTED);
    EXPECT_EQ(msg.getEncoding(), ENCODING_ZEROCODED);
    EXPECT_EQ(msg.getDeprecation(), DEPRECATION_NONE);
}

// What must fit is the size for the type of the field: 4 bytes for a U32, an even number for an
// S16 array, any number for fixed and variable fields. A given type that differs is warned about,
// except when it is variable or fixed as in the last two rows. The data is stored in either case.
TEST(QDMsgVarDataTest, StoresBytesAndChecksSizesAgainstTheFieldType)
{
    const U8 bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const struct
    {
        e_message_variable_type field_type;
        e_message_variable_type given_type;
        S32 size;
        bool type_warning;
    } stored[] = {
        {MVT_U32, MVT_U32, 4, false},      {MVT_QDUUID, MVT_QDUUID, 16, false},
        {MVT_FIXED, MVT_FIXED, 7, false},  {MVT_VARIABLE, MVT_VARIABLE, 11, false},
        {MVT_U32, MVT_U16, 4, true},       {MVT_U32, MVT_VARIABLE, 4, false},
        {MVT_S16_ARRAY, MVT_FIXED, 6, false},
    };
    for (const auto& c : stored)
    {
        // A new capture for each row keeps the warning of one row from counting for the next.
        qdtest::LogCapture log;
        QDMsgVarData field(interned("Field"), c.field_type);
        field.addData(bytes, c.size, c.given_type);
        EXPECT_EQ(field.getSize(), c.size);
        ASSERT_NE(field.getData(), nullptr);
        EXPECT_EQ(std::memcmp(field.getData(), bytes, c.size), 0);
        EXPECT_EQ(log.contains(QDError::LEVEL_WARN, "Type mismatch in QDMsgVarData::addData for Field"),
                  c.type_warning);
    }

    QDMsgVarData empty(interned("Field"), MVT_U32);
    // Size 0 is accepted even for a U32 and leaves the field without data, so getData gives null.
    empty.addData(bytes, 0, MVT_U32);
    EXPECT_EQ(empty.getSize(), 0);
    EXPECT_EQ(empty.getData(), nullptr);
}

TEST(QDMsgVarDataDeathTest, WrongSizeForTheTypeIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const U8 bytes[4] = {};
    // A U32 needs 4 bytes, not 2, and 3 bytes are no whole number of 2-byte array elements.
    for (const auto& [type, size] : {std::pair{MVT_U32, 2}, std::pair{MVT_S16_ARRAY, 3}})
    {
        EXPECT_DEATH(
            {
                qdtest::reportFatalOnStderr();
                QDMsgVarData field(interned("Field"), type);
                field.addData(bytes, size, type);
            },
            "fatal: Size argument passed to htolememcpy doesn't match swizzle type size");
    }
}

// Names must be unique among the blocks of a message and among the variables of a block. The
// second one added stops the process instead of replacing the first.
TEST(QDMessageTemplateDeathTest, DuplicateNamesAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDMessageTemplate msg(interned("Dup"), 1, FREQ_HIGH);
            msg.addBlock(new QDMessageBlock(interned("Twice"), MBT_SINGLE));
            msg.addBlock(new QDMessageBlock(interned("Twice"), MBT_SINGLE));
        },
        "fatal: Block Twicehas already been used as a block name!");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDMessageBlock block(interned("Block"), MBT_SINGLE);
            block.addVariable("Twice", MVT_U8, 1);
            block.addVariable("Twice", MVT_U8, 1);
        },
        "fatal: Twice has already been used as a variable name!");
}

// The states rise from none through UDP and UDP blacklisted to full. A ban lifts the first two to
// blacklisted, sets blacklisted again and leaves full alone, since lowering it would weaken a
// stronger state.
TEST(QDMessageTemplateTest, BanUdpRaisesTheDeprecation)
{
    const struct
    {
        e_message_deprecation before;
        e_message_deprecation after;
        const char* logged;
    } cases[] = {
        {DEPRECATION_NONE, DEPRECATION_UDP_BLACKLISTED, "Setting Banned to UDPBlackListed was NotDeprecated"},
        {DEPRECATION_UDP, DEPRECATION_UDP_BLACKLISTED, "Setting Banned to UDPBlackListed was UDPDeprecated"},
        {DEPRECATION_UDP_BLACKLISTED, DEPRECATION_UDP_BLACKLISTED,
         "Setting Banned to UDPBlackListed was UDPBlackListed"},
        {DEPRECATION_FULL, DEPRECATION_FULL, "Banned is already more deprecated than UDPBlackListed"},
    };
    for (const auto& c : cases)
    {
        qdtest::LogCapture log;
        QDMessageTemplate msg(interned("Banned"), 1, FREQ_HIGH);
        msg.setDeprecation(c.before);
        msg.banUdp();
        EXPECT_EQ(msg.getDeprecation(), c.after);
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, c.logged)) << c.logged;
    }
}

} // namespace
