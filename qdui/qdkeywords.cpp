/*
 * Builds syntax-colouring tokens from a keyword description and cuts a text into coloured segments
 * with them. initialize stores the description, and processTokens must follow to turn its groups
 * into tokens. Whole words go into a map, line-start and delimiter tokens into lists whose order
 * decides which is tried first. findSegments then walks the text, hands matches to insertSegments,
 * which splits them at newlines, and insertSegment fits the pieces into the list. The containers
 * own the tokens; segments are given plain pointers to them.
 */
#include "qdkeywords.h"

#include <cstring>
#include <sstream>
#include <cwctype>

#include "qderror.h"
#include "qdfasttimer.h"
#include "qdsdserialize.h"
#include "qdtexteditor.h"
#include "qduicolortable.h"

namespace
{
QDTrace::BlockTimerStatHandle sSyntaxColoring("Syntax Coloring");

bool isWordChar(qdwchar c)
{
    return c == L'_' || std::iswalnum(wint_t(c));
}

QDColor4 tableColor(const std::string& name)
{
    return QDUIColorTable::getInstance()->getColor(name, QDColor4::magenta).get();
}

struct KeywordsLog
{
    QD_LOG_CLASS(QDKeywords);

public:
    static void warn(const std::string& message) { QD_LOG_WARN() << message; }
    static void info(const std::string& message) { QD_LOG_INFO() << message; }
    static void debug(const std::string& message) { QD_LOG_DEBUG() << message; }
};
} // namespace

// Takes no length, so s must point into NUL-terminated text: the terminator differs from an
// ordinary token character and ends the loop before it can read beyond. An empty token matches at
// once.
bool QDKeywordToken::isHead(const qdwchar* s) const
{
    for (std::size_t i = 0; i < mToken.size(); ++i)
    {
        if (s[i] != mToken[i])
        {
            return false;
        }
    }
    return true;
}

bool QDKeywordToken::isTail(const qdwchar* s) const
{
    for (std::size_t i = 0; i < mDelimiter.size(); ++i)
    {
        if (s[i] != mDelimiter[i])
        {
            return false;
        }
    }
    return true;
}

QDKeywords::WStringMapIndex::WStringMapIndex(const QDWString& str) : mLength(str.size()), mOwner(true)
{
    qdwchar* data = new qdwchar[mLength + 1];
    std::memcpy(data, str.data(), mLength * sizeof(qdwchar));
    data[mLength] = 0;
    mData = data;
}

// Borrows the characters, so a lookup needs no allocation. The text must outlive the key but need
// not be terminated at length, since comparison relies on mLength.
QDKeywords::WStringMapIndex::WStringMapIndex(const qdwchar* start, std::size_t length)
    : mData(start), mLength(length), mOwner(false)
{
}

// A copy owns its characters even when the source only borrowed them, so a key copied into the map
// stays valid after the source is gone, and the two do not share a buffer.
QDKeywords::WStringMapIndex::WStringMapIndex(const WStringMapIndex& other) : mLength(other.mLength), mOwner(true)
{
    qdwchar* data = new qdwchar[mLength + 1];
    std::memcpy(data, other.mData, mLength * sizeof(qdwchar));
    data[mLength] = 0;
    mData = data;
}

QDKeywords::WStringMapIndex::~WStringMapIndex()
{
    if (mOwner)
    {
        delete[] mData;
    }
}

// Orders by the first differing character, then by length, so "for" sorts before "fork" and equal
// strings are neither less nor greater, as a map lookup needs. The cast gives the same order
// whether the platform's wide character is signed or not.
bool QDKeywords::WStringMapIndex::operator<(const WStringMapIndex& other) const
{
    const std::size_t n = std::min(mLength, other.mLength);
    for (std::size_t i = 0; i < n; ++i)
    {
        if (mData[i] != other.mData[i])
        {
            return std::uint32_t(mData[i]) < std::uint32_t(other.mData[i]);
        }
    }
    return mLength < other.mLength;
}

