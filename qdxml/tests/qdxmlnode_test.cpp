/*
 * Checks how node trees are edited, parsed and paired with default trees. Trees come from
 * createChild and addChild or from the parse helper, and are read back through sibling links,
 * parent pointers and name lookups. Failing parses are given an output that already holds a node
 * named "stale", so a result surviving from before the call would be noticed. A default tree is
 * attached by handing its root to the parse or by setDefault, and then answers lookups that the
 * node itself cannot.
 */
#include "qdxmlnode.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "xmlnodeparse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using qdtest::parse;

// Names of the element children in sibling order.
std::vector<std::string> childNames(const QDXMLNodePtr& node)
{
    std::vector<std::string> names;
    for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        names.push_back(child->getNameText());
    }
    return names;
}

std::string attributeValue(const QDXMLNodePtr& node, const char* name)
{
    // The lookup also consults the node's default, so the value returned here may come from the
    // default tree; "<absent>" means that neither has the attribute.
    std::string value = "<absent>";
    node->getAttributeString(name, value);
    return value;
}

} // namespace

TEST(QDXMLNodeEditTest, AddingMovesAppendsAndKeepsPlace)
{
    QDXMLNodePtr a = new QDXMLNode("a", false);
    QDXMLNodePtr b = new QDXMLNode("b", false);
    // The second argument is the attribute flag: false creates an element, true an attribute.
    QDXMLNodePtr x = a->createChild("x", false);
    QDXMLNodePtr y = a->createChild("y", false);
    a->createChild("z", false);

    a->addChild(x); // already here: no change
    EXPECT_EQ(childNames(a), (std::vector<std::string>{"x", "y", "z"}));

    b->createChild("w", false);
    b->addChild(y); // moves from a to the end of b
    EXPECT_EQ(childNames(a), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(childNames(b), (std::vector<std::string>{"w", "y"}));
    EXPECT_EQ(y->getParent(), b.get());
    QDXMLNodePtr out;
    // A failed getChild also nulls the output, while a failed getAttribute leaves it as it was.
    EXPECT_FALSE(a->getChild("y", out));
    EXPECT_TRUE(out.isNull());
    // Taking y out of the middle must join x and z in both directions, so going forward from x and
    // back again has to return to x.
    EXPECT_EQ(x->getNextSibling()->getPrevSibling(), x);
}

TEST(QDXMLNodeEditDeathTest, AddingIntoOwnSubtreeIsFatal)
{
    // In this style gtest starts the test program again for each death check and runs this test
    // from the top, so the tree below is built anew in the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDXMLNodePtr root = parse("<r><a><b/></a></r>");
    QDXMLNodePtr a = root->getFirstChild();
    QDXMLNodePtr b = a->getFirstChild();
    const char* message = "fatal: .*cannot become a child of itself or of its descendant";
    // The comma expression runs reportFatalOnStderr inside the dying process first, because
    // EXPECT_DEATH matches its pattern against that process's standard error. Adding root under
    // its own grandchild would close a cycle; adding a to itself is the shortest such cycle.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), b->addChild(root)), message);
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), a->addChild(a)), message);
}

