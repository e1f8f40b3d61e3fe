/*
 * Feeds template text through a tokenizer and a parser and checks what comes out: the version, the
 * messages with their blocks and variables, and the fatal error for text that breaks the grammar.
 * Parsed joins the two steps, and because the parser does its work while it is being constructed,
 * making a Parsed is already the whole action under test. The token tests drive the tokenizer
 * alone, and the pattern tests call the free check functions directly. Fatal errors end the
 * process, so those cases run in death tests, where the failing statement executes in a child
 * process.
 */
#include "qdtemplateparser.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"
#include "qdmessagetemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using qdtest::interned;

// Keeps the tokenizer alive next to the parser that reads from it, so a test can go on asking for
// messages after the text has been parsed.
struct Parsed
{
    explicit Parsed(const std::string& text) : tokens(text), parser(tokens) {}
    // Copies the pointers, not the messages, out of the parser's range so that tests can check the
    // count and index by position.
    std::vector<QDMessageTemplate*> messages()
    {
        return std::vector<QDMessageTemplate*>(parser.getMessagesBegin(), parser.getMessagesEnd());
    }
    // Must stay declared before parser: members are initialised in declaration order, and the
    // parser's constructor already reads from this tokenizer.
    QDTemplateTokenizer tokens;
    QDTemplateParser parser;
};

// Builds one message without blocks on a line of its own: message("Msg", "High", "5") gives "{ Msg
// High 5 NotTrusted Unencoded }" and a newline. The spaces inside the braces are needed, because
// the tokenizer splits at white space and would read "{Msg" as a single word.
std::string message(const std::string& name, const std::string& frequency, const std::string& number,
                    const std::string& rest = "NotTrusted Unencoded")
{
    return "{ " + name + " " + frequency + " " + number + " " + rest + " }\n";
}

TEST(QDTemplateParserTest, VersionAloneGivesNoMessages)
{
    Parsed parsed("version 2.0\n");
    EXPECT_EQ(parsed.parser.getVersion(), 2.0f);
    EXPECT_TRUE(parsed.messages().empty());
}

// The full number carries the frequency in its upper bits: Medium 5 becomes 0xFF00 | 5 = 0xFF05,
// and Low 5 becomes 0xFFFF0000 | 5 = 0xFFFF0005. Fixed is reported as FREQ_LOW and filled up the
// same way, so 3 becomes 0xFFFF0003, while 0xFFFFFFFB already has those bits set and stays as it
// is. Numbers may be decimal or hexadecimal.
TEST(QDTemplateParserTest, NumbersAreMadeFullForTheirFrequency)
{
    const struct
    {
        const char* frequency;
        const char* number;
        e_message_frequency parsed_frequency;
        U32 full;
    } cases[] = {
        {"High", "5", FREQ_HIGH, 5},
        {"Medium", "5", FREQ_MEDIUM, 0xFF05},
        {"Low", "5", FREQ_LOW, 0xFFFF0005},
        {"Low", "0x195", FREQ_LOW, 0xFFFF0195},
        {"Fixed", "0xFFFFFFFB", FREQ_LOW, 0xFFFFFFFB},
        {"Fixed", "3", FREQ_LOW, 0xFFFF0003},
    };
    for (const auto& c : cases)
    {
        Parsed parsed("version 2.0\n" + message("Msg", c.frequency, c.number));
        // Stops the test here if nothing was parsed, since the next lines index the first message.
        ASSERT_EQ(parsed.messages().size(), 1u);
        EXPECT_EQ(parsed.messages()[0]->getFrequency(), c.parsed_frequency) << c.frequency << " " << c.number;
        EXPECT_EQ(parsed.messages()[0]->getMessageNumber(), c.full) << c.frequency << " " << c.number;
    }
}

