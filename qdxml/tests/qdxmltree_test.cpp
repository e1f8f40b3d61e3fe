/*
 * Checks the tree that is built from an XML file: its text contents, child walks, attribute
 * conversion and replacement by a later parse. The fixture's parse() writes the text to one path
 * in a temporary home and loads it into mTree, so successive calls in a test reuse the same tree
 * object. Nodes belong to that tree, and tests fetch the root again after each parse. Attribute
 * names are looked up through a static string table shared by the trees, whereas element names are
 * reached through the tree itself.
 */
#include "qdxmltree.h"

#include "qdcolor4.h"
#include "qdlogcapture.h"
#include "qdquaternion.h"
#include "qdtemphome.h"
#include "qduuid.h"
#include "qdvector3.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{

class QDXmlTreeTest : public qdtest::TempHomeTest
{
protected:
    bool parse(const std::string& text, bool keep_contents = true)
    {
        const std::string path = mHome.path("tree.xml");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return mTree.parseFile(path, keep_contents);
    }

    // Shared by the parses within one test; gtest builds a new fixture, and so a new tree, for the
    // next.
    QDXmlTree mTree;
};

} // namespace

TEST_F(QDXmlTreeTest, ContentsAreTrimmedAndCarriageReturnsThinned)
{
    struct Case
    {
        const char* text;
        const char* contents;
    };
    // Carriage returns are given as character references because an XML parser turns raw ones into
    // line feeds. A carriage return is dropped and the character after it is kept, whatever it is.
    // Four in a row thus go drop, keep, drop, keep and leave two; three leave one, since the third
    // is dropped and "b" is the one kept.
    const Case cases[] = {
        {"  a&#13;\nb  ", "a\nb"},
        {" \n\t ", ""},
        {"a&#13;&#13;b", "a\rb"},
        {"a&#13;&#13;&#13;&#13;b", "a\r\rb"},
        {"a&#13;&#13;&#13;b", "a\rb"},
        {"x<![CDATA[ y ]]>z", "x y z"},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(parse(std::string("<r>") + c.text + "</r>")) << c.text;
        EXPECT_EQ(mTree.getRoot()->getContents(), c.contents) << c.text;
    }
    ASSERT_TRUE(parse("<r> text <c>inner</c> more</r>"));
    // Both pieces of the root's own text are joined before the ends are trimmed, so the blanks
    // that surrounded the child remain as two.
    EXPECT_EQ(mTree.getRoot()->getContents(), "text  more");
    EXPECT_EQ(mTree.getRoot()->getFirstChild()->getContents(), "inner");

    // With contents turned off the elements are still built, only their text is discarded.
    ASSERT_TRUE(parse("<r>text<c>inner</c></r>", false));
    EXPECT_EQ(mTree.getRoot()->getContents(), "");
    EXPECT_EQ(mTree.getRoot()->getFirstChild()->getContents(), "");
}

TEST_F(QDXmlTreeTest, ChildWalksAndNamedWalks)
{
    ASSERT_TRUE(parse("<r><a n='1'/><b/><a n='2'/></r>"));
    QDXmlTreeNode* root = mTree.getRoot();
    EXPECT_EQ(root->getName(), "r");
    EXPECT_EQ(root->getParent(), nullptr);

    std::string order;
    // The position of the walk is kept in the parent, so getNextChild() continues from the last
    // getFirstChild() on the same node.
    for (QDXmlTreeNode* child = root->getFirstChild(); child != nullptr; child = root->getNextChild())
    {
        order += child->getName();
        EXPECT_EQ(child->getParent(), root);
    }
    EXPECT_EQ(order, "aba");

    std::string value;
    QDXmlTreeNode* a = root->getChildByName("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->getAttributeString("n", value));
    EXPECT_EQ(value, "1");
    // No name is passed: the walk goes on with the one given to getChildByName(), skipping the
    // element in between.
    a = root->getNextNamedChild();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->getAttributeString("n", value));
    EXPECT_EQ(value, "2");
    EXPECT_EQ(root->getNextNamedChild(), nullptr);

    EXPECT_EQ(root->getChildByName("never-an-element"), nullptr);
    // A failed lookup also ends the named walk, so no match from the earlier name can turn up
    // here.
    EXPECT_EQ(root->getNextNamedChild(), nullptr);
    // The name is known to the tree, but the search covers children and not the node itself.
    EXPECT_EQ(root->getChildByName("r"), nullptr);
    // Looking up an unknown element does not add its name to the table, unlike hasAttribute() for
    // attribute names.
    EXPECT_EQ(mTree.getNodeNames().checkString("never-an-element"), nullptr);
}

