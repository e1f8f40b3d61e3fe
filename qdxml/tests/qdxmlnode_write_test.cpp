/*
 * Checks the exact text an XML node tree produces when written to a stream, to an open FILE or to
 * a named path. Trees are mostly parsed from literals, and written() collects stream output in a
 * string for comparison. The file fixtures write inside a temporary home and read the bytes back
 * with readFile(). The decorations flag decides whether type, precision, version and similar
 * properties get lines in a fixed order or are handled as ordinary sorted attributes. Defaults
 * attached during a parse or through setDefault() decide what the writer leaves out.
 */
#include "qdxmlnode.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "xmlnodeparse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <pthread.h>

namespace
{

using qdtest::parse;

// The writer steps back over a newline it has already put out, so the target must be able to seek;
// a string stream can.
std::string written(const QDXMLNodePtr& node, bool decorations, const std::string& indent = "")
{
    std::ostringstream out;
    node->writeToOstream(out, indent, decorations);
    return out.str();
}

// Runs the work on a thread with a small stack, so that work recursing once
// per level of a deep tree fails there rather than passing on a large stack.
void onSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    // ASSERT returns from this helper alone, so a caller continues after a failed setup and has to
    // check the outcome of its work itself.
    ASSERT_EQ(0, pthread_attr_init(&attributes));
    ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, 256 * 1024));
    pthread_t thread;
    // pthread_create wants a plain function pointer, which a lambda without captures converts to.
    // The work therefore travels through the void pointer, and the const_cast at the call is
    // undone by the cast back to const inside.
    auto run = [](void* data) -> void*
    {
        (*static_cast<const std::function<void()>*>(data))();
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)));
    // Joining before returning keeps the work, and whatever it captured by reference, alive for as
    // long as the thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Binary mode keeps line endings as written. A file that cannot be opened also yields an empty
// string, so an empty result alone does not show that the file exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(QDXMLNodeWrite, EscapeXML)
{
    EXPECT_EQ(QDXMLNode::escapeXML("a\"b&c'd<e>f"), "a&quot;b&amp;c&apos;d&lt;e&gt;f");
    // Control characters and UTF-8 bytes come through unchanged, but an ampersand is escaped even
    // where it already starts an entity: "&amp" becomes "&amp;amp". Escaping a string twice
    // therefore changes it twice.
    const std::string passthrough = "tab\t\x01 caf\xC3\xA9 &amp";
    EXPECT_EQ(QDXMLNode::escapeXML(passthrough), "tab\t\x01 caf\xC3\xA9 &amp;amp");
    EXPECT_EQ(QDXMLNode::escapeXML(""), "");
}