QDKeywords::~QDKeywords() = default;

void QDKeywords::initialize(const QDSD& syntax)
{
    mSyntax = syntax;
    mLoaded = true;
}

void QDKeywords::addToken(QDKeywordToken::e_token_type type, const std::string& key_in, const QDColor4& color,
                          const std::string& tool_tip_in, const std::string& delimiter_in)
{
    std::string tip_text = tool_tip_in;
    QDStringUtil::replaceString(tip_text, "\\n", "\n");
    QDStringUtil::replaceString(tip_text, "\t", " ");
    if (tip_text.empty())
    {
        tip_text = "[no info]";
    }
    const QDWString tool_tip = utf8str_to_wstring(tip_text);
    const QDWString key = utf8str_to_wstring(key_in);
    const QDWString delimiter = utf8str_to_wstring(delimiter_in);

    switch (type)
    {
    case QDKeywordToken::TOKEN_CONSTANT:
    case QDKeywordToken::TOKEN_CONTROL:
    case QDKeywordToken::TOKEN_EVENT:
    case QDKeywordToken::TOKEN_FUNCTION:
    case QDKeywordToken::TOKEN_LABEL:
    case QDKeywordToken::TOKEN_TYPE:
    case QDKeywordToken::TOKEN_WORD:
    case QDKeywordToken::TOKEN_OTHER_WORD:
    {
        WStringMapIndex index(key);
        // emplace leaves an existing entry alone, so the old one is erased first and the latest
        // definition of a word wins. This destroys the old token, and pointers to it taken earlier
        // are no longer valid.
        mWordTokenMap.erase(index);
        mWordTokenMap.emplace(index, std::make_unique<QDKeywordToken>(type, color, key, tool_tip, QDWString()));
        break;
    }
    case QDKeywordToken::TOKEN_LINE_START:
        mLineTokenList.push_front(std::make_unique<QDKeywordToken>(type, color, key, tool_tip, QDWString()));
        break;
    case QDKeywordToken::TOKEN_PAIRED:
    case QDKeywordToken::TOKEN_TO_LINE_END:
    case QDKeywordToken::TOKEN_QUOTED:
        // push_front means the token added last is tested first. For heads that share a beginning,
        // such as "/" and "//", the longer must be added later, or the shorter would match before
        // it.
        mDelimiterTokenList.push_front(std::make_unique<QDKeywordToken>(type, color, key, tool_tip, delimiter));
        break;
    // Other types are dropped, among them the TOKEN_NONE that processTokensGroup passes for a
    // group it does not know.
    default:
        break;
    }
}

// Maps a group name, or "constants-" plus a value type, to a colour table entry. An unknown key is
// logged and gets the ScriptText colour, so callers need no error check.
QDColor4 QDKeywords::getColorGroup(const std::string& key_in)
{
    std::string color_group = "ScriptText";
    if (key_in == "functions")
    {
        color_group = "SyntaxQscFunction";
    }
    else if (key_in == "controls" || key_in == "misc-flow-label")
    {
        color_group = "SyntaxQscControlFlow";
    }
    else if (key_in == "events")
    {
        color_group = "SyntaxQscEvent";
    }
    else if (key_in == "types")
    {
        color_group = "SyntaxQscDataType";
    }
    else if (key_in == "deprecated")
    {
        color_group = "SyntaxQscDeprecated";
    }
    else if (key_in == "god-mode")
    {
        color_group = "SyntaxQscGodMode";
    }
    else if (key_in == "constants" || key_in == "constants-integer" || key_in == "constants-float" ||
             key_in == "constants-string" || key_in == "constants-key" || key_in == "constants-rotation" ||
             key_in == "constants-vector")
    {
        color_group = "SyntaxQscConstant";
    }
    else
    {
        KeywordsLog::warn("Color key '" + key_in + "' not recognized.");
    }
    return tableColor(color_group);
}

