/*
 * Finds where highlight rules match a string and cuts the string into coloured pieces whose texts,
 * joined in order, give the input back. The rules sit in mHighlights, read once from an XML file
 * by loadKeywords or supplied through setHighlights. parsePartialLineHighlights takes the first
 * rule that matches, passes the text before the match to itself with the later rules, and
 * continues in a loop with the text after it.
 */
#include "qdtextparser.h"

#include <fstream>

#include "qddir.h"
#include "qdsdserialize.h"
#include "qdstring.h"

namespace
{
QDSD piece(const std::string& text, const QDSD& color)
{
    QDSD out;
    out["text"] = QDSD(text);
    out["color"] = color;
    return out;
}

// Condition 0 may match in any part, 2 needs a part that reaches the start of the line and 3 one
// that reaches its end. A middle part therefore accepts condition 0 only.
bool appliesAt(std::int32_t condition, QDTextParser::e_highlight_position part)
{
    return part == QDTextParser::POSITION_WHOLE_LINE || condition == 0 ||
           (part == QDTextParser::POSITION_LINE_START && condition == 2) ||
           (part == QDTextParser::POSITION_LINE_END && condition == 3);
}
} // namespace

std::string QDTextParser::getFileName() const
{
    // Expanding an empty file name tests whether the account directory is known at all before a
    // path is built from it.
    if (!gDirUtilp || gDirUtilp->getExpandedFilename(QD_PATH_PER_VN_ACCOUNT, "").empty())
    {
        return std::string();
    }
    return gDirUtilp->getExpandedFilename(QD_PATH_PER_VN_ACCOUNT, "highlights.xml");
}

void QDTextParser::loadKeywords()
{
    if (mLoaded)
    {
        return;
    }
    const std::string filename = getFileName();
    if (filename.empty())
    {
        // mLoaded stays false here, so a later call tries again once the account directory is
        // known.
        return;
    }
    std::ifstream file(filename);
    if (file.is_open())
    {
        QDSDSerialize::fromXMLEmbedded(mHighlights, file, true);
    }
    // Set even when the file could not be opened, so a missing file is not looked for again on
    // every parse.
    mLoaded = true;
}

void QDTextParser::setHighlights(const QDSD& highlights)
{
    mHighlights = highlights;
    // Keeps a later loadKeywords from reading the file over these rules.
    mLoaded = true;
}

std::int32_t QDTextParser::findPattern(const std::string& text, const QDSD& rule)
{
    if (!rule.has("pattern"))
    {
        return -1;
    }
    std::string pattern = rule["pattern"].asString();
    std::string subject = text;
    if (!rule["case_sensitive"].asBoolean())
    {
        pattern = utf8str_tolower(pattern);
        subject = utf8str_tolower(subject);
    }
    // Condition 0 looks anywhere, 1 wants the entire text, 2 its start and 3 its end, so 1 and 2
    // can only yield 0 or -1.
    switch (rule["condition"].asInteger())
    {
    case 0:
    {
        const std::size_t found = subject.find(pattern);
        return found == std::string::npos ? -1 : std::int32_t(found);
    }
    case 1:
        return subject == pattern ? 0 : -1;
    case 2:
        return subject.find(pattern) == 0 ? 0 : -1;
    case 3:
    {
        const std::size_t found = subject.rfind(pattern);
        // The npos test must come first: with a pattern one byte longer than the subject, the
        // unsigned subtraction wraps round to npos and would look like a match. In "abcab" the
        // last "ab" is at 3, and 5 - 2 = 3, so it counts.
        if (found != std::string::npos && found == subject.size() - pattern.size())
        {
            return std::int32_t(found);
        }
        return -1;
    }
    default:
        return -1;
    }
}