TEST_F(QDXmlTreeTest, RangedAttributes)
{
    ASSERT_TRUE(parse("<r u8a='256' u8b='-1' u8c='255' s8='-128' s8b='128' u16='65536' s16='-32769' "
                      "f1='1e39' f2='1e38' f3='-1e39' f4='abc' u32='4294967295' b='True' bb='maybe'/>"));
    QDXmlTreeNode* r = mTree.getRoot();

    std::uint8_t u8 = 7;
    EXPECT_FALSE(r->getAttributeU8("u8a", u8));
    EXPECT_FALSE(r->getAttributeU8("u8b", u8));
    // Values out of range, 256 and -1 here, are refused rather than wrapped or clamped, and the
    // caller's variable keeps what it held.
    EXPECT_EQ(u8, 7);
    EXPECT_TRUE(r->getAttributeU8("u8c", u8));
    EXPECT_EQ(u8, 255);

    std::int8_t s8 = 1;
    EXPECT_TRUE(r->getAttributeS8("s8", s8));
    EXPECT_EQ(s8, -128);
    EXPECT_FALSE(r->getAttributeS8("s8b", s8));
    std::uint16_t u16 = 3;
    EXPECT_FALSE(r->getAttributeU16("u16", u16));
    std::int16_t s16 = 3;
    EXPECT_FALSE(r->getAttributeS16("s16", s16));
    // Both variables still hold 3, so one sum checks that neither was changed.
    EXPECT_EQ(u16 + s16, 6);

    float f = 2.0f;
    // 1e39 is valid as a double but exceeds the largest float, about 3.4e38, so it is refused
    // instead of becoming infinity.
    EXPECT_FALSE(r->getAttributeF32("f1", f));
    EXPECT_FALSE(r->getAttributeF32("f3", f));
    EXPECT_FALSE(r->getAttributeF32("f4", f));
    EXPECT_EQ(f, 2.0f);
    EXPECT_TRUE(r->getAttributeF32("f2", f));
    EXPECT_FLOAT_EQ(f, 1e38f);

    std::uint32_t u32 = 0;
    EXPECT_TRUE(r->getAttributeU32("u32", u32));
    EXPECT_EQ(u32, 4294967295u);
    bool flag = false;
    EXPECT_TRUE(r->getAttributeBOOL("b", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(r->getAttributeBOOL("bb", flag));
    std::int32_t s32 = 5;
    EXPECT_FALSE(r->getAttributeS32("absent", s32));
    EXPECT_EQ(s32, 5);
}

TEST_F(QDXmlTreeTest, FastAndTypedAttributes)
{
    ASSERT_TRUE(parse("<r pos='1 2 3' rot='0 0 0 1' id='c1e6c4ef-58a5-4e32-a8a5-7e9a1c3f0d21' "
                      "col='0.5 0.25 0 1' s='x y'/>"));
    QDXmlTreeNode* r = mTree.getRoot();

    // insert() returns the table's own pointer for the name, and the fast getters take that
    // pointer in place of text. Keeping it static means the name is looked up once.
    static const std::string* const pos_key = QDXmlTree::sAttributeKeys.insert("pos");
    QDVector3 pos;
    ASSERT_TRUE(r->getFastAttributeVector3(pos_key, pos));
    EXPECT_EQ(pos, QDVector3(1.f, 2.f, 3.f));

    QDQuaternion rot;
    EXPECT_TRUE(r->getAttributeQuat("rot", rot));
    QDUUID id;
    EXPECT_TRUE(r->getAttributeUUID("id", id));
    EXPECT_EQ(id.asString(), "c1e6c4ef-58a5-4e32-a8a5-7e9a1c3f0d21");
    QDColor4 col;
    EXPECT_TRUE(r->getAttributeColor4("col", col));
    EXPECT_FLOAT_EQ(col.mV[1], 0.25f);
    std::string s;
    EXPECT_TRUE(r->getFastAttributeString(QDXmlTree::sAttributeKeys.insert("s"), s));
    EXPECT_EQ(s, "x y");

    // The order of these checks matters: checkString() only looks, while hasAttribute() enters the
    // name into the shared table even when the node lacks it. The name must not have been used
    // earlier in the process.
    EXPECT_EQ(QDXmlTree::sAttributeKeys.checkString("never-seen-attribute"), nullptr);
    EXPECT_FALSE(r->hasAttribute("never-seen-attribute"));
    EXPECT_NE(QDXmlTree::sAttributeKeys.checkString("never-seen-attribute"), nullptr);
    EXPECT_TRUE(r->hasAttribute("pos"));
}

TEST_F(QDXmlTreeTest, FailedParseKeepsPartialTreeAndWarns)
{
    qdtest::LogCapture log;
    EXPECT_FALSE(parse("<r>\n<a/>\n<b x='1' x='2'/><c/></r>"));
    ASSERT_NE(mTree.getRoot(), nullptr);
    EXPECT_EQ(mTree.getRoot()->getName(), "r");
    EXPECT_EQ(mTree.getRoot()->getChildCount(), 1u);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDXmlTree parse failed.  Line 3: duplicate attribute"));

    EXPECT_FALSE(mTree.parseFile(mHome.path("missing.xml")));
    // Even a file that cannot be opened discards the previous tree, so callers must not hold on to
    // old nodes.
    EXPECT_EQ(mTree.getRoot(), nullptr);
}

TEST_F(QDXmlTreeTest, ReparseReplacesDocument)
{
    ASSERT_TRUE(parse("<first><x/></first>"));
    ASSERT_TRUE(parse("<second/>"));
    EXPECT_EQ(mTree.getRoot()->getName(), "second");
    EXPECT_EQ(mTree.getRoot()->getFirstChild(), nullptr);
}

TEST_F(QDXmlTreeTest, DeepNestingIsDeletedWithoutRecursion)
{
    constexpr int depth = 200000;
    std::string xml;
    // Each level takes three characters to open and four to close.
    xml.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
    {
        xml += "<a>";
    }
    for (int i = 0; i < depth; ++i)
    {
        xml += "</a>";
    }
    ASSERT_TRUE(parse(xml));
    // The second parse throws away the deep tree. Deleting it with one nested call per level could
    // exhaust the stack, so getting past this line is the real check.
    ASSERT_TRUE(parse("<b/>"));
    EXPECT_EQ(mTree.getRoot()->getName(), "b");
}
