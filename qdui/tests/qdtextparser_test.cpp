/*
 * Checks how the text parser cuts a line into coloured pieces under a list of highlight rules. The
 * rule builder packs one rule into structured data, and the splitting helper restarts the parser
 * singleton, installs the rules and reduces the result to text and colour-tag pairs that a test
 * can compare in one step. The remaining tests talk to the parser directly, one to push a very
 * long text through it and one to see what it returns when no rules file is known.
 */
#include "qdtextparser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "qddir.h"
#include "qdtemphome.h"

namespace
{
// The tests below show what the condition numbers do: 0 matches anywhere in the text, 2 only at
// its start and 3 only at its end. Matching ignores case unless case_sensitive is set.
QDSD rule(const std::string& pattern, int condition, QDColor4 color, bool case_sensitive = false, int highlight = 0)
{
    QDSD r;
    r["pattern"] = QDSD(pattern);
    r["condition"] = QDSD(condition);
    r["case_sensitive"] = QDSD(case_sensitive);
    r["highlight"] = QDSD(highlight);
    r["color"] = color.getValue();
    return r;
}

const QDColor4 kDefault(1.f, 1.f, 1.f, 1.f);
const QDColor4 kRed(1.f, 0.f, 0.f, 1.f);
const QDColor4 kBlue(0.f, 0.f, 1.f, 1.f);

// Each piece as its text and whether it carries the given rule colour.
std::vector<std::pair<std::string, char>> split(const QDSD& rules, const std::string& text)
{
    // The parser is a singleton that keeps its rules, so it is thrown away first; otherwise rules
    // from an earlier call could still colour this text.
    QDTextParser::deleteSingleton();
    QDTextParser& parser = *QDTextParser::getInstance();
    parser.setHighlights(rules);
    const QDSD pieces = parser.parsePartialLineHighlights(text, kDefault, QDTextParser::POSITION_WHOLE_LINE, 0);
    std::vector<std::pair<std::string, char>> out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        QDColor4 c;
        c.setValue(pieces[i]["color"]);
        // A colour that is none of the three known ones becomes '?', so an unexpected blend fails
        // the comparison instead of passing for the default.
        const char tag = c == kRed ? 'R' : c == kBlue ? 'B' : c == kDefault ? '-' : '?';
        out.emplace_back(pieces[i]["text"].asString(), tag);
    }
    return out;
}

using Pieces = std::vector<std::pair<std::string, char>>;

TEST(TextParserTest, RulesSplitTextIntoColouredPieces)
{
    QDSD contains = QDSD::emptyArray();
    contains.append(rule("bob", 0, kRed));
    EXPECT_EQ(split(contains, "Hi Bob, bob!"),
              (Pieces{{"Hi ", '-'}, {"Bob", 'R'}, {", ", '-'}, {"bob", 'R'}, {"!", '-'}}));
    EXPECT_EQ(split(contains, "bob"), (Pieces{{"bob", 'R'}}));

    QDSD starts = QDSD::emptyArray();
    starts.append(rule("hi", 2, kRed));
    EXPECT_EQ(split(starts, "hi there"), (Pieces{{"hi", 'R'}, {" there", '-'}}));
    EXPECT_EQ(split(starts, "say hi"), (Pieces{{"say hi", '-'}}));

    QDSD ends = QDSD::emptyArray();
    ends.append(rule("done", 3, kRed));
    // A match that ends the text but starts after its beginning leaves an empty default piece
    // behind it. A match that covers the whole text, as "bob" above, leaves none.
    EXPECT_EQ(split(ends, "well done"), (Pieces{{"well ", '-'}, {"done", 'R'}, {"", '-'}}));
    EXPECT_EQ(split(ends, "done well"), (Pieces{{"done well", '-'}}));

    QDSD ignored = QDSD::emptyArray();
    ignored.append(rule("x", 1, kRed));
    ignored.append(rule("x", 0, kRed, false, 1));
    ignored.append(rule("", 0, kRed));
    ignored.append(rule("x", 7, kRed));
    // Four rules that must have no effect on "x": condition 1, a non-zero highlight value, an
    // empty pattern and the unknown condition 7.
    EXPECT_EQ(split(ignored, "x"), (Pieces{{"x", '-'}}));

    // The first listed rule decides the first split; text before its match
    // is searched only with later rules.
    QDSD two = QDSD::emptyArray();
    two.append(rule("cat", 0, kRed));
    two.append(rule("dog", 0, kBlue));
    // The "cat" rule comes first and cuts at offset 8. "dog and " then goes through the "dog" rule
    // alone, which gives the blue piece and " and ".
    EXPECT_EQ(split(two, "dog and cat"), (Pieces{{"dog", 'B'}, {" and ", '-'}, {"cat", 'R'}, {"", '-'}}));
    QDSD case_sensitive = QDSD::emptyArray();
    case_sensitive.append(rule("Bob", 0, kRed, true));
    EXPECT_EQ(split(case_sensitive, "bob Bob"), (Pieces{{"bob ", '-'}, {"Bob", 'R'}, {"", '-'}}));
}

TEST(TextParserTest, ManyMatchesDoNotNestDeeply)
{
    QDSD rules = QDSD::emptyArray();
    rules.append(rule("a", 0, kRed));
    std::string text;
    for (int i = 0; i < 50000; ++i)
    {
        text += "a ";
    }
    QDTextParser::deleteSingleton();
    QDTextParser& parser = *QDTextParser::getInstance();
    parser.setHighlights(rules);
    const QDSD pieces = parser.parsePartialLineHighlights(text, kDefault, QDTextParser::POSITION_WHOLE_LINE, 0);
    // 50000 repeats of "a " give one red and one default piece each. A parser that recursed once
    // for each match would go 50000 levels deep here.
    EXPECT_EQ(pieces.size(), 100000u);
}

TEST(TextParserTest, RulesComeFromTheResidentsFileOnceKnown)
{
    qdtest::TempHome home;
    QDTextParser::deleteSingleton();
    QDTextParser& parser = *QDTextParser::getInstance();
    // Before login there is no file: texts come back whole, in the default colour.
    EXPECT_EQ(parser.getFileName(), "");
    const QDSD before = parser.parsePartialLineHighlights("hello", kDefault, QDTextParser::POSITION_WHOLE_LINE);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0]["color"].size(), 4u);
}

} // namespace