TEST(QDXMLNodeEditTest, SameNameChildrenKeepDocumentOrder)
{
    QDXMLNodePtr root = parse("<r><i n='1'/><j/><i n='2'/><i n='3'/></r>");
    QDXMLNodePtr first;
    // Of several children with one name, getChild gives the first in document order.
    ASSERT_TRUE(root->getChild("i", first));
    EXPECT_EQ(attributeValue(first, "n"), "1");

    QDXMLNodeList list;
    root->getChildren("i", list);
    std::vector<std::string> order;
    for (const auto& entry : list)
    {
        EXPECT_EQ(entry.first, "i");
        order.push_back(attributeValue(entry.second, "n"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(QDXMLNodeEditTest, RemovingUnlinksAndReleasesHolder)
{
    QDXMLNodePtr root = new QDXMLNode("r", false);
    QDXMLNodePtr a = root->createChild("a", false);
    QDXMLNodePtr b = root->createChild("b", false);
    QDXMLNodePtr c = root->createChild("c", false);

    // The local pointer b still holds a reference, so the node outlives its removal and its
    // cleared links can be examined below.
    EXPECT_TRUE(root->removeChild(b.get()));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(c->getPrevSibling(), a);
    EXPECT_TRUE(b->getParent() == nullptr && b->getNextSibling().isNull() && b->getPrevSibling().isNull());
    // By now b has no parent, so removing it again is refused, just as null is.
    EXPECT_FALSE(root->removeChild(b.get()));
    EXPECT_FALSE(root->removeChild(nullptr));

    EXPECT_TRUE(root->deleteChild(a.get()));
    EXPECT_TRUE(root->removeChild(c.get()));
    EXPECT_TRUE(root->getFirstChild().isNull());
    // When the last child goes, the child list itself goes too: getChildren without arguments
    // gives null, not an empty list.
    EXPECT_TRUE(root->getChildren().isNull());
}

TEST(QDXMLNodeEditTest, AttributeReplacementAndForeignRemoval)
{
    QDXMLNodePtr root = new QDXMLNode("r", false);
    QDXMLNodePtr old_attr = root->createChild("k", true);
    old_attr->setValue("old");
    QDXMLNodePtr new_attr = new QDXMLNode("k", true);
    new_attr->setValue("new");
    // An element holds one attribute per name, so adding a second k detaches the first and clears
    // its parent.
    root->addChild(new_attr);
    EXPECT_EQ(old_attr->getParent(), nullptr);
    EXPECT_EQ(attributeValue(root, "k"), "new");
    // Attributes are kept apart from the sibling chain, so an element with attributes only has no
    // first child.
    EXPECT_TRUE(root->getFirstChild().isNull());

    // An attribute of the same name that belongs elsewhere is not removed.
    QDXMLNodePtr other = new QDXMLNode("o", false);
    QDXMLNodePtr foreign = other->createChild("k", true);
    // Both elements have an attribute k, so a removal that went by name alone would take the wrong
    // node; the node itself must belong to root.
    EXPECT_FALSE(root->removeChild(foreign.get()));
    EXPECT_EQ(attributeValue(root, "k"), "new");
    EXPECT_EQ(foreign->getParent(), other.get());
    EXPECT_TRUE(root->removeChild(new_attr.get()));
    EXPECT_FALSE(root->hasAttribute("k"));
}

TEST(QDXMLNodeEditTest, RenamingMovesToEnd)
{
    QDXMLNodePtr root = parse("<r><a/><b/><c/></r>");
    QDXMLNodePtr a;
    ASSERT_TRUE(root->getChild("a", a));
    // The new name costs the node its place: a, b, c becomes b, c, d. The old name must also stop
    // finding it.
    a->setName("d");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_TRUE(root->getChild("d", a));
    QDXMLNodePtr absent;
    EXPECT_FALSE(root->getChild("a", absent));
}

TEST(QDXMLNodeEditTest, UnknownNamesFindNothing)
{
    QDXMLNodePtr root = parse("<r a='1'><c/></r>");
    // Starting from a non-null node tells "left alone" from "cleared": the failed getAttribute
    // keeps root here, the failed getChild sets null.
    QDXMLNodePtr out = root;
    EXPECT_FALSE(root->getAttribute("never-interned-attribute-name", out));
    EXPECT_EQ(out, root);
    EXPECT_FALSE(root->hasAttribute("never-interned-attribute-name"));
    EXPECT_FALSE(root->getChild("never-interned-element-name", out));
    EXPECT_TRUE(out.isNull());
    // The arrow calls the node's own isNull, not the pointer's: a node built without a name counts
    // as null although the pointer to it is valid.
    EXPECT_TRUE(QDXMLNodePtr(new QDXMLNode())->isNull());
}

TEST(QDXMLNodeParseTest, SpecialAttributesSetFieldsAndStayAttributes)
{
    QDXMLNodePtr root = parse("<r id='main' version='2.5' size='3' precision='16' type='float' encoding='hex'"
                              " extra='v'/>");
    EXPECT_EQ(root->getID(), "main");
    EXPECT_EQ(root->getVersionMajor(), 2u);
    EXPECT_EQ(root->getVersionMinor(), 5u);
    // Both size and length feed the length field; the next test shows that the later of the two
    // wins.
    EXPECT_EQ(root->getLength(), 3u);
    EXPECT_EQ(root->getPrecision(), 16u);
    EXPECT_EQ(root->getType(), QDXMLNode::XML_TYPE_FLOAT);
    EXPECT_EQ(root->getEncoding(), QDXMLNode::XML_ENC_HEX);
    for (const char* name : {"id", "version", "size", "precision", "type", "encoding", "extra"})
    {
        QDXMLNodePtr attr;
        ASSERT_TRUE(root->getAttribute(name, attr)) << name;
        EXPECT_TRUE(attr->getIsAttribute());
        // Setting a field on the element does not touch the attribute node, so even the attribute
        // called type stays untyped.
        EXPECT_EQ(attr->getType(), QDXMLNode::XML_TYPE_UNTYPED);
    }
    EXPECT_EQ(root->getAttributes().size(), 7u);
}

TEST(QDXMLNodeParseTest, AttributeInterpretationCases)
{
    struct Case
    {
        const char* xml;
        std::uint32_t major, minor, length;
        QDXMLNode::ValueType type;
        QDXMLNode::Encoding encoding;
    };
    // A version without a minor part reads as 3.0 and an unreadable one as 0.0. Size and length
    // write the same field in document order, so size 4 followed by length 7 gives 7, and the
    // reverse order gives 4. A length too large to represent is held at 2147483647. Type and
    // encoding names are case-sensitive: "Boolean" and "HEX" are ignored. A declared type is kept
    // even when text follows.
    const Case cases[] = {
        {"<r version='3'/>", 3, 0, 0, QDXMLNode::XML_TYPE_CONTAINER, QDXMLNode::XML_ENC_DEFAULT},
        {"<r version='x'/>", 0, 0, 0, QDXMLNode::XML_TYPE_CONTAINER, QDXMLNode::XML_ENC_DEFAULT},
        {"<r size='4' length='7'/>", 0, 0, 7, QDXMLNode::XML_TYPE_CONTAINER, QDXMLNode::XML_ENC_DEFAULT},
        {"<r length='7' size='4'/>", 0, 0, 4, QDXMLNode::XML_TYPE_CONTAINER, QDXMLNode::XML_ENC_DEFAULT},
        {"<r length='99999999999999999999'/>", 0, 0, 2147483647u, QDXMLNode::XML_TYPE_CONTAINER,
         QDXMLNode::XML_ENC_DEFAULT},
        {"<r type='Boolean' encoding='HEX'/>", 0, 0, 0, QDXMLNode::XML_TYPE_CONTAINER, QDXMLNode::XML_ENC_DEFAULT},
        {"<r type='noderef' encoding='decimal'/>", 0, 0, 0, QDXMLNode::XML_TYPE_NODEREF,
         QDXMLNode::XML_ENC_DECIMAL},
        {"<r type='boolean'>x</r>", 0, 0, 0, QDXMLNode::XML_TYPE_BOOLEAN, QDXMLNode::XML_ENC_DEFAULT},
    };
    for (const Case& c : cases)
    {
        QDXMLNodePtr root = parse(c.xml);
        ASSERT_TRUE(root.notNull());
        EXPECT_EQ(root->getVersionMajor(), c.major) << c.xml;
        EXPECT_EQ(root->getVersionMinor(), c.minor) << c.xml;
        EXPECT_EQ(root->getLength(), c.length) << c.xml;
        EXPECT_EQ(root->getType(), c.type) << c.xml;
        EXPECT_EQ(root->getEncoding(), c.encoding) << c.xml;
    }
}

TEST(QDXMLNodeParseTest, AttributesAliasedByTheStringTableShareANode)
{
    // The string table keeps names up to their first 255 characters, so
    // these two names are one attribute: the later value wins.
    const std::string stem(255, 'n');
    const std::string xml = "<r " + stem + "a=\"first\" " + stem + "b=\"second\" other=\"x\"/>";
    QDXMLNodePtr root = parse(xml);
    ASSERT_TRUE(root.notNull());
    // Three attributes were written but two remain, and asking for the name ending in a finds the
    // value written under the one ending in b.
    EXPECT_EQ(2u, root->getAttributes().size());
    EXPECT_EQ("second", attributeValue(root, (stem + "a").c_str()));
    EXPECT_EQ("x", attributeValue(root, "other"));
}

TEST(QDXMLNodeParseTest, CharacterDataAndTypes)
{
    struct Case
    {
        const char* xml;
        const char* value;
        QDXMLNode::ValueType type;
    };
    const Case cases[] = {
        {R"(<r>"a \"b\" \\ \n"</r>)", R"(a "b" \ \n)", QDXMLNode::XML_TYPE_UNTYPED},
        {R"(<r>a \"b\"</r>)", R"(a \"b\")", QDXMLNode::XML_TYPE_UNTYPED},
        {R"(<r>""</r>)", "", QDXMLNode::XML_TYPE_UNTYPED},
        {R"(<r>"</r>)", R"(")", QDXMLNode::XML_TYPE_UNTYPED},
        {"<r>x &quot; y</r>", R"(x " y)", QDXMLNode::XML_TYPE_UNTYPED},
        {"<r>&quot;&quot;</r>", R"("")", QDXMLNode::XML_TYPE_UNTYPED},
        {"<r a='1'/>", "", QDXMLNode::XML_TYPE_CONTAINER},
        {"<r>&lt;&amp;&gt;</r>", "<&>", QDXMLNode::XML_TYPE_UNTYPED},
        {"<r>\n  <c/>\n</r>", "\n  \n", QDXMLNode::XML_TYPE_UNTYPED},
    };
    for (const Case& c : cases)
    {
        QDXMLNodePtr root = parse(c.xml);
        ASSERT_TRUE(root.notNull());
        EXPECT_EQ(root->getValue(), c.value) << c.xml;
        EXPECT_EQ(root->getType(), c.type) << c.xml;
    }
}

TEST(QDXMLNodeParseTest, StripWhitespaceSwitch)
{
    QDXMLNode::sStripWhitespaceValues = true;
    QDXMLNodePtr root = parse("<r>\n\t <c/> </r>");
    QDXMLNodePtr cr = parse("<r> &#13;</r>");
    // The switch is static and affects every later parse in the process, so it is put back before
    // the checks begin.
    QDXMLNode::sStripWhitespaceValues = false;

    EXPECT_EQ(root->getValue(), "");
    // The type changes to untyped even though all the text was stripped.
    EXPECT_EQ(root->getType(), QDXMLNode::XML_TYPE_UNTYPED);
    QDXMLNodePtr child = root->getFirstChild();
    EXPECT_EQ(child->getType(), QDXMLNode::XML_TYPE_UNTYPED);
    EXPECT_EQ(cr->getValue(), " \r"); // a carriage return is content
}

TEST(QDXMLNodeParseTest, LineNumbers)
{
    QDXMLNodePtr root = parse("<?xml version='1.0'?>\n<r>\n<a\n k='1'/>\n</r>");
    EXPECT_EQ(root->getLineNumber(), 2);
    QDXMLNodePtr a;
    ASSERT_TRUE(root->getChild("a", a));
    EXPECT_EQ(a->getLineNumber(), 3);
    QDXMLNodePtr k;
    ASSERT_TRUE(a->getAttribute("k", k));
    EXPECT_EQ(k->getLineNumber(), 3);
    EXPECT_EQ(root->getParent(), nullptr);
    // A node that was not parsed has no line and reports -1.
    EXPECT_EQ(QDXMLNodePtr(new QDXMLNode("n", false))->getLineNumber(), -1);
}

TEST(QDXMLNodeParseTest, MalformedInput)
{
    // A document cut off at an error is refused, not returned in part.
    const std::string cases[] = {
        "<r><a/></r><bad", "<r/><s/>", "", "not xml at all", std::string("\0<r/>", 5), "<r><a></r>",
    };
    for (const std::string& xml : cases)
    {
        qdtest::LogCapture log;
        QDXMLNodePtr root = new QDXMLNode("stale", false);
        EXPECT_FALSE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, nullptr)) << xml;
        EXPECT_TRUE(root.isNull()) << xml;
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Error parsing xml error code: ")) << xml;
    }
}

TEST(QDXMLNodeParseTest, ExpatWarningText)
{
    qdtest::LogCapture log;
    QDXMLNodePtr root;
    const std::string xml = "<r>\n<a>\n</r>";
    QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, nullptr);
    EXPECT_TRUE(log.contains("Error parsing xml error code: mismatched tag on line 3"));
}

// Builds depth elements inside one another, the root included: nested(2) gives <a><a></a></a>.
std::string nested(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
    {
        xml += "<a>";
    }
    for (int i = 0; i < depth; ++i)
    {
        xml += "</a>";
    }
    return xml;
}

TEST(QDXMLNodeParseTest, NestingIsBounded)
{
    struct Case
    {
        int depth;
        bool ok;
    };
    // The limit itself must pass and one level more must fail; 10000 lies far beyond it.
    const Case cases[] = {{QDXMLNode::MAX_PARSE_DEPTH, true}, {QDXMLNode::MAX_PARSE_DEPTH + 1, false}, {10000, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        const std::string xml = nested(c.depth);
        qdtest::LogCapture log;
        QDXMLNodePtr root = new QDXMLNode("stale", false);
        EXPECT_EQ(c.ok, QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, nullptr));
        EXPECT_EQ(c.ok, root.notNull());
        // The limit is spelled out in this text while the cases use MAX_PARSE_DEPTH, so the two
        // have to be kept in step.
        EXPECT_EQ(!c.ok, log.contains(QDError::LEVEL_WARN, "Parse failure - elements nested deeper than 256 levels."));
    }
    // The bound belongs to one parse: a sound document parses afterwards.
    EXPECT_TRUE(parse("<r><a/></r>").notNull());
}

TEST(QDXMLNodeEditTest, DeepTreeIsReleasedWithoutRecursion)
{
    QDXMLNodePtr root = new QDXMLNode("a", false);
    // A raw pointer is enough to follow the chain, since each parent holds a reference to its
    // child once addChild has returned.
    QDXMLNode* leaf = root.get();
    for (int i = 0; i < 200000; ++i)
    {
        QDXMLNodePtr child = new QDXMLNode("a", false);
        leaf->addChild(child);
        leaf = child.get();
    }
    // Drops the last outside reference to a chain of 200001 nodes. A release that descended by
    // recursion would use stack for every level and could exhaust it.
    root = nullptr;
}

class QDXMLNodeFileTest : public qdtest::TempHomeTest
{
};

TEST_F(QDXMLNodeFileTest, ParseFile)
{
    const std::string path = mHome.path("f.xml");
    // The temporary stream closes at the end of this statement, so the parse below sees the
    // complete file.
    std::ofstream(path) << "<r><c>text</c></r>";
    qdtest::LogCapture log;
    QDXMLNodePtr root;
    ASSERT_TRUE(QDXMLNode::parseFile(path, root, nullptr));
    QDXMLNodePtr c;
    ASSERT_TRUE(root->getChild("c", c));
    EXPECT_EQ(c->getValue(), "text");

    root = new QDXMLNode("stale", false);
    EXPECT_FALSE(QDXMLNode::parseFile(mHome.path("missing.xml"), root, nullptr));
    EXPECT_TRUE(root.isNull());
    EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, ""));
}