namespace
{
// Where the rule matches the text from offset on, relative to offset, or -1.
// Lower-cased copies are made once per call; when lower-casing changes byte
// lengths the rest of the text is lower-cased on its own instead.
std::int32_t findFrom(const std::string& text, const std::string& lowered, std::size_t offset, const QDSD& rule)
{
    // The offset counts bytes of the original text and can index the lowered copy only while both
    // have the same length.
    if (lowered.size() != text.size() && !rule["case_sensitive"].asBoolean())
    {
        return QDTextParser::findPattern(text.substr(offset), rule);
    }
    const bool case_sensitive = rule["case_sensitive"].asBoolean();
    const std::string& subject = case_sensitive ? text : lowered;
    std::string pattern = rule["pattern"].asString();
    if (!case_sensitive)
    {
        pattern = utf8str_tolower(pattern);
    }
    // The offset must not exceed the text size, or this unsigned subtraction wraps and compare
    // throws.
    const std::size_t rest = subject.size() - offset;
    switch (rule["condition"].asInteger())
    {
    case 0:
    {
        const std::size_t found = subject.find(pattern, offset);
        return found == std::string::npos ? -1 : std::int32_t(found - offset);
    }
    case 1:
        return subject.compare(offset, std::string::npos, pattern) == 0 ? 0 : -1;
    case 2:
        return subject.compare(offset, pattern.size(), pattern) == 0 ? 0 : -1;
    case 3:
        // Checking the length first keeps the match from reaching back before the offset. With 10
        // bytes, offset 4 and a 2-byte pattern, rest is 6 and the result 4, which is byte 8 of the
        // text.
        return rest >= pattern.size() && subject.compare(subject.size() - pattern.size(), pattern.size(), pattern) == 0
                   ? std::int32_t(rest - pattern.size())
                   : -1;
    default:
        return -1;
    }
}
} // namespace

QDSD QDTextParser::parsePartialLineHighlights(const std::string& text, const QDColor4& color,
                                              e_highlight_position part_in, std::int32_t index)
{
    loadKeywords();
    const QDSD default_color = color.getValue();
    QDSD pieces = QDSD::emptyArray();
    const std::string lowered = utf8str_tolower(text);
    const std::size_t tlen = text.size();

    // Matches further along the text are found by continuing here with the
    // same rule; only the text before a match is searched again, with later
    // rules, so nesting stays within the number of rules.
    std::size_t offset = 0;
    e_highlight_position part = part_in;
    while (true)
    {
        std::int32_t start = -1;
        QDSD matched;
        const std::int32_t rule_count = mHighlights.isArray() ? std::int32_t(mHighlights.size()) : 0;
        std::int32_t rule_index = index;
        for (; rule_index < rule_count; ++rule_index)
        {
            const QDSD& rule = mHighlights[std::size_t(rule_index)];
            const std::int32_t condition = std::int32_t(rule["condition"].asInteger());
            // Condition 1 matches only an entire text, so it has no place in a search for parts.
            if (condition == 1 || rule["highlight"].asInteger() != 0 || !appliesAt(condition, part))
            {
                continue;
            }
            // An empty pattern would match without consuming anything.
            if (!rule.has("pattern") || rule["pattern"].asString().empty())
            {
                continue;
            }
            start = findFrom(text, lowered, offset, rule);
            if (start >= 0)
            {
                // Copied because the reference ends with this pass of the loop, while pattern and
                // colour are needed after it.
                matched = rule;
                break;
            }
        }
        if (start < 0)
        {
            // Empty input also ends here and yields one empty piece.
            pieces.append(piece(text.substr(offset), default_color));
            return pieces;
        }

        const std::size_t rest = tlen - offset;
        // Lower-casing may move positions; cuts stay inside the text.
        const std::size_t begin = std::min<std::size_t>(std::size_t(start), rest);
        const std::size_t len = std::min(matched["pattern"].asString().size(), rest - begin);
        // What follows a match no longer begins the line, so rules with condition 2 stop applying
        // to it.
        const e_highlight_position rest_part =
            (part == POSITION_WHOLE_LINE || part == POSITION_LINE_END) ? POSITION_LINE_END : POSITION_LINE_MIDDLE;

        if (begin > 0)
        {
            const e_highlight_position head_part =
                (part == POSITION_WHOLE_LINE || part == POSITION_LINE_START) ? POSITION_LINE_START
                                                                             : POSITION_LINE_MIDDLE;
            // With the rules "cat" then "big", "big cat sat" matches "cat" at 4; the head "big "
            // then goes to the second rule and gives "big" and " ", and " sat" remains for the
            // next pass.
            const QDSD head = parsePartialLineHighlights(text.substr(offset, begin), color, head_part, rule_index + 1);
            for (std::size_t i = 0; i < head.size(); ++i)
            {
                pieces.append(head[i]);
            }
        }
        pieces.append(piece(text.substr(offset + begin, len), matched["color"]));
        if (begin + len >= rest)
        {
            if (begin > 0)
            {
                // A match that ends the text leaves one empty piece after it.
                pieces.append(piece(std::string(), default_color));
            }
            return pieces;
        }
        // Reaching this point means the whole non-empty pattern was consumed, so the offset grows
        // on every pass and the loop ends.
        offset += begin + len;
        part = rest_part;
        // Earlier rules found nothing in the longer text, so they need no second try on its
        // remainder.
        index = rule_index;
    }
}