TEST(QDXMLNodeWrite, LayoutWithoutDecorations)
{
    struct Case
    {
        const char* what;
        const char* xml;
        const char* indent;
        const char* expected;
    };
    // Each attribute takes a line of its own, one blank deeper than its element, while children
    // and text sit four blanks deeper. Text on both sides of a child is joined and follows the
    // children, so "before" and "after" come out as "beforeafter". Sorting by bytes puts "B" ahead
    // of "a", since capitals have lower codes.
    const Case cases[] = {
        {"attributes and a child", "<panel visible=\"true\" name=\"main\"><button label=\"OK\"/></panel>", "",
         "<panel\n"
         " name=\"main\"\n"
         " visible=\"true\">\n"
         "    <button\n"
         "     label=\"OK\" />\n"
         "</panel>\n"},
        {"empty element", "<panel/>", "", "<panel />\n"},
        {"indent applies to every line", "<a x=\"1\"><b/></a>", "\t",
         "\t<a\n"
         "\t x=\"1\">\n"
         "\t    <b />\n"
         "\t</a>\n"},
        {"text after the children", "<a>before<b/>after</a>", "",
         "<a>\n"
         "    <b />\n"
         "    beforeafter\n"
         "</a>\n"},
        {"quoted text loses its quotes", "<a>  \"quoted &lt;text&gt;\"  </a>", "",
         "<a>\n"
         "    quoted &lt;text&gt;\n"
         "</a>\n"},
        {"attributes sorted by name bytes", "<a b=\"2\" B=\"1\" a=\"3\"/>", "",
         "<a\n"
         " B=\"1\"\n"
         " a=\"3\"\n"
         " b=\"2\" />\n"},
        {"attribute values escaped", "<a v=\"&lt;&quot;&amp;\"/>", "",
         "<a\n"
         " v=\"&lt;&quot;&amp;\" />\n"},
        {"type attributes are ordinary attributes",
         "<a id=\"x\" type=\"integer\" version=\"1.2\" length=\"2\" precision=\"32\" encoding=\"hex\">1</a>",
         "",
         "<a\n"
         " encoding=\"hex\"\n"
         " id=\"x\"\n"
         " length=\"2\"\n"
         " precision=\"32\"\n"
         " type=\"integer\"\n"
         " version=\"1.2\">\n"
         "    1\n"
         "</a>\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(written(parse(c.xml), false, c.indent), c.expected) << c.what;
    }
}

TEST(QDXMLNodeWrite, LayoutWithDecorations)
{
    struct Case
    {
        const char* what;
        const char* xml;
        const char* expected;
    };
    // The fixed order is id, type, encoding, precision, version, length, and the remaining
    // attributes follow. Precision appears for the integer and float nodes but is dropped for
    // untyped and string ones, even when the source gave it. A float without a stated precision
    // reports 64.
    const Case cases[] = {
        {"decoration attributes become lines",
         "<a id=\"x\" type=\"integer\" version=\"1.2\" length=\"2\" precision=\"32\" encoding=\"hex\" "
         "z=\"1\">1</a>",
         "<a\n"
         " id=\"x\"\n"
         " type=\"integer\"\n"
         " encoding=\"hex\"\n"
         " precision=\"32\"\n"
         " version=\"1.2\"\n"
         " length=\"2\"\n"
         " z=\"1\">\n"
         "    1\n"
         "</a>\n"},
        {"untyped node writes no type line; precision only for numbers",
         "<a precision=\"8\" encoding=\"decimal\">text</a>",
         "<a\n"
         " encoding=\"decimal\">\n"
         "    text\n"
         "</a>\n"},
        {"string type", "<a type=\"string\" precision=\"8\"/>",
         "<a\n"
         " type=\"string\" />\n"},
        {"size writes an attribute and a length line", "<a size=\"3\"/>",
         "<a\n"
         " length=\"3\"\n"
         " size=\"3\" />\n"},
        {"container has no decorations", "<a/>", "<a />\n"},
        {"float precision", "<a type=\"float\"/>",
         "<a\n"
         " type=\"float\"\n"
         " precision=\"64\" />\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(written(parse(c.xml), true), c.expected) << c.what;
    }

    // A node built in code gets its decorations from the setters: two values give length 2 and the
    // text "true false", and setVersion(0, 3) is written as "0.3".
    QDXMLNodePtr boolean = new QDXMLNode("flag", false);
    const bool values[] = {true, false};
    boolean->setBoolValue(2, values);
    boolean->setVersion(0, 3);
    EXPECT_EQ(written(boolean, true),
              "<flag\n type=\"boolean\"\n version=\"0.3\"\n length=\"2\">\n    true false\n</flag>\n");
}

TEST(QDXMLNodeWrite, IdIsEscaped)
{
    QDXMLNodePtr node = new QDXMLNode("a", false);
    node->setID("say \"<hi>\"");
    EXPECT_EQ(written(node, true), "<a\n id=\"say &quot;&lt;hi&gt;&quot;\" />\n");
    // Reading the output back shows that the escaping is undone by the parser, so the id survives
    // a full round trip.
    EXPECT_EQ(parse(written(node, true))->getID(), "say \"<hi>\"");
}

TEST(QDXMLNodeWrite, DefaultsAreLeftOut)
{
    const std::string defaults_xml =
        "<settings><colour name=\"red\" value=\"1\"/><colour name=\"blue\" value=\"2\"/>"
        "<size type=\"integer\" length=\"1\">4</size></settings>";
    QDXMLNodePtr defaults = parse(defaults_xml);

    // The same text serves as document and as defaults, so every node matches and even the root
    // element is suppressed.
    EXPECT_EQ(written(parse(defaults_xml, defaults.get()), true), "")
        << "a fully default tree writes nothing";

    // The red colour equals its default and vanishes. The blue one differs, so it is written, and
    // the root is written to hold it. For size, the type matches the default and is omitted, while
    // the length went from 1 to 2 and is kept.
    QDXMLNodePtr changed =
        parse("<settings><colour name=\"red\" value=\"1\"/><colour name=\"blue\" value=\"9\">x</colour>"
              "<size type=\"integer\" length=\"2\">4 5</size></settings>",
              defaults.get());
    // Attribute nodes made by a parse have no defaults, so every attribute is written.
    EXPECT_EQ(written(changed, true), "<settings>\n"
                                      "    <colour\n"
                                      "     name=\"blue\"\n"
                                      "     value=\"9\">\n"
                                      "        x\n"
                                      "    </colour>\n"
                                      "    <size\n"
                                      "     length=\"2\">\n"
                                      "        4 5\n"
                                      "    </size>\n"
                                      "</settings>\n");

    // An attribute whose default has the same value is left out.
    QDXMLNodePtr node = parse("<colour name=\"blue\" value=\"9\">x</colour>");
    QDXMLNodePtr name_attribute;
    ASSERT_TRUE(node->getAttribute("name", name_attribute, false));
    // The default is attached to the attribute node itself, not to the element. Equal values, here
    // "blue" on both sides, then drop the name line although decorations are off.
    QDXMLNodePtr name_default = new QDXMLNode("name", true);
    name_default->mValue = "blue";
    name_attribute->setDefault(name_default);
    EXPECT_EQ(written(node, false), "<colour\n value=\"9\">\n    x\n</colour>\n");
}

TEST(QDXMLNodeWrite, StreamThatCannotSeek)
{
    // A buffer that only appends: moving back is refused, so the stream fails
    // and everything after the name line is lost.
    struct AppendOnly : std::streambuf
    {
        // Without a seek override, the streambuf base class answers each seek with failure, which
        // sets the stream's fail bit.
        std::string text;
        int_type overflow(int_type c) override
        {
            text += static_cast<char>(c);
            return c;
        }
    } buffer;
    std::ostream out(&buffer);
    parse("<a x=\"1\"/>")->writeToOstream(out, "", false);
    EXPECT_TRUE(out.fail());
    // The newline after the last attribute is still there because the step back over it failed. On
    // a seekable stream it would be overwritten by the closing " />".
    EXPECT_EQ(buffer.text, "<a\n x=\"1\"\n");
}

class QDXMLNodeWriteFile : public qdtest::TempHomeTest
{
};

TEST_F(QDXMLNodeWriteFile, HeaderAndTree)
{
    const std::string path = mHome.path("out.xml");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    QDXMLNode::writeHeaderToFile(file);
    parse("<panel name=\"main\"><button label=\"OK\"/></panel>")->writeToFile(file, "", false);
    // Closing flushes the buffered output; reading the path earlier could miss some of it.
    std::fclose(file);

    const std::string header = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n";
    // The length is pinned separately from the content: 56 visible characters and blanks plus the
    // newline.
    EXPECT_EQ(header.size(), 57u);
    EXPECT_EQ(readFile(path), header + "<panel\n"
                                       " name=\"main\">\n"
                                       "    <button\n"
                                       "     label=\"OK\" />\n"
                                       "</panel>\n");

    // The written file parses back to the same tree.
    QDXMLNodePtr reread;
    ASSERT_TRUE(QDXMLNode::parseFile(path, reread, nullptr));
    std::string label;
    EXPECT_TRUE(reread->getFirstChild()->getAttributeString("label", label));
    EXPECT_EQ(label, "OK");
}

TEST_F(QDXMLNodeWriteFile, FullyDefaultAndShortWrite)
{
    const std::string xml = "<a><b/></a>";
    QDXMLNodePtr defaults = parse(xml);
    const std::string path = mHome.path("default.xml");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    parse(xml, defaults.get())->writeToFile(file, "", true);
    std::fclose(file);
    // The file itself was created by fopen, so an empty result here means that the node tree wrote
    // nothing.
    EXPECT_EQ(readFile(path), "");

    // On Linux this device accepts an open but fails writes with a full-disk error. Where it is
    // absent the rest is skipped, after the default case above has already been checked.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr)
    {
        GTEST_SKIP() << "no /dev/full";
    }
    // With buffering on, this short output would sit in memory and the error would surface in
    // fclose, too late for writeToFile to notice and warn.
    std::setvbuf(full, nullptr, _IONBF, 0);
    qdtest::LogCapture log;
    parse(xml)->writeToFile(full, "", true);
    std::fclose(full);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Short write"));
}

class QDXMLNodeSave : public qdtest::TempHomeTest
{
};

TEST_F(QDXMLNodeSave, ReplacesTheFileWhole)
{
    const std::string path = mHome.path("colors.xml");
    // The temporary stream is destroyed at the end of the statement, so the old content is on disk
    // and closed before the save starts.
    std::ofstream(path) << "old content";
    ASSERT_TRUE(parse("<colors><c name=\"red\"/></colors>")->saveToFile(path, "", false));
    EXPECT_EQ(readFile(path), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n"
                              "<colors>\n"
                              "    <c\n"
                              "     name=\"red\" />\n"
                              "</colors>\n");
    struct stat info;
    // The save goes through a sibling named like the target plus ".tmp". A nonzero result from
    // stat means that name is gone afterwards.
    EXPECT_NE(::stat((path + ".tmp").c_str(), &info), 0) << "no temporary file is left behind";
}

TEST_F(QDXMLNodeSave, FailureKeepsTheOldFile)
{
    // A directory where the temporary file should go makes the save fail.
    const std::string path = mHome.path("keys.xml");
    std::ofstream(path) << "old content";
    ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);
    qdtest::LogCapture log;
    EXPECT_FALSE(parse("<keys/>")->saveToFile(path));
    // The target is not touched until the temporary file has been written, so a failure at that
    // stage leaves the old bytes intact.
    EXPECT_EQ(readFile(path), "old content");

    // Here the parent directory does not exist. The warning names the temporary path, as that is
    // the file that could not be opened.
    EXPECT_FALSE(parse("<keys/>")->saveToFile(mHome.path("missing/dir/keys.xml")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "missing/dir/keys.xml.tmp"));
}

TEST(QDXMLNodeWrite, DeepTreeIsWrittenWithoutRecursion)
{
    constexpr int depth = 3000;
    QDXMLNodePtr root = new QDXMLNode("a", false);
    // Each child pointer goes out of scope at the end of its turn, so this raw pointer relies on
    // the parent holding a reference to the node it was given.
    QDXMLNode* leaf = root.get();
    for (int i = 1; i < depth; ++i)
    {
        QDXMLNodePtr child = new QDXMLNode("a", false);
        leaf->addChild(child);
        leaf = child.get();
    }
    leaf->setValue("x");
    std::string text;
    // Only the writing runs on the small stack; the tree is built and released on the test's own
    // thread.
    onSmallStack([&] { text = written(root, false); });

    // Each level opens and closes on its own line, four blanks deeper than
    // its parent; the innermost element carries the value.
    std::size_t lines = 0;
    std::size_t blanks = 0;
    for (char c : text)
    {
        lines += c == '\n';
        blanks += c == ' ';
    }
    EXPECT_EQ(std::size_t(2 * depth + 1), lines);
    // Indents of the opening tags add up to 4 * (0 + 1 + ... + 2999), where the sum is 4498500.
    // Closing tags double that, and the value line adds 4 * 3000, giving 36000000 blanks. The tags
    // contain none, as no element has attributes.
    const std::size_t levels = std::size_t(depth) * (depth - 1) / 2;
    EXPECT_EQ(2 * 4 * levels + 4 * depth, blanks);
    const std::string inner = std::string(4 * (depth - 1), ' ') + "<a>\n" + std::string(4 * depth, ' ') + "x\n" +
                              std::string(4 * (depth - 1), ' ') + "</a>\n";
    EXPECT_NE(std::string::npos, text.find(inner));
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test. The next check uses the five characters of the last closing tag as a suffix test.
    EXPECT_EQ(0u, text.rfind("<a>\n    <a>\n", 0));
    EXPECT_EQ(text.size() - 5, text.rfind("</a>\n"));
}
