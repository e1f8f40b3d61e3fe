/*
 * Exercises laying one node tree over another, and comparing a tree with its defaults. Documents
 * are parsed from literals and merged with updateNode, or written as files into a temporary home
 * and combined by getLayeredXMLNode; the resulting tree is then read back through attributes, text
 * and sibling order. The update acts as an overlay: it changes what the base already has and adds
 * neither attributes nor children. The last test parses documents against a default tree and
 * checks which differences isFullyDefault notices.
 */
#include "qdxmlnode.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "xmlnodeparse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{

using qdtest::parse;

std::string attribute(const QDXMLNodePtr& node, const char* name)
{
    // A failed lookup leaves the output untouched, so a missing attribute reads as "<absent>" and
    // cannot be mistaken for an empty one.
    std::string value = "<absent>";
    node->getAttributeString(name, value);
    return value;
}

// The given attribute of every element child, in sibling order.
std::vector<std::string> childAttributes(const QDXMLNodePtr& node, const char* name)
{
    std::vector<std::string> values;
    for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        values.push_back(attribute(child, name));
    }
    return values;
}

// Merges the update document into the base document and returns the base.
QDXMLNodePtr merged(const std::string& base_xml, const std::string& update_xml)
{
    QDXMLNodePtr base = parse(base_xml);
    QDXMLNodePtr update = parse(update_xml);
    // This has to be EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which
    // does not compile in a function that returns a node.
    EXPECT_TRUE(QDXMLNode::updateNode(base, update));
    return base;
}

class QDXMLNodeLayered : public qdtest::TempHomeTest
{
protected:
    std::string write(const std::string& name, const std::string& xml)
    {
        const std::string path = mHome.path(name);
        // The stream is a temporary, destroyed at the end of the statement, so the text is flushed
        // and the file closed before the path reaches a reader.
        std::ofstream(path) << xml;
        return path;
    }
};

} // namespace

TEST(QDXMLNodeUpdate, ValuesAndAttributes)
{
    QDXMLNodePtr base =
        merged("<panel name=\"p\" width=\"10\" height=\"20\">base text<label name=\"l\">hello</label>"
               "<label name=\"other\">keep</label></panel>",
               "<panel name=\"p\" width=\"30\" extra=\"1\"><label name=\"l\"/>"
               "<label name=\"missing\">x</label></panel>");
    EXPECT_EQ(base->getValue(), "");
    // Width exists on both sides and takes the update's 30, height is not named by the update and
    // stays 20, and extra is dropped because the base has no such attribute.
    EXPECT_EQ(attribute(base, "width"), "30");
    EXPECT_EQ(attribute(base, "height"), "20");
    EXPECT_EQ(attribute(base, "extra"), "<absent>");
    // The update's label "missing" has no partner in the base and is not added.
    EXPECT_EQ(childAttributes(base, "name"), (std::vector<std::string>{"l", "other"}));
    EXPECT_EQ(base->getFirstChild()->getValue(), "") << "an overlay without text empties the text";
    EXPECT_EQ(base->getFirstChild()->getNextSibling()->getValue(), "keep");

    QDXMLNodePtr null_node;
    qdtest::LogCapture log;
    EXPECT_FALSE(QDXMLNode::updateNode(null_node, base));
    EXPECT_FALSE(QDXMLNode::updateNode(base, null_node));
    // One message comes from each call above, whichever of the two arguments is null.
    EXPECT_EQ(log.count("Node invalid"), 2u);
}