TEST(QDXMLNodeDefaultsTest, ResolvesByNameAndVersion)
{
    QDXMLNodePtr defaults =
        parse("<r d='1'><a version='1.0' x='old'/><a version='2.0' x='new'><b q='deep'/></a><only/></r>");
    QDXMLNodePtr root = parse("<r><a version='2.0'><b/></a><extra/></r>", defaults.get());

    EXPECT_EQ(root->getDefault(), defaults);
    QDXMLNodePtr a;
    ASSERT_TRUE(root->getChild("a", a));
    ASSERT_TRUE(a->getDefault().notNull());
    // Both candidates are called a, so the version decides: 2.0 picks the second one, with
    // x='new'. The pairing goes on from there, which is how b finds q='deep'.
    EXPECT_EQ(attributeValue(a->getDefault(), "x"), "new");
    EXPECT_EQ(attributeValue(a->getFirstChild(), "q"), "deep");
    QDXMLNodePtr extra;
    ASSERT_TRUE(root->getChild("extra", extra));
    EXPECT_TRUE(extra->getDefault().isNull());

    // Missing children and attributes come from the default node, one level only.
    QDXMLNodePtr only;
    EXPECT_TRUE(root->getChild("only", only));
    // The third argument, when false, turns off the fallback to the default node.
    EXPECT_FALSE(root->getChild("only", only, false));
    EXPECT_EQ(attributeValue(root, "d"), "1");
    QDXMLNodePtr b = a->getFirstChild();
    b->setDefault(new QDXMLNode("proxy", false));
    // The attribute d now lies two steps from b, behind the proxy, and lookups stop after the
    // first step.
    b->getDefault()->setDefault(defaults);
    EXPECT_FALSE(b->hasAttribute("d"));

    QDXMLNodeList list;
    // Collecting by name falls back in the same way: root has no child called only, so the list
    // receives the default's.
    root->getChildren("only", list);
    EXPECT_EQ(list.size(), 1u);
}

TEST(QDXMLNodeDefaultsTest, AddingReresolvesAndMismatchedVersionFindsNone)
{
    QDXMLNodePtr defaults = parse("<r><a version='1.0'/><b/></r>");
    QDXMLNodePtr root = parse("<r/>", defaults.get());
    QDXMLNodePtr b = root->createChild("b", false);
    EXPECT_TRUE(b->getDefault().notNull());
    QDXMLNodePtr a = new QDXMLNode("a", false);
    // The version has to be set before addChild, because adding is what looks for a default. The
    // only a on offer has version 1.0, so 2.0 finds nothing.
    a->setVersion(2, 0);
    root->addChild(a);
    EXPECT_TRUE(a->getDefault().isNull());
}
