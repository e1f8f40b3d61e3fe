/*
 * Loads a small script syntax into a keyword table and checks the tool tips made from it and the
 * way it cuts text into coloured segments. The fixture fills the table once per test; colour()
 * then reduces the segments to plain pieces that can be compared, and word() finds a token by its
 * text. Finding segments needs a text editor, so the fixture skips its tests where there is no GL.
 * The last test fills a table of its own with malformed syntax and reads the warnings from the
 * log.
 */
#include "qdkeywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdlogcapture.h"
#include "qdtexteditor.h"
#include "qduifixture.h"

namespace
{
// A segment as [start, end) and the token text it carries ("" for none).
struct Piece
{
    int start;
    int end;
    std::wstring token;
    // All three parts must match, so a piece with the right range but the wrong token still fails
    // a test.
    bool operator==(const Piece& o) const { return start == o.start && end == o.end && token == o.token; }
};

class KeywordsTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady())
        {
            // GTEST_SKIP returns from SetUp at once, so mEditor stays null and the table stays
            // empty; the test body is not run then.
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
        QDTextEditor::Params p;
        p.name = "script";
        p.rect = QDRect(0, 100, 200, 0);
        mEditor = new QDTextEditor(p);
        root()->addChild(mEditor);

        QDSD syntax;
        syntax["qdsd-qsc-syntax-version"] = QDSD(2);
        syntax["types"]["integer"]["tooltip"] = QDSD("A whole number");
        syntax["functions"]["qdSay"]["return"] = QDSD("void");
        // Each argument is a map of its own with one name in it, appended to an array, which is
        // what keeps channel before text in the tool tip.
        QDSD arg;
        arg["channel"]["type"] = QDSD("integer");
        syntax["functions"]["qdSay"]["arguments"].append(arg);
        QDSD arg2;
        arg2["text"]["type"] = QDSD("string");
        syntax["functions"]["qdSay"]["arguments"].append(arg2);
        syntax["functions"]["qdSay"]["sleep"] = QDSD("0.1");
        syntax["constants"]["TRUE"]["type"] = QDSD("integer");
        syntax["constants"]["TRUE"]["value"] = QDSD("1");
        // The event gets an argument list whose single entry is an undefined value.
        syntax["events"]["touch"]["arguments"].append(QDSD());
        mKeywords.initialize(syntax);
        mKeywords.processTokens();
    }

    std::vector<Piece> colour(const std::wstring& text)
    {
        std::vector<QDTextSegmentPtr> segments;
        mKeywords.findSegments(&segments, text, QDColor4(1.f, 1.f, 1.f, 1.f), *mEditor);
        std::vector<Piece> pieces;
        for (const QDTextSegmentPtr& s : segments)
        {
            // A segment without a token becomes a piece with empty text, so plain stretches can be
            // written as L"" in the expected lists.
            pieces.push_back({s->getStart(), s->getEnd(), s->getToken() ? s->getToken()->getToken() : L""});
        }
        return pieces;
    }

    QDKeywordToken* word(const std::wstring& text)
    {
        // Searches by the token's own text and returns the first match, or null. The table entry
        // keeps ownership, so the pointer must not be deleted.
        for (auto it = mKeywords.begin(); it != mKeywords.end(); ++it)
        {
            if (it->second->getToken() == text)
            {
                return it->second.get();
            }
        }
        return nullptr;
    }

    QDTextEditor* mEditor = nullptr;
    QDKeywords mKeywords;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Piece;
// it makes failed comparisons readable.
void PrintTo(const Piece& p, std::ostream* os)
{
    *os << "[" << p.start << "," << p.end << " " << wstring_to_utf8str(p.token) << "]";
}