TEST(QDTemplateParserTest, ReadsMessagesBlocksAndVariables)
{
    Parsed parsed(qdtest::testTemplates());
    EXPECT_EQ(parsed.parser.getVersion(), 2.0f);
    std::vector<std::string> names;
    for (QDMessageTemplate* msg : parsed.messages())
    {
        names.push_back(msg->getName());
    }
    // Messages come out in the order of the template text. The checks below pick them by position,
    // so a message added to the test templates anywhere but at the end shifts the indexes 1, 2, 4
    // and 6.
    EXPECT_EQ(names, (std::vector<std::string>{"TestZero", "TestObjects", "TestPairs", "TestEmpty",
                                               "TestBlackListed", "TestFixed", "TestTypes"}));

    QDMessageTemplate* objects = parsed.messages()[1];
    EXPECT_EQ(objects->getName(), interned("TestObjects"));
    EXPECT_EQ(objects->getTrust(), TRUST_TRUSTED);
    EXPECT_EQ(objects->getEncoding(), ENCODING_UNENCODED);
    const QDMessageBlock* block = objects->getBlock(interned("ObjectData"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getType(), MBT_VARIABLE);
    const QDMessageVariable* name = block->getVariable(interned("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getType(), MVT_VARIABLE);
    // For a Variable field the size is the number written after the type word, not the length of
    // any data; Text2Field and Text4Field below give 2 and 4.
    EXPECT_EQ(name->getSize(), 1);

    EXPECT_EQ(parsed.messages()[2]->getDeprecation(), DEPRECATION_UDP);
    EXPECT_EQ(parsed.messages()[2]->getBlock(interned("Pair"))->getCount(), 2);
    EXPECT_EQ(parsed.messages()[4]->getDeprecation(), DEPRECATION_UDP_BLACKLISTED);

    const QDMessageBlock* types = parsed.messages()[6]->getBlock(interned("Types"));
    ASSERT_NE(types, nullptr);
    // Rows stand in the order of the template's variables, because the loop compares by position.
    // Sizes are in bytes: Vec3Field has three 4-byte floats, 12 in all, and Vec3dField three
    // 8-byte ones, 24. A quaternion also takes 12, not the 16 of a four-part vector.
    const struct
    {
        const char* name;
        e_message_variable_type type;
        S32 size;
    } expected[] = {
        {"U8Field", MVT_U8, 1},           {"U16Field", MVT_U16, 2},      {"U32Field", MVT_U32, 4},
        {"U64Field", MVT_U64, 8},         {"S8Field", MVT_S8, 1},        {"S16Field", MVT_S16, 2},
        {"S32Field", MVT_S32, 4},         {"S64Field", MVT_S64, 8},      {"F32Field", MVT_F32, 4},
        {"F64Field", MVT_F64, 8},         {"Vec3Field", MVT_QDVECTOR3, 12}, {"Vec3dField", MVT_QDVECTOR3D, 24},
        {"Vec4Field", MVT_QDVECTOR4, 16}, {"QuatField", MVT_QDQUATERNION, 12}, {"UUIDField", MVT_QDUUID, 16},
        {"BOOLField", MVT_BOOL, 1},       {"IPAddrField", MVT_IPADDR, 4}, {"IPPortField", MVT_IPPORT, 2},
        {"FixedField", MVT_FIXED, 3},     {"Text2Field", MVT_VARIABLE, 2}, {"Text4Field", MVT_VARIABLE, 4},
    };
    std::size_t index = 0;
    for (const QDMessageVariable* variable : types->getVariables())
    {
        // Ends the test before reading past the table when the block has more variables than rows;
        // the count after the loop catches the opposite case, a block with too few.
        ASSERT_LT(index, std::size(expected));
        EXPECT_STREQ(variable->getName(), expected[index].name);
        EXPECT_EQ(variable->getType(), expected[index].type) << expected[index].name;
        EXPECT_EQ(variable->getSize(), expected[index].size) << expected[index].name;
        ++index;
    }
    EXPECT_EQ(index, std::size(expected));
}

TEST(QDTemplateParserTest, AcceptedOddities)
{
    // Deprecated messages are dropped; comments run to the end of the line;
    // a slash inside a word is part of it; Multiple 0 and Variable 3 parse.
    Parsed parsed("version 2.0 // the version\n"
                  "{ Gone High 1 NotTrusted Unencoded Deprecated }\n"
                  "/comment { not a message\n"
                  "{ Kept High 2 NotTrusted Unencoded UDPBlackListed\n"
                  "  { None Multiple 0 }\n"
                  "  { Odd Single { Width Variable 3 } }\n"
                  "}\n");
    // One message is left. Gone was read to its closing brace and then dropped, and the line that
    // starts with a single slash was skipped along with its open brace, which would otherwise have
    // begun another message. UDPBlackListed, unlike Deprecated, does not drop Kept.
    ASSERT_EQ(parsed.messages().size(), 1u);
    QDMessageTemplate* kept = parsed.messages()[0];
    EXPECT_STREQ(kept->getName(), "Kept");
    EXPECT_EQ(kept->getBlock(interned("None"))->getCount(), 0);
    EXPECT_EQ(kept->getBlock(interned("Odd"))->getVariable(interned("Width"))->getSize(), 3);
}

TEST(QDTemplateParserTest, TokensCarryTheirLines)
{
    for (const auto& [text, line] : {std::pair<std::string, U32>{"a\nb\nc", 3}, {"a\r\nb\r\nc", 5}, {"a\rb c", 2}})
    {
        QDTemplateTokenizer tokens(text);
        tokens.next();
        tokens.next();
        EXPECT_EQ(tokens.next(), "c");
        EXPECT_EQ(tokens.line(), line);
        EXPECT_FALSE(tokens.want("d"));
        EXPECT_TRUE(tokens.atEOF());
    }
}

// want() moves forward and keeps its place only on a match. The failed want("b") leaves "a" still
// to be read, and after the failed want("x") the current token is again "a", the last one matched,
// so "b" can still follow.
TEST(QDTemplateParserTest, WantStepsBackOnAMismatch)
{
    QDTemplateTokenizer tokens("a b");
    EXPECT_FALSE(tokens.want("b"));
    EXPECT_TRUE(tokens.want("a"));
    EXPECT_FALSE(tokens.want("x"));
    EXPECT_EQ(tokens.get(), "a");
    EXPECT_TRUE(tokens.want("b"));
}

// Each pattern letter stands for a class of characters and a star repeats the letter before it.
// Input may be shorter than the pattern, so "ab" passes "fvv" and an empty token passes "d*";
// input longer than a pattern without a star is fatal, as the last test shows.
TEST(QDTemplateParserTest, TokenPatterns)
{
    qdtest::LogCapture log;
    EXPECT_TRUE(b_check_token("abc", "fv*"));
    EXPECT_FALSE(b_check_token("9abc", "fv*"));
    EXPECT_TRUE(b_check_token("_a9", "fv*"));
    EXPECT_FALSE(b_check_token("a-b", "fv*"));
    EXPECT_TRUE(b_check_token("ab", "fvv"));
    EXPECT_TRUE(b_check_token("", "d*"));
    EXPECT_TRUE(b_check_token("-12", "s*"));
    EXPECT_FALSE(b_check_token("-1", "d*"));
    // Both bytes lie above 0x7F, so they are negative wherever plain char is signed; they must be
    // turned down rather than taken for letters.
    EXPECT_FALSE(b_check_token("\xC3\xA9", "a*"));
    EXPECT_FALSE(b_variable_ok("9x"));
    // The two wrappers only warn and return false. It is the parser that makes a bad name fatal,
    // as with 9Msg below.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Token '9x' isn't a variable!"));
    EXPECT_FALSE(b_positive_integer_ok("x"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Token isn't an integer!"));
}

TEST(QDTemplateParserDeathTest, DamagedFilesAreFatal)
{
    // In this style the child process starts the test program afresh and runs this test again up
    // to the statement that should die, instead of carrying on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second column is a regular expression, so literal braces are escaped. The number after
    // "at" is the line of the offending token, and it is 0 once the text has run out. A misspelt
    // or second deprecation word has no error of its own: it is met where the closing brace was
    // expected.
    const struct
    {
        std::string text;
        const char* fatal;
    } cases[] = {
        {"{ Msg High 1 NotTrusted Unencoded }", "fatal: Version must be first in the message template, found \\{"},
        {"", "fatal: Unexpected end of file: trying to increment token of EOF"},
        {"version 2.0\n{Msg High 1 NotTrusted Unencoded }",
         "fatal: Expected end of template or a message, instead found: \\{Msg at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded UDPDeprecated NotDeprecated }",
         "fatal: Expecting closing \\} for message Msg at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded UDPDeprecatd }",
         "fatal: Expecting closing \\} for message Msg at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded\n{ Pair Multiple -1 } }",
         "fatal: not a legal integer for block multiple count: -1 at 3"},
        {"version 2.0\n{ 9Msg High 1 NotTrusted Unencoded }", "fatal: Not legit variable name: 9Msg at 2"},
        {"version 2.0\n{ Msg Often 1 NotTrusted Unencoded }", "fatal: Expected frequency, got Often at 2"},
        {"version 2.0\n{ Msg High 1 Maybe Unencoded }", "fatal: Bad trust Maybe at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Packed }", "fatal: Bad encoding Packed at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded { Blk Several } }", "fatal: bad block type: Several at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded { Blk Single { V U7 } } }",
         "fatal: bad variable type:U7 at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded { Blk Single { V Fixed x } } }",
         "fatal: not a legal integer variable size: x at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded { Blk Single { V U8 U8 } } }",
         "fatal: Expecting closing \\} for variable V at 2"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded", "fatal: Expecting closing \\} for message Msg at 0"},
        {"version 2.0\n{ Msg High", "fatal: Unexpected end of file: trying to get EOF"},
        {"version 2.0\n{ Msg High 1 NotTrusted Unencoded { B Single } { B Single } }",
         "fatal: Block Bhas already been used as a block name!"},
    };
    for (const auto& c : cases)
    {
        // The text is parsed in the child only, and the pattern is searched for in what the child
        // wrote to standard error, which is why fatal errors are sent there first.
        EXPECT_DEATH(
            {
                qdtest::reportFatalOnStderr();
                Parsed parsed(c.text);
            },
            c.fatal)
            << c.text;
    }
}

TEST(QDTemplateParserDeathTest, BadPatternsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Four characters meet a pattern of three letters with no star to take up the rest.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            b_check_token("abcd", "fvv");
        },
        "fatal: Input exceeds regular expression!");
    // A star needs a letter before it to repeat, so a pattern that opens with one has no meaning.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            b_check_token("a", "*v");
        },
        "fatal: Regular expression can't start with \\*!");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            b_check_token("a", "x");
        },
        "fatal: Invalid regular expression value!");
}

} // namespace
