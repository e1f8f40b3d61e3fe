// Checks the installed message template file against the code that uses it.
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdtemplateparser.h"

#include "messagetemplatetest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using qdtest::interned;

// The variable names the root of the source tree. Without it the path is relative, so the file is
// found only when the tests run from that root.
std::string installedTemplatePath()
{
    const char* source = std::getenv("QD_TEST_SOURCE_DIR");
    return std::string(source ? source : ".") + "/newview/app_settings/message_template.msg";
}

// A message system loaded from the installed file; a fault in the file is
// reported as a test failure rather than ending the run.
class QDMessageTemplateFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string path = installedTemplatePath();
        // Without the file there is nothing to check, so the tests of this fixture are skipped and
        // not failed.
        if (!std::filesystem::exists(path))
        {
            GTEST_SKIP() << "No installed message template at " << path;
        }
        // A fatal error would normally end the process. Throwing instead leaves the parser at once
        // and brings its message to the catch below.
        QDError::setFatalFunction([](const std::string& message) { throw std::runtime_error(message); });
        try
        {
            mSystem.loadTemplateFile(path, true);
        }
        catch (const std::runtime_error& error)
        {
            // The message is only kept here. Each test checks it first, so a fault in the file
            // shows up with its text, and no test goes on with half a set of templates.
            mParseError = error.what();
        }
        // Reached after success and after a caught fault alike. Left in place, the throwing
        // function would also apply to the tests that follow.
        QDError::setFatalFunction(QDError::FatalFunction());
    }

    // The framework makes a new fixture for each test, so every test loads the file into an empty
    // system.
    QDMessageSystem mSystem{0};
    // Stays empty when the file was parsed without a fault.
    std::string mParseError;
};

// The constants are generated from a template file and carry its version, so the file and the
// constants have to agree on the number.
TEST_F(QDMessageTemplateFileTest, ParsesWithThePrehashVersion)
{
    EXPECT_EQ(mParseError, "");
    EXPECT_FALSE(mSystem.getSystemError());
    EXPECT_EQ(mSystem.getTemplateVersion(), gPrehashVersionNumber);
    EXPECT_FALSE(mSystem.getTemplatesByName().empty());
}

// Names of messages, blocks and variables are interned, as the prehash constants are. Comparing
// addresses is therefore enough, and the same name used in several blocks is held once in the set.
TEST_F(QDMessageTemplateFileTest, HoldsEveryPrehashedName)
{
    ASSERT_EQ(mParseError, "");
    std::set<const char*> names;
    for (const auto& [name, msg] : mSystem.getTemplatesByName())
    {
        names.insert(name);
        for (const QDMessageBlock* block : msg->getBlocks())
        {
            names.insert(block->getName());
            for (const QDMessageVariable* variable : block->getVariables())
            {
                names.insert(variable->getName());
            }
        }
    }
    // The missing names are collected first, so that one failure lists them all instead of
    // stopping at the first.
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < gPrehashEntryCount; ++i)
    {
        // The entry points to the constant and not to its text, hence the extra step to the
        // address that the set holds.
        if (!names.contains(*gPrehashEntries[i].mValue))
        {
            missing.push_back(gPrehashEntries[i].mIdentifierText);
        }
    }
    std::ostringstream list;
    for (const std::string& name : missing)
    {
        list << name << " ";
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " prehashed names missing: " << list.str();
}

TEST_F(QDMessageTemplateFileTest, NumbersAreUniqueAndInRangeForTheirFrequency)
{
    ASSERT_EQ(mParseError, "");
    // The number index keeps only the last template of a number, so every
    // template must be found there under its own number.
    for (const auto& [name, msg] : mSystem.getTemplatesByName())
    {
        const U32 number = msg->getMessageNumber();
        const QDMessageTemplate* filed = mSystem.getTemplatesByNumber().at(number);
        // If two templates had the number 5, the index would hold the later one. Looking up 5 for
        // the earlier one would then give a different pointer, and the message names both.
        EXPECT_EQ(filed, msg) << name << " shares number " << std::hex << number << " with " << filed->getName();
        switch (msg->getFrequency())
        {
        case FREQ_HIGH:
            // A high frequency number is the plain value from 1 to 254, so both 0 and 255 are
            // refused.
            EXPECT_TRUE(number >= 1 && number <= 254) << name << " " << number;
            break;
        case FREQ_MEDIUM:
            // Only the lowest byte is looked at: 0xFF05 gives 5 and passes, while 0xFFFF and
            // 0xFF00 fail.
            EXPECT_TRUE((number & 0xFF) != 0xFF && (number & 0xFF) != 0) << name << " " << std::hex << number;
            break;
        // Takes in every frequency other than high and medium. The lower 16 bits must not be 0:
        // 0xFFFF0195 gives 0x0195 and passes, 0xFFFF0000 fails.
        default:
            EXPECT_TRUE((number & 0xFFFF) != 0) << name << " " << std::hex << number;
            break;
        }
    }
}