TEST(QDXMLNodeUpdate, ChildMatching)
{
    struct Case
    {
        const char* what;
        const char* base;
        const char* update;
        // Expected text of the base's children after the merge, in base order whatever the order
        // of the update.
        std::vector<std::string> values;
    };
    // The rows fit a search that resumes after the last matched child and wraps round at the end.
    // With three children named x and updates A and B, the first two become A and B and the third
    // keeps 3. With a single child a, the second update finds the same child again, so B
    // overwrites A.
    const Case cases[] = {
        {"matched by name in another order",
         "<r><i name=\"a\">1</i><i name=\"b\">2</i><i name=\"c\">3</i></r>",
         "<r><i name=\"c\">C</i><i name=\"a\">A</i></r>",
         {"A", "2", "C"}},
        {"same name twice updates two successive children",
         "<r><i name=\"x\">1</i><i name=\"x\">2</i><i name=\"x\">3</i></r>",
         "<r><i name=\"x\">A</i><i name=\"x\">B</i></r>",
         {"A", "B", "3"}},
        {"matched by value when there is no name",
         "<r><item value=\"1\">one</item><item value=\"2\">two</item></r>",
         "<r><item value=\"2\">zwei</item><item value=\"1\">eins</item></r>",
         {"eins", "zwei"}},
        {"children with neither attribute never match",
         "<r><i>1</i><i>2</i></r>",
         "<r><i>A</i></r>",
         {"1", "2"}},
        {"the only child is its own successor",
         "<r><i name=\"a\">1</i></r>",
         "<r><i name=\"a\">A</i><i name=\"a\">B</i></r>",
         {"B"}},
        {"unmatched update children are skipped",
         "<r><i name=\"a\">1</i><i name=\"b\">2</i></r>",
         "<r><i name=\"zz\">Z</i><i name=\"b\">B</i><i name=\"a\">A</i></r>",
         {"A", "B"}},
    };
    for (const Case& c : cases)
    {
        QDXMLNodePtr base = merged(c.base, c.update);
        std::vector<std::string> values;
        for (QDXMLNodePtr child = base->getFirstChild(); child.notNull(); child = child->getNextSibling())
        {
            values.push_back(child->getValue());
        }
        EXPECT_EQ(values, c.values) << c.what;
    }

    // Grandchildren merge recursively.
    QDXMLNodePtr base = merged("<r><g name=\"g\"><i name=\"x\" v=\"1\"/></g></r>",
                               "<r><g name=\"g\"><i name=\"x\" v=\"2\"/></g></r>");
    // The value 2 arrives two levels down: g is matched by name under r, then x by name under g.
    EXPECT_EQ(attribute(base->getFirstChild()->getFirstChild(), "v"), "2");
}

TEST_F(QDXMLNodeLayered, BaseAndOverlays)
{
    const std::string base =
        write("base.xml", "<panel name=\"main\" label=\"Hello\"><b name=\"ok\" label=\"OK\"/></panel>");
    const std::string french =
        write("fr.xml", "<panel name=\"main\" label=\"Bonjour\"><b name=\"ok\" label=\"Oui\"/></panel>");
    const std::string other = write("other.xml", "<panel name=\"different\" label=\"Other\"/>");

    QDXMLNodePtr root;
    EXPECT_TRUE(QDXMLNode::getLayeredXMLNode(root, {base}));
    ASSERT_TRUE(root.notNull());
    EXPECT_EQ(attribute(root, "label"), "Hello");

    // Layers are applied from left to right, so the last one, french, decides the label. A layer
    // whose root has another name does not make the call fail.
    EXPECT_TRUE(QDXMLNode::getLayeredXMLNode(root, {base, "", base, other, french}));
    EXPECT_EQ(attribute(root, "label"), "Bonjour");
    EXPECT_EQ(attribute(root->getFirstChild(), "label"), "Oui");

    // Roots without a name on both sides merge too.
    const std::string unnamed_base = write("ub.xml", "<strings><s name=\"a\">one</s></strings>");
    const std::string unnamed_layer = write("ul.xml", "<strings><s name=\"a\">un</s></strings>");
    EXPECT_TRUE(QDXMLNode::getLayeredXMLNode(root, {unnamed_base, unnamed_layer}));
    EXPECT_EQ(root->getFirstChild()->getValue(), "un");
}