TEST_F(KeywordsTest, ToolTipsAreBuiltFromTheSyntax)
{
    // The lines below dereference the result of word(), so a missing token has to end the test
    // here.
    ASSERT_NE(word(L"qdSay"), nullptr);
    // No energy was given and it shows as 0.0; the sleep part appears because the syntax sets it,
    // and is absent for the function f in the last test.
    EXPECT_EQ(wstring_to_utf8str(word(L"qdSay")->getToolTip()),
              "void qdSay(integer channel, string text);\nEnergy: 0.0, Sleep: 0.1");
    EXPECT_EQ(wstring_to_utf8str(word(L"TRUE")->getToolTip()), "Type: integer, Value: 1");
    EXPECT_EQ(wstring_to_utf8str(word(L"integer")->getToolTip()), "A whole number");
    EXPECT_EQ(word(L"integer")->getType(), QDKeywordToken::TOKEN_TYPE);
    // The built-in label is a word token.
    ASSERT_NE(word(L"@"), nullptr);
    EXPECT_EQ(mKeywords.getDelimiterTokens().front()->getToken(), L"\"");
}

TEST_F(KeywordsTest, ShortScriptIsColouredByTokens)
{
    // Empty text gives no pieces, while other text is covered up to one position past its length:
    // "integer x;" has 10 characters and its last piece ends at 11.
    EXPECT_TRUE(colour(L"").empty());
    using P = std::vector<Piece>;
    EXPECT_EQ(colour(L"integer x;"), (P{{0, 7, L"integer"}, {7, 11, L""}}));
    // Words that only contain a keyword stay plain.
    EXPECT_EQ(colour(L"integer2 xinteger"), (P{{0, 18, L""}}));
    // The comment starts at 2 and runs to the text's end at 12, taking the keyword with it; the
    // extra position is a plain piece.
    EXPECT_EQ(colour(L"a // integer"), (P{{0, 2, L""}, {2, 12, L"//"}, {12, 13, L""}}));
    EXPECT_EQ(colour(L"\"// no\" x"), (P{{0, 7, L"\""}, {7, 10, L""}}));
    EXPECT_EQ(colour(L"/* \" */ x"), (P{{0, 7, L"/*"}, {7, 10, L""}}));
    // An escaped quote does not end the string; an escaped backslash does not escape it.
    EXPECT_EQ(colour(L"\"a\\\"b\" c"), (P{{0, 6, L"\""}, {6, 9, L""}}));
    // The characters are a quote, a, two backslashes and a quote, so the string closes at 5 and "
    // c" is plain.
    EXPECT_EQ(colour(L"\"a\\\\\" c"), (P{{0, 5, L"\""}, {5, 8, L""}}));
    // An unterminated comment runs to the end, over its line breaks.
    EXPECT_EQ(colour(L"/* a\nb"), (P{{0, 4, L"/*"}, {4, 5, L""}, {5, 6, L"/*"}, {6, 7, L""}}));
    // Plain line breaks are not merged: two breaks and the extra position make three pieces.
    EXPECT_EQ(colour(L"\n\n"), (P{{0, 1, L""}, {1, 2, L""}, {2, 3, L""}}));
    EXPECT_EQ(colour(L"qdSay(TRUE)"),
              (P{{0, 5, L"qdSay"}, {5, 6, L""}, {6, 10, L"TRUE"}, {10, 12, L""}}));
    // "@" is never a word character.
    EXPECT_EQ(colour(L"@x"), (P{{0, 3, L""}}));
}

TEST_F(KeywordsTest, BadSyntaxPartsAreSkippedWithWarnings)
{
    // A separate table, since the fixture's own is already filled with valid syntax.
    QDKeywords keywords;
    QDSD syntax;
    // The return type is a map here where text is expected, which must cost the function its
    // return type but not its place in the table.
    syntax["functions"]["f"]["return"]["nested"] = QDSD(1);
    syntax["broken"] = QDSD(3);
    syntax["label"].append(QDSD("jump"));
    // The capture has to exist before initialize and processTokens run, or their warnings would be
    // missed.
    qdtest::LogCapture log;
    keywords.initialize(syntax);
    keywords.processTokens();
    EXPECT_TRUE(log.contains("Not a valid attribute: return"));
    EXPECT_TRUE(log.contains("Map for broken entries is missing! Ignoring."));
    // A function without a return type starts its tool tip with a space.
    bool found = false;
    for (auto it = keywords.begin(); it != keywords.end(); ++it)
    {
        if (it->second->getToken() == L"f")
        {
            found = true;
            EXPECT_EQ(wstring_to_utf8str(it->second->getToolTip()), " f();\nEnergy: 0.0");
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