std::string QDKeywords::getArguments(const QDSD& arguments)
{
    std::string argString;
    if (arguments.isArray())
    {
        std::size_t argsCount = arguments.size();
        for (std::size_t i = 0; i < arguments.size(); ++i)
        {
            const QDSD& args = arguments[i];
            if (args.isMap())
            {
                for (auto it = args.beginMap(); it != args.endMap(); ++it)
                {
                    argString += it->second["type"].asString() + " " + it->first;
                    // The count starts at the array size and drops with each argument, so no comma
                    // follows the last. This expects one name per map: integer a and string b
                    // count 2, then 1, and give "integer a, string b".
                    if (argsCount > 1)
                    {
                        argString += ", ";
                    }
                    --argsCount;
                }
            }
            else
            {
                KeywordsLog::warn("Argument array comtains a non-map element!");
            }
        }
    }
    else if (arguments.isDefined())
    {
        std::ostringstream value;
        value << arguments;
        KeywordsLog::warn("Not an array! Invalid arguments QDSD passed to function." + value.str());
    }
    return argString;
}

// Without a stored description this returns before adding even the built-in label, comment and
// string tokens. Those go in ahead of the groups, so a word in a known group with the same key,
// such as "@", takes the place of the built-in one.
void QDKeywords::processTokens()
{
    if (!mLoaded)
    {
        return;
    }
    addToken(QDKeywordToken::TOKEN_LABEL, "@", getColorGroup("misc-flow-label"), "Label\nTarget for jump statement");
    addToken(QDKeywordToken::TOKEN_TO_LINE_END, "//", tableColor("SyntaxQscComment"),
             "Comment (single-line)\nNon-functional commentary or disabled code");
    addToken(QDKeywordToken::TOKEN_PAIRED, "/*", tableColor("SyntaxQscComment"),
             "Comment (multi-line)\nNon-functional commentary or disabled code", "*/");
    addToken(QDKeywordToken::TOKEN_QUOTED, "\"", tableColor("SyntaxQscStringLiteral"), "String literal", "\"");

    for (auto it = mSyntax.beginMap(); it != mSyntax.endMap(); ++it)
    {
        if (it->first == "qdsd-qsc-syntax-version")
        {
            continue;
        }
        if (it->second.isMap())
        {
            processTokensGroup(it->second, it->first);
        }
        else
        {
            KeywordsLog::warn("Map for " + it->first + " entries is missing! Ignoring.");
        }
    }
    KeywordsLog::info("Finished processing tokens.");
}