TEST_F(QDXMLNodeLayered, Failures)
{
    const std::string base = write("base.xml", "<panel name=\"main\" label=\"Hello\"/>");
    const std::string layer = write("layer.xml", "<panel name=\"main\" label=\"Layer\"/>");
    QDXMLNodePtr root;
    {
        qdtest::LogCapture log;
        // With no path at all there is no base to read, which gives false without a log line.
        EXPECT_FALSE(QDXMLNode::getLayeredXMLNode(root, {}));
        EXPECT_FALSE(QDXMLNode::getLayeredXMLNode(root, {"", base}));
        EXPECT_EQ(log.size(), 0u);
    }
    {
        qdtest::LogCapture log;
        // Starting from an existing node shows that failing to read the base clears the output and
        // does not merely leave it alone.
        root = new QDXMLNode("stale", false);
        EXPECT_FALSE(QDXMLNode::getLayeredXMLNode(root, {mHome.path("missing.xml")}));
        EXPECT_TRUE(root.isNull());
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 "Problem reading UI description file: " + mHome.path("missing.xml")));
    }
    {
        qdtest::LogCapture log;
        // A layer that cannot be read is treated differently from a base: the warning says
        // "localized", the result is false, yet root keeps the tree built so far. Callers
        // therefore cannot take false to mean a null root.
        EXPECT_FALSE(QDXMLNode::getLayeredXMLNode(root, {base, layer, mHome.path("gone.xml")}));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 "Problem reading localized UI description file: " + mHome.path("gone.xml")));
        ASSERT_TRUE(root.notNull());
        EXPECT_EQ(attribute(root, "label"), "Layer") << "layers merged before the failure stay";
    }
}

TEST(QDXMLNodeDefaults, FullyDefault)
{
    const std::string xml = "<panel a=\"1\"><b name=\"x\" type=\"integer\">5</b><c/></panel>";
    QDXMLNodePtr defaults = parse(xml);
    EXPECT_FALSE(defaults->isFullyDefault()) << "no default node";

    // Passing the default root makes the parse pair each element with its default, which
    // isFullyDefault needs; without that pairing the check above gives false.
    QDXMLNodePtr same = parse(xml, defaults.get());
    EXPECT_TRUE(same->isFullyDefault());

    QDXMLNodePtr other_attributes =
        parse("<panel a=\"2\" z=\"3\"><b name=\"y\" type=\"integer\">5</b><c/></panel>", defaults.get());
    EXPECT_TRUE(other_attributes->isFullyDefault()) << "attributes are not compared";

    struct Case
    {
        const char* what;
        const char* xml;
    };
    // Each row departs from the default document in one compared property, except for "child
    // without default", which adds an element d that the defaults do not have. The attributes a
    // and name are left out throughout, which does not matter, as shown above.
    const Case cases[] = {
        {"child value", "<panel><b type=\"integer\">6</b><c/></panel>"},
        {"child type", "<panel><b type=\"float\">5</b><c/></panel>"},
        {"child length", "<panel><b type=\"integer\" length=\"1\">5</b><c/></panel>"},
        {"child encoding", "<panel><b type=\"integer\" encoding=\"hex\">5</b><c/></panel>"},
        {"child precision", "<panel><b type=\"integer\" precision=\"32\">5</b><c/></panel>"},
        {"child without default", "<panel><b type=\"integer\">5</b><c/><d/></panel>"},
        {"root value", "<panel>text<b type=\"integer\">5</b><c/></panel>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(parse(c.xml, defaults.get())->isFullyDefault()) << c.what;
    }

    // Attribute nodes compare value and flag only.
    QDXMLNodePtr attribute_node = new QDXMLNode("a", true);
    QDXMLNodePtr attribute_default = new QDXMLNode("a", true);
    attribute_node->mValue = attribute_default->mValue = "v";
    // Precision set on one side only would make elements differ, as in the "child precision" row,
    // but it is ignored here.
    attribute_node->mPrecision = 8;
    attribute_node->setDefault(attribute_default);
    EXPECT_TRUE(attribute_node->isFullyDefault());
    attribute_default->mIsAttribute = false;
    EXPECT_FALSE(attribute_node->isFullyDefault());
}
