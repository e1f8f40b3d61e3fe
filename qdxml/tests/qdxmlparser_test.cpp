/*
 * Checks which callbacks the XML parser base class makes for a file, and what it reports when the
 * file cannot be opened, read or parsed. RecordingParser overrides the handlers and turns markup
 * into a list of event strings, while character data goes into a separate string. Tests write
 * their input into a temporary home, call parseFile() and then compare the recorded data or the
 * error state.
 */
#include "qdxmlparser.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{

// Records the callbacks it receives as text lines.
class RecordingParser : public QDXmlParser
{
public:
    std::vector<std::string> mEvents;

protected:
    void startElement(const char* name, const char** attributes) override
    {
        std::string event = std::string("start ") + name;
        // The array alternates names and values and ends with a null pointer, hence the step of
        // two.
        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            event += std::string(" ") + attributes[i] + "=" + attributes[i + 1];
        }
        mEvents.push_back(event);
    }
    void endElement(const char* name) override { mEvents.push_back(std::string("end ") + name); }
    // Text may arrive in several pieces, so it is joined here rather than logged as events whose
    // number would depend on the splitting. The length is passed on because the data need not end
    // in a null character.
    void characterData(const char* s, int len) override { mText.append(s, static_cast<std::size_t>(len)); }
    void comment(const char* data) override { mEvents.push_back(std::string("comment ") + data); }
    void processingInstruction(const char* target, const char* data) override
    {
        mEvents.push_back(std::string("pi ") + target + " " + data);
    }
    void startCdataSection() override { mEvents.push_back("cdata"); }
    void endCdataSection() override { mEvents.push_back("/cdata"); }

public:
    std::string mText;
};

class QDXmlParserTest : public qdtest::TempHomeTest
{
protected:
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = mHome.path(name);
        // The unnamed stream closes at the end of the statement, so the parser sees the complete
        // file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

} // namespace

TEST_F(QDXmlParserTest, CallbacksInDocumentOrder)
{
    const std::string path =
        write("ok.xml", "<?xml version='1.0'?>\n<a x='1'><!--c--><?p d?><b/>t&amp;u<![CDATA[<v>]]></a>");
    RecordingParser parser;
    EXPECT_STREQ(parser.getErrorString(), "no error");
    ASSERT_TRUE(parser.parseFile(path));
    // The two CDATA markers are adjacent because the text between them is in mText.
    EXPECT_EQ(parser.mEvents, (std::vector<std::string>{"start a x=1", "comment c", "pi p d", "start b", "end b",
                                                        "cdata", "/cdata", "end a"}));
    EXPECT_EQ(parser.mText, "t&u<v>");
}

TEST_F(QDXmlParserTest, Failures)
{
    const std::string missing = mHome.path("missing.xml");
    const std::string empty = write("empty.xml", "");
    const std::string bad = write("bad.xml", "<a>\n<b></a>");
    struct Case
    {
        std::string path;
        std::string warning;
        std::string error;
        std::int32_t line;
    };
    const Case cases[] = {
        {missing, "Couldn't open file " + missing, "Couldn't open file " + missing, 1},
        {empty, "Error while reading file  " + empty, "Error while reading file  " + empty, 1},
        {bad, "Error while parsing file  " + bad, "mismatched tag", 2},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps the count of one from including earlier warnings.
        qdtest::LogCapture log;
        RecordingParser parser;
        EXPECT_FALSE(parser.parseFile(c.path)) << c.path;
        EXPECT_EQ(log.count(c.warning), 1u) << c.path;
        EXPECT_EQ(parser.getErrorString(), c.error) << c.path;
        EXPECT_EQ(parser.getCurrentLineNumber(), c.line) << c.path;
    }
}

TEST_F(QDXmlParserTest, BaseHandlersIgnoreEverything)
{
    QDXmlParser parser;
    EXPECT_TRUE(parser.parseFile(write("plain.xml", "<a><!--x--><b>t</b></a>")));
}