// What the client's code builds, reads or registers handlers for, with the
// types it reads and writes ("" when any type will do).
struct Use
{
    const char* message;
    // Null when only the message itself has to exist. The other two fields are then not looked at.
    const char* block;
    // Has to be given whenever a block is, because the lookup follows directly.
    const char* variable;
    // The keyword as it is written in a template file, compared as text.
    const char* type;
};

// One row stands for one variable, so a message or block with several variables appears several
// times. A row has to follow when the code starts to use another field or changes the type it
// reads.
const Use kUses[] = {
    {"StartPingCheck", "PingID", "PingID", "U8"},
    {"StartPingCheck", "PingID", "OldestUnacked", "U32"},
    {"CompletePingCheck", "PingID", "PingID", "U8"},
    {"OpenCircuit", "CircuitInfo", "IP", "IPADDR"},
    {"OpenCircuit", "CircuitInfo", "Port", "IPPORT"},
    {"CloseCircuit", nullptr, nullptr, nullptr},
    {"AddCircuitCode", "CircuitCode", "Code", "U32"},
    {"AddCircuitCode", "CircuitCode", "SessionID", "QDUUID"},
    {"UseCircuitCode", "CircuitCode", "Code", "U32"},
    {"UseCircuitCode", "CircuitCode", "SessionID", "QDUUID"},
    {"UseCircuitCode", "CircuitCode", "ID", "QDUUID"},
    {"PacketAck", "Packets", "ID", "U32"},
    {"CreateTrustedCircuit", "DataBlock", "EndPointID", "QDUUID"},
    {"CreateTrustedCircuit", "DataBlock", "Digest", "Fixed"},
    {"DenyTrustedCircuit", "DataBlock", "EndPointID", "QDUUID"},
    {"RequestTrustedCircuit", nullptr, nullptr, nullptr},
    {"Error", "Data", "Code", "S32"},
    {"Error", "Data", "Token", "Variable"},
    {"Error", "Data", "ID", "QDUUID"},
    {"Error", "Data", "System", "Variable"},
    {"Error", "Data", "Message", "Variable"},
    {"AgentThrottle", "AgentData", "AgentID", "QDUUID"},
    {"AgentThrottle", "AgentData", "SessionID", "QDUUID"},
    {"AgentThrottle", "AgentData", "CircuitCode", "U32"},
    {"AgentThrottle", "Throttle", "GenCounter", "U32"},
    {"AgentThrottle", "Throttle", "Throttles", "Variable"},
    {"AssetUploadRequest", "AssetBlock", "TransactionID", "QDUUID"},
    {"AssetUploadRequest", "AssetBlock", "Type", "S8"},
    {"AssetUploadRequest", "AssetBlock", "Tempfile", "BOOL"},
    {"AssetUploadRequest", "AssetBlock", "StoreLocal", "BOOL"},
    {"AssetUploadRequest", "AssetBlock", "AssetData", "Variable"},
    {"GenericMessage", "MethodData", "Method", "Variable"},
    {"GenericMessage", "MethodData", "Invoice", "QDUUID"},
    {"GenericMessage", "ParamList", "Parameter", "Variable"},
    {"LargeGenericMessage", "MethodData", "Method", "Variable"},
    {"LargeGenericMessage", "MethodData", "Invoice", "QDUUID"},
    {"LargeGenericMessage", "ParamList", "Parameter", "Variable"},
    {"EstateOwnerMessage", "MethodData", "Method", "Variable"},
    {"EstateOwnerMessage", "MethodData", "Invoice", "QDUUID"},
    {"EstateOwnerMessage", "ParamList", "Parameter", "Variable"},
    {"ObjectUpdate", "ObjectData", "PSBlock", "Variable"},
    {"ImprovedInstantMessage", "AgentData", "AgentID", "QDUUID"},
    {"ImprovedInstantMessage", "AgentData", "SessionID", "QDUUID"},
    {"ImprovedInstantMessage", "MessageBlock", "FromGroup", "BOOL"},
    {"ImprovedInstantMessage", "MessageBlock", "ToAgentID", "QDUUID"},
    {"ImprovedInstantMessage", "MessageBlock", "ParentEstateID", "U32"},
    {"ImprovedInstantMessage", "MessageBlock", "RegionID", "QDUUID"},
    {"ImprovedInstantMessage", "MessageBlock", "Position", "QDVector3"},
    {"ImprovedInstantMessage", "MessageBlock", "Offline", "U8"},
    {"ImprovedInstantMessage", "MessageBlock", "Dialog", "U8"},
    {"ImprovedInstantMessage", "MessageBlock", "ID", "QDUUID"},
    {"ImprovedInstantMessage", "MessageBlock", "Timestamp", "U32"},
    {"ImprovedInstantMessage", "MessageBlock", "FromAgentName", "Variable"},
    {"ImprovedInstantMessage", "MessageBlock", "Message", "Variable"},
    {"ImprovedInstantMessage", "MessageBlock", "BinaryBucket", "Variable"},
};