// Turns one group into tokens. The group name picks the token type and base colour; an
// unrecognised name leaves TOKEN_NONE, so its entries are walked but addToken discards them.
void QDKeywords::processTokensGroup(const QDSD& tokens, const std::string& group)
{
    const QDColor4 color_deprecated = getColorGroup("deprecated");
    const QDColor4 color_god_mode = getColorGroup("god-mode");

    QDKeywordToken::e_token_type token_type = QDKeywordToken::TOKEN_NONE;
    if (group == "constants")
    {
        token_type = QDKeywordToken::TOKEN_CONSTANT;
    }
    else if (group == "controls")
    {
        token_type = QDKeywordToken::TOKEN_CONTROL;
    }
    else if (group == "events")
    {
        token_type = QDKeywordToken::TOKEN_EVENT;
    }
    else if (group == "functions")
    {
        token_type = QDKeywordToken::TOKEN_FUNCTION;
    }
    else if (group == "label")
    {
        token_type = QDKeywordToken::TOKEN_LABEL;
    }
    else if (group == "types")
    {
        token_type = QDKeywordToken::TOKEN_TYPE;
    }

    const QDColor4 color_group = getColorGroup(group);
    {
        std::ostringstream message;
        message << "Group: '" << group << "', using color: '" << color_group << "'";
        KeywordsLog::debug(message.str());
    }

    if (tokens.isMap())
    {
        for (auto it = tokens.beginMap(); it != tokens.endMap(); ++it)
        {
            if (!it->second.isMap())
            {
                continue;
            }
            // mAttributes is a member reused for each word, so it must be emptied here; otherwise
            // a function without "sleep" would show the value of an earlier one.
            mAttributes.clear();
            QDSD arguments;
            for (auto attr = it->second.beginMap(); attr != it->second.endMap(); ++attr)
            {
                if (attr->first == "arguments")
                {
                    if (attr->second.isArray())
                    {
                        arguments = attr->second;
                    }
                }
                else if (!attr->second.isMap() && !attr->second.isArray())
                {
                    mAttributes[attr->first] = attr->second.asString();
                }
                else
                {
                    KeywordsLog::warn("Not a valid attribute: " + attr->first);
                }
            }

            auto attribute = [this](const char* name) -> std::string
            {
                auto found = mAttributes.find(name);
                return found == mAttributes.end() ? std::string() : found->second;
            };

            std::string tooltip;
            switch (token_type)
            {
            case QDKeywordToken::TOKEN_FUNCTION:
            {
                const std::string energy = attribute("energy");
                const std::string sleep = attribute("sleep");
                // For a function f returning integer, with one integer argument a and neither
                // energy nor sleep given, the result is "integer f(integer a);" followed by
                // "Energy: 0.0" on a new line.
                tooltip = attribute("return") + " " + it->first + "(" + getArguments(arguments) + ");";
                tooltip += "\nEnergy: ";
                tooltip += energy.empty() ? "0.0" : energy;
                if (!sleep.empty())
                {
                    tooltip += ", Sleep: " + sleep;
                }
                break;
            }
            case QDKeywordToken::TOKEN_EVENT:
                tooltip = it->first + "(" + getArguments(arguments) + ")";
                break;
            case QDKeywordToken::TOKEN_CONSTANT:
                tooltip = "Type: " + attribute("type") + ", Value: " + attribute("value");
                break;
            default:
                break;
            }
            const std::string description = attribute("tooltip");
            if (!description.empty())
            {
                if (!tooltip.empty())
                {
                    tooltip += "\n";
                }
                tooltip += description;
            }

            QDColor4 color = color_group;
            // Constants are coloured by type: "integer" looks up "constants-integer". A type that
            // getColorGroup does not know gives the ScriptText colour, not that of the group.
            if (token_type == QDKeywordToken::TOKEN_CONSTANT && !attribute("type").empty())
            {
                color = getColorGroup(group + "-" + attribute("type"));
            }
            // Later tests override earlier ones, so an entry marked both deprecated and god-mode
            // ends up with the god-mode colour.
            if (attribute("deprecated") == "true")
            {
                color = color_deprecated;
            }
            if (attribute("god-mode") == "true")
            {
                color = color_god_mode;
            }
            addToken(token_type, it->first, color, tooltip);
        }
    }
    else if (tokens.isArray())
    {
        const QDColor4 black(0.f, 0.f, 0.f, 1.f);
        std::ostringstream message;
        message << "Curious, shouldn't be an array here; adding all using color " << black;
        KeywordsLog::info(message.str());
        for (std::size_t i = 0; i < tokens.size(); ++i)
        {
            addToken(token_type, tokens[i].asString(), black, std::string());
        }
    }
    else
    {
        std::ostringstream value;
        value << tokens;
        KeywordsLog::warn("Invalid map/array passed: '" + value.str() + "'");
    }
}