// A failure is recorded and the loop goes on with the next row, so one run reports all the rows
// that don't fit. Each step needs the one before: no block can be looked up without its message,
// and no variable without its block.
TEST_F(QDMessageTemplateFileTest, HoldsWhatTheCodeUses)
{
    ASSERT_EQ(mParseError, "");
    for (const Use& use : kUses)
    {
        // The table holds plain literals, whereas templates, blocks and variables are found by
        // address, so each name is interned before it is looked up.
        const QDMessageTemplate* msg = mSystem.findTemplate(interned(use.message));
        if (!msg)
        {
            ADD_FAILURE() << "missing message " << use.message;
            continue;
        }
        // CloseCircuit and RequestTrustedCircuit are such rows: the message was found, and that is
        // all they ask for.
        if (!use.block)
        {
            continue;
        }
        const QDMessageBlock* block = msg->getBlock(interned(use.block));
        if (!block)
        {
            ADD_FAILURE() << use.message << " has no block " << use.block;
            continue;
        }
        const QDMessageVariable* variable = block->getVariable(interned(use.variable));
        if (!variable)
        {
            ADD_FAILURE() << use.message << "." << use.block << " has no variable " << use.variable;
            continue;
        }
        // The pointer is tested before the text it points to, since a row may hold null here as
        // well as an empty string.
        if (use.type && *use.type)
        {
            // The type must match as well as the name, because a reader that expects another type
            // would take the wrong number of bytes or misread them.
            EXPECT_STREQ(qdMessageVariableTypeKeyword(variable->getType()), use.type)
                << use.message << "." << use.block << "." << use.variable;
        }
    }
    // Blocks the code reads repeatedly, up to their count.
    for (const auto& [message, block_name] : {std::pair{"PacketAck", "Packets"}, {"GenericMessage", "ParamList"},
                                              {"LargeGenericMessage", "ParamList"},
                                              {"EstateOwnerMessage", "ParamList"}})
    {
        const QDMessageTemplate* msg = mSystem.findTemplate(interned(message));
        // A missing message or block is passed over without a failure here, since the table above
        // has a row for each of these four pairs and the loop has already reported it.
        const QDMessageBlock* block = msg ? msg->getBlock(interned(block_name)) : nullptr;
        if (block)
        {
            // Only a variable block can carry a different number of repeats in each message. With
            // another type, lists such as the acknowledged packets or the parameters could not
            // vary in length.
            EXPECT_EQ(block->getType(), MBT_VARIABLE) << message << "." << block_name;
        }
    }
}

} // namespace