// Fits one segment into a list that covers the text without gaps. The list must not be empty, and
// segments must arrive in ascending order, because only the last one is cut or replaced. With
// text_len 10 and one default segment 0 to 10, inserting 3 to 6 gives 0 to 3, 3 to 6 and a new
// default 6 to 10.
void QDKeywords::insertSegment(std::vector<QDTextSegmentPtr>& seg_list, QDTextSegmentPtr new_segment,
                               std::int32_t text_len, const QDColor4& default_color, QDTextEditor& editor)
{
    QDTextSegmentPtr last = seg_list.back();
    const std::int32_t new_seg_end = new_segment->getEnd();
    // Nothing would be left of the old segment, so it is removed instead of cut to zero length:
    // inserting 6 to 8 next replaces 6 to 10 and adds a default 8 to 10.
    if (new_segment->getStart() == last->getStart())
    {
        seg_list.pop_back();
    }
    else
    {
        last->setEnd(new_segment->getStart());
    }
    seg_list.push_back(new_segment);
    if (new_seg_end < text_len)
    {
        seg_list.push_back(QDTextSegmentPtr(new QDNormalTextSegment(default_color, new_seg_end, text_len, editor)));
    }
}

void QDKeywords::insertSegments(const QDWString& wtext, std::vector<QDTextSegmentPtr>& seg_list,
                                QDKeywordToken* cur_token, std::int32_t text_len, std::int32_t seg_start,
                                std::int32_t seg_end, const QDColor4& default_color, QDTextEditor& editor)
{
    std::int32_t start = seg_start;
    for (std::int32_t pos = seg_start; pos < seg_end && pos < std::int32_t(wtext.size()); ++pos)
    {
        if (wtext[std::size_t(pos)] != L'\n')
        {
            continue;
        }
        if (pos > start)
        {
            QDTextSegmentPtr text_segment(new QDNormalTextSegment(cur_token->getColor(), start, pos, editor));
            text_segment->setToken(cur_token);
            insertSegment(seg_list, text_segment, text_len, default_color, editor);
        }
        QDTextSegmentPtr line_break(new QDLineBreakTextSegment(pos));
        line_break->setToken(cur_token);
        insertSegment(seg_list, line_break, text_len, default_color, editor);
        start = pos + 1;
    }
    QDTextSegmentPtr text_segment(new QDNormalTextSegment(cur_token->getColor(), start, seg_end, editor));
    text_segment->setToken(cur_token);
    insertSegment(seg_list, text_segment, text_len, default_color, editor);
}

// Rebuilds the list from scratch; empty text leaves it empty. The outer loop handles line starts
// and the inner loop the rest of a line. cur only moves forward, which keeps segments in the
// ascending order insertSegment needs.
void QDKeywords::findSegments(std::vector<QDTextSegmentPtr>* seg_list, const QDWString& wtext,
                              const QDColor4& default_color, QDTextEditor& editor)
{
    QDTrace::BlockTimer timer(sSyntaxColoring);
    seg_list->clear();
    if (wtext.empty())
    {
        return;
    }
    // The extra position stands for the end of the text, so a default segment can remain after the
    // last character: "ab" starts as one segment 0 to 3.
    const std::int32_t text_len = std::int32_t(wtext.size()) + 1;
    seg_list->push_back(QDTextSegmentPtr(new QDNormalTextSegment(default_color, 0, text_len, editor)));

    const qdwchar* base = wtext.c_str();
    const qdwchar* cur = base;
    // The text ends in a NUL, which stops every scan below.
    while (*cur)
    {
        if (*cur == L'\n' || cur == base)
        {
            if (*cur == L'\n')
            {
                QDTextSegmentPtr line_break(new QDLineBreakTextSegment(std::int32_t(cur - base)));
                insertSegment(*seg_list, line_break, text_len, default_color, editor);
                ++cur;
                // Another newline goes back to the outer loop, so that an empty line gets its own
                // break segment.
                if (!*cur || *cur == L'\n')
                {
                    continue;
                }
            }
            // Line start: skip blanks, then try the line-start tokens.
            while (*cur && std::iswspace(wint_t(*cur)) && *cur != L'\n')
            {
                ++cur;
            }
            if (!*cur || *cur == L'\n')
            {
                continue;
            }
            bool line_done = false;
            for (const auto& token : mLineTokenList)
            {
                if (token->isHead(cur))
                {
                    const qdwchar* line_end = cur;
                    while (*line_end && *line_end != L'\n')
                    {
                        ++line_end;
                    }
                    insertSegments(wtext, *seg_list, token.get(), text_len, std::int32_t(cur - base),
                                   std::int32_t(line_end - base), default_color, editor);
                    // The token takes the rest of the line. Stopping on the newline, not after it,
                    // lets the outer loop add the break and treat what follows as a new line
                    // start.
                    cur = line_end;
                    line_done = true;
                    break;
                }
            }
            if (line_done)
            {
                continue;
            }
        }

        // Delimiters are tried before words at each position. A match that spans lines leaves cur
        // on its last line and this loop goes on from there, so line-start tokens are not tried on
        // the text right after it.
        while (*cur && *cur != L'\n')
        {
            bool matched = false;
            for (const auto& token : mDelimiterTokenList)
            {
                if (!token->isHead(cur))
                {
                    continue;
                }
                const std::int32_t seg_start = std::int32_t(cur - base);
                cur += token->getLengthHead();
                std::int32_t seg_end = 0;
                if (token->getType() == QDKeywordToken::TOKEN_TO_LINE_END)
                {
                    while (*cur && *cur != L'\n')
                    {
                        ++cur;
                    }
                    seg_end = std::int32_t(cur - base);
                }
                else if (token->getLengthTail() == 0)
                {
                    seg_end = std::int32_t(cur - base);
                }
                else
                {
                    const bool quoted = token->getType() == QDKeywordToken::TOKEN_QUOTED;
                    // Runs across newlines, and up to the end of the text when the tail is
                    // missing; everything after the head then takes the token's colour.
                    while (*cur)
                    {
                        if (quoted && *cur == L'\\')
                        {
                            std::size_t run = 0;
                            while (*cur == L'\\')
                            {
                                ++run;
                                ++cur;
                            }
                            if (*cur && token->isTail(cur))
                            {
                                // An odd run means the last backslash escapes the tail. In "a\"b"
                                // the run is 1, so the inner quote is stepped over and the string
                                // closes at the last one; in "a\\" the run is 2, the backslashes
                                // pair up and the quote closes the string.
                                if (run % 2 == 1)
                                {
                                    ++cur;
                                    continue;
                                }
                                cur += token->getLengthTail();
                                break;
                            }
                            continue;
                        }
                        if (token->isTail(cur))
                        {
                            cur += token->getLengthTail();
                            break;
                        }
                        ++cur;
                    }
                    seg_end = std::int32_t(cur - base);
                }
                insertSegments(wtext, *seg_list, token.get(), text_len, seg_start, seg_end, default_color, editor);
                matched = true;
                break;
            }
            if (matched)
            {
                continue;
            }
            // After a delimiter that ends in a word character, cur can sit inside a word; the
            // remainder must not be looked up as if it were a whole word.
            const bool word_boundary = cur == base || !isWordChar(*(cur - 1));
            if (word_boundary)
            {
                const qdwchar* word_end = cur;
                while (*word_end && isWordChar(*word_end))
                {
                    ++word_end;
                }
                if (word_end > cur)
                {
                    WStringMapIndex word(cur, std::size_t(word_end - cur));
                    auto found = mWordTokenMap.find(word);
                    if (found != mWordTokenMap.end())
                    {
                        insertSegments(wtext, *seg_list, found->second.get(), text_len, std::int32_t(cur - base),
                                       std::int32_t(word_end - base), default_color, editor);
                    }
                    // Known or not, the word is skipped whole, so "for" is not found inside
                    // "forward" and an unknown word keeps the default colour.
                    cur = word_end;
                    continue;
                }
            }
            ++cur;
        }
    }
}
