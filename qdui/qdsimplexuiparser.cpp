/*
 * Reads an XUI file with Expat and hands its values to a parameter block as they are met. readXUI
 * resets the stacks and runs the parse, during which Expat calls startElement, characterData and
 * endElement through three plain functions. These keep mNameStack at the path of the current
 * value, and submit passes that path to the topmost block. The registered read functions turn the
 * text behind mCurrentValue into typed values. That pointer is borrowed and set only around a
 * submit, so they must not run at any other time.
 */
#include "qdsimplexuiparser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <expat.h>

#include "qdcolor4.h"
#include "qdformat.h"
#include "qdsd.h"
#include "qduicolor.h"
#include "qduuid.h"

namespace
{
QDInitParam::Parser::parser_read_func_map_t sSimpleReadFuncs;
QDInitParam::Parser::parser_write_func_map_t sSimpleWriteFuncs;
QDInitParam::Parser::parser_inspect_func_map_t sSimpleInspectFuncs;

// Recognised by its address, not its text: readFlag compares pointers, so an attribute whose text
// is "no_value" does not count as a flag. Submitting a copy of this string would break that.
const std::string NO_VALUE_MARKER = "no_value";

// Splits a name at its dots and drops empty pieces: "rect.left" gives "rect" and "left", "a..b"
// gives "a" and "b", and an empty name gives nothing.
std::vector<std::string> splitDotted(const std::string& name)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= name.size())
    {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos)
        {
            dot = name.size();
        }
        if (dot > start)
        {
            pieces.push_back(name.substr(start, dot - start));
        }
        start = dot + 1;
    }
    return pieces;
}

bool isDigits(const char* text, std::size_t from)
{
    // No digits at all is a failure, which also turns down a lone sign when parseSigned starts at
    // 1.
    if (!text[from])
    {
        return false;
    }
    for (const char* c = text + from; *c; ++c)
    {
        if (*c < '0' || *c > '9')
        {
            return false;
        }
    }
    return true;
}

// Whole-text integer readers: no blanks, no fraction.
bool parseUnsigned(const std::string& text, std::uint32_t& out)
{
    // strtoull by itself would skip leading blanks and accept a minus sign by wrapping the value,
    // so the digits are checked first.
    if (!isDigits(text.c_str(), 0))
    {
        return false;
    }
    // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
    // reject a good number. 4294967295 passes, 4294967296 does not.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > 0xFFFFFFFFull)
    {
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool parseSigned(const std::string& text, std::int32_t& out)
{
    // A single leading sign is allowed and skipped for the digit check; strtoll then reads the
    // text with its sign.
    const std::size_t from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (!isDigits(text.c_str(), from))
    {
        return false;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > 2147483647LL || value < -2147483648LL)
    {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

// An 8 or 16 bit integer: read as a 32-bit one of its sign, then cut to size.
template <class T>
bool parseNarrow(const std::string& text, void* value)
{
    // The signedness of T picks the reader, so "-1" fails for an unsigned type. The cut keeps the
    // low bits: "300" read as std::uint8_t stores 44 and still counts as parsed.
    std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t> number = 0;
    bool parsed = false;
    if constexpr (std::is_signed_v<T>)
    {
        parsed = parseSigned(text, number);
    }
    else
    {
        parsed = parseUnsigned(text, number);
    }
    if (!parsed)
    {
        return false;
    }
    *static_cast<T*>(value) = static_cast<T>(number);
    return true;
}

bool parseReal(const char* text, const char** end, double& out)
{
    // strtod would skip leading blanks, so they are refused here; parseColor steps over them
    // itself before each component.
    if (!*text || *text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
    {
        return false;
    }
    char* stop = nullptr;
    out = std::strtod(text, &stop);
    // strtod leaves the stop pointer at the start when it finds no number. On success the caller
    // gets the position after the number and decides whether more text may follow.
    if (stop == text)
    {
        return false;
    }
    *end = stop;
    return true;
}

bool parseColor(const std::string& text, QDColor4& color)
{
    const char* cursor = text.c_str();
    float components[4];
    // Needs four numbers separated by blanks, such as "0.5 0.5 0.5 1". A comma stops the next
    // parseReal, and a missing component finds the end of the text; both fail.
    for (float& component : components)
    {
        while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r')
        {
            ++cursor;
        }
        double value = 0.0;
        const char* end = nullptr;
        if (!parseReal(cursor, &end, value))
        {
            return false;
        }
        component = static_cast<float>(value);
        cursor = end;
    }
    // Text left after the fourth number is refused, even a trailing blank. The output colour is
    // written only after this check, so a failure leaves it unchanged.
    if (*cursor)
    {
        return false;
    }
    color = QDColor4(components[0], components[1], components[2], components[3]);
    return true;
}

// Expat takes plain function pointers, so these handlers get the parser object back from the user
// data set in readXUI.
void XMLCALL startElementHandler(void* data, const XML_Char* name, const XML_Char** atts)
{
    static_cast<QDSimpleXUIParser*>(data)->startElement(name, atts);
}

void XMLCALL endElementHandler(void* data, const XML_Char* name)
{
    static_cast<QDSimpleXUIParser*>(data)->endElement(name);
}

void XMLCALL characterDataHandler(void* data, const XML_Char* s, int len)
{
    static_cast<QDSimpleXUIParser*>(data)->characterData(s, len);
}
} // namespace

QDSimpleXUIParser::QDSimpleXUIParser(element_start_callback_t element_cb)
    : Parser(sSimpleReadFuncs, sSimpleWriteFuncs, sSimpleInspectFuncs), mElementCB(std::move(element_cb))
{
    // The maps are shared by all instances, so the first constructor fills them and later ones
    // find the readers in place.
    if (sSimpleReadFuncs.empty())
    {
        registerParserFuncs<QDInitParam::Flag>(readFlag);
        registerParserFuncs<bool>(readBoolValue);
        registerParserFuncs<std::string>(readStringValue);
        registerParserFuncs<std::uint8_t>(readU8Value);
        registerParserFuncs<std::int8_t>(readS8Value);
        registerParserFuncs<std::uint16_t>(readU16Value);
        registerParserFuncs<std::int16_t>(readS16Value);
        registerParserFuncs<std::uint32_t>(readU32Value);
        registerParserFuncs<std::int32_t>(readS32Value);
        registerParserFuncs<float>(readF32Value);
        registerParserFuncs<double>(readF64Value);
        registerParserFuncs<QDColor4>(readColor4Value);
        registerParserFuncs<QDUIColor>(readUIColorValue);
        registerParserFuncs<QDUUID>(readUUIDValue);
        registerParserFuncs<QDSD>(readSDValue);
    }
}

QDSimpleXUIParser::~QDSimpleXUIParser() = default;

bool QDSimpleXUIParser::readXUI(const std::string& filename, QDInitParam::BaseBlock& block, bool silent)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, startElementHandler, endElementHandler);
    XML_SetCharacterDataHandler(parser, characterDataHandler);
    mParser = parser;

    // A parse that failed can leave entries of unclosed elements behind, so everything is reset
    // before the object is used again. The block starts with a count of 0, which the root element
    // raises to 1.
    mOutputStack.clear();
    mOutputStack.emplace_back(&block, 0);
    mNameStack.clear();
    mScope.clear();
    mEmptyLeafNode.clear();
    mTokenSizeStack.clear();
    mTextContents.clear();
    mCurFileName = filename;
    setParseSilently(silent);

    bool result = false;
    FILE* file = std::fopen(filename.c_str(), "rb");
    if (!file)
    {
        parserWarning("Unable to open file " + filename);
        XML_ParserFree(parser);
        mParser = nullptr;
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // The file is read straight into Expat's own buffer, which XML_ParseBuffer requires. An empty
    // file gets no buffer and is reported as a read error below.
    void* buffer = size > 0 ? XML_GetBuffer(parser, static_cast<int>(size)) : nullptr;
    if (size > 0 && !buffer)
    {
        parserWarning("Unable to allocate XML buffer while reading file " + filename);
    }
    else if (size <= 0 || std::fread(buffer, 1, static_cast<std::size_t>(size), file) < 1)
    {
        parserWarning("Error while reading file  " + filename);
    }
    else
    {
        // An entry for the document itself, which gives the root element a parent flag to clear.
        mEmptyLeafNode.push_back(false);
        // The whole file is passed as the final piece, so an unclosed element is an error. Values
        // are submitted during the parse, so after a failure the block may already be partly
        // filled.
        if (XML_ParseBuffer(parser, static_cast<int>(size), true) != XML_STATUS_OK)
        {
            parserWarning("Error while parsing file  " + filename);
        }
        else
        {
            result = true;
        }
        if (!mEmptyLeafNode.empty())
        {
            mEmptyLeafNode.pop_back();
        }
    }
    std::fclose(file);
    XML_ParserFree(parser);
    mParser = nullptr;
    // Drops the pointer to the caller's block, which need not outlive this call.
    mOutputStack.clear();
    return result;
}

void QDSimpleXUIParser::submit()
{
    // A null block still has its elements counted, but its values are dropped.
    if (!mOutputStack.empty() && mOutputStack.back().first)
    {
        mOutputStack.back().first->submitValue(mNameStack, *this, getParseSilently());
    }
}

void QDSimpleXUIParser::startElement(const char* name, const char** atts)
{
    // Text collected so far belongs to the enclosing element, so it has to be submitted before
    // this element changes the name stack or the block.
    processText();

    // Counting the document's entry, the size equals the depth of the element being opened:
    // MAX_DEPTH levels pass and the next one stops the parse.
    if (mEmptyLeafNode.size() > MAX_DEPTH)
    {
        // A data file this deep is hostile; stop instead of growing without bound.
        parserWarning("Elements nested too deeply");
        // A stop with false cannot be resumed: XML_ParseBuffer returns an error status and readXUI
        // returns false.
        XML_StopParser(static_cast<XML_Parser>(mParser), false);
        return;
    }

    if (mElementCB)
    {
        // The callback may supply a separate block for this element; with null, its values go to
        // the block already in use.
        if (QDInitParam::BaseBlock* block = mElementCB(*this, name))
        {
            mOutputStack.emplace_back(block, 0);
        }
    }
    if (mOutputStack.empty())
    {
        mOutputStack.emplace_back(nullptr, 0);
    }
    // Counts the open elements that write to this block, so endElement can tell when the block is
    // finished.
    ++mOutputStack.back().second;

    const std::string element_name = name;
    std::int32_t num_tokens_pushed = 0;
    bool matched = true;
    // The first element of a block stands for the block itself and adds no name, so its attributes
    // are not prefixed with the tag.
    if (mOutputStack.back().second == 1)
    {
        mScope.push_back(element_name);
    }
    else if (element_name.find('.') == std::string::npos)
    {
        mNameStack.emplace_back(element_name, true);
        num_tokens_pushed = 1;
        mScope.push_back(element_name);
    }
    else
    {
        const std::vector<std::string> pieces = splitDotted(element_name);
        // A dotted tag must begin with the name of the enclosing scope. Inside button, the tag
        // button.rect pushes just "rect", so its attribute left is submitted as "rect", "left".
        // With another first piece, the attributes are skipped.
        if (pieces.empty() || (!mScope.empty() && pieces.front() != mScope.back()))
        {
            matched = false;
        }
        else
        {
            for (std::size_t i = 1; i < pieces.size(); ++i)
            {
                mNameStack.emplace_back(pieces[i], true);
                ++num_tokens_pushed;
            }
        }
        // Every element pushes exactly one scope entry, so its end tag pops symmetrically.
        if (num_tokens_pushed > 0)
        {
            mScope.push_back(mNameStack.back().first);
        }
        else
        {
            mScope.push_back(mScope.empty() ? std::string() : mScope.back());
        }
    }

    if (!mEmptyLeafNode.empty())
    {
        // Having a child means the parent is no empty leaf. The new element counts as one until a
        // child appears, provided it has no attributes.
        mEmptyLeafNode.back() = false;
    }
    mEmptyLeafNode.push_back(atts == nullptr || atts[0] == nullptr);
    // endElement removes this many names again; a dotted tag can push none or several.
    mTokenSizeStack.push_back(num_tokens_pushed);

    if (!matched)
    {
        return;
    }
    // Expat passes names and values in turn, ended by null.
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2)
    {
        const std::vector<std::string> pieces = splitDotted(atts[i]);
        for (const std::string& piece : pieces)
        {
            // A dotted attribute adds one name per piece, so rect.left reaches the same parameter
            // as a left attribute on a rect child element. The names are taken off again after the
            // submit.
            mNameStack.emplace_back(piece, true);
        }
        const std::string value = atts[i + 1];
        mCurrentValue = &value;
        submit();
        // The string lives only for this pass of the loop, so the pointer must not outlast it.
        mCurrentValue = nullptr;
        mNameStack.resize(mNameStack.size() - pieces.size());
    }
}

void QDSimpleXUIParser::endElement(const char*)
{
    // Submitted first, while the name stack and the block are still those of this element. Blanks
    // alone also count as text here, so an element holding just a space is not treated as an empty
    // leaf.
    const bool has_text = processText();
    if (!has_text && !mEmptyLeafNode.empty() && mEmptyLeafNode.back())
    {
        mCurrentValue = &NO_VALUE_MARKER;
        submit();
        mCurrentValue = nullptr;
    }

    // At zero, the element that opened this block is closing, and later values go to the outer
    // block again.
    if (!mOutputStack.empty() && --mOutputStack.back().second <= 0)
    {
        mOutputStack.pop_back();
    }

    // Never pop what this element did not push, whatever the document holds.
    if (!mTokenSizeStack.empty())
    {
        const std::size_t count =
            std::min<std::size_t>(static_cast<std::size_t>(mTokenSizeStack.back()), mNameStack.size());
        mNameStack.resize(mNameStack.size() - count);
        mTokenSizeStack.pop_back();
    }
    if (!mScope.empty())
    {
        mScope.pop_back();
    }
    if (!mEmptyLeafNode.empty())
    {
        mEmptyLeafNode.pop_back();
    }
}

void QDSimpleXUIParser::characterData(const char* s, int len)
{
    // Expat may deliver one run of text in several calls, so the pieces are joined and used only
    // at the next tag.
    mTextContents.append(s, static_cast<std::size_t>(len));
}

bool QDSimpleXUIParser::processText()
{
    if (mTextContents.empty())
    {
        return false;
    }
    const std::size_t first = mTextContents.find_first_not_of(" \t\r\n");
    if (first != std::string::npos)
    {
        const std::size_t last = mTextContents.find_last_not_of(" \t\r\n");
        const std::string text = mTextContents.substr(first, last - first + 1);
        // Element text is submitted, trimmed, as if it were an attribute called value. Text on
        // both sides of a child element is submitted in two parts.
        mNameStack.emplace_back("value", true);
        mCurrentValue = &text;
        submit();
        mCurrentValue = nullptr;
        mNameStack.pop_back();
    }
    mTextContents.clear();
    return true;
}

std::string QDSimpleXUIParser::getCurrentElementName()
{
    std::string name;
    for (const auto& entry : mNameStack)
    {
        // Each name is followed by a dot, the last one too: "rect" and "left" give "rect.left.".
        name += entry.first + ".";
    }
    return name;
}

void QDSimpleXUIParser::parserWarning(const std::string& message)
{
    Parser::parserWarning(qdformat("%s:\t%s", message.c_str(), mCurFileName.c_str()));
}

void QDSimpleXUIParser::parserError(const std::string& message)
{
    Parser::parserError(qdformat("%s:\t%s", message.c_str(), mCurFileName.c_str()));
}

bool QDSimpleXUIParser::readFlag(Parser& parser, void*)
{
    return self(parser).mCurrentValue == &NO_VALUE_MARKER;
}

bool QDSimpleXUIParser::readBoolValue(Parser& parser, void* value)
{
    const std::string& text = *self(parser).mCurrentValue;
    // Only these two lower-case words are accepted; "1" or "True" fails and leaves the target
    // unchanged.
    if (text == "true" || text == "false")
    {
        *static_cast<bool*>(value) = text == "true";
        return true;
    }
    return false;
}

bool QDSimpleXUIParser::readStringValue(Parser& parser, void* value)
{
    *static_cast<std::string*>(value) = *self(parser).mCurrentValue;
    return true;
}

bool QDSimpleXUIParser::readU8Value(Parser& parser, void* value)
{
    return parseNarrow<std::uint8_t>(*self(parser).mCurrentValue, value);
}

bool QDSimpleXUIParser::readS8Value(Parser& parser, void* value)
{
    return parseNarrow<std::int8_t>(*self(parser).mCurrentValue, value);
}

bool QDSimpleXUIParser::readU16Value(Parser& parser, void* value)
{
    return parseNarrow<std::uint16_t>(*self(parser).mCurrentValue, value);
}

bool QDSimpleXUIParser::readS16Value(Parser& parser, void* value)
{
    return parseNarrow<std::int16_t>(*self(parser).mCurrentValue, value);
}

bool QDSimpleXUIParser::readU32Value(Parser& parser, void* value)
{
    return parseUnsigned(*self(parser).mCurrentValue, *static_cast<std::uint32_t*>(value));
}

bool QDSimpleXUIParser::readS32Value(Parser& parser, void* value)
{
    return parseSigned(*self(parser).mCurrentValue, *static_cast<std::int32_t*>(value));
}

bool QDSimpleXUIParser::readF32Value(Parser& parser, void* value)
{
    const std::string& text = *self(parser).mCurrentValue;
    double number = 0.0;
    const char* end = nullptr;
    // The whole text has to be the number, so "1.5px" is refused.
    if (!parseReal(text.c_str(), &end, number) || *end)
    {
        return false;
    }
    *static_cast<float*>(value) = static_cast<float>(number);
    return true;
}

bool QDSimpleXUIParser::readF64Value(Parser& parser, void* value)
{
    const std::string& text = *self(parser).mCurrentValue;
    double number = 0.0;
    const char* end = nullptr;
    if (!parseReal(text.c_str(), &end, number) || *end)
    {
        return false;
    }
    *static_cast<double*>(value) = number;
    return true;
}

bool QDSimpleXUIParser::readColor4Value(Parser& parser, void* value)
{
    return parseColor(*self(parser).mCurrentValue, *static_cast<QDColor4*>(value));
}

bool QDSimpleXUIParser::readUIColorValue(Parser& parser, void* value)
{
    QDColor4 color;
    if (!parseColor(*self(parser).mCurrentValue, color))
    {
        return false;
    }
    static_cast<QDUIColor*>(value)->set(color);
    return true;
}

bool QDSimpleXUIParser::readUUIDValue(Parser& parser, void* value)
{
    // Parsed into a local first, so the target keeps its old value when the text is refused.
    QDUUID id;
    if (!id.set(*self(parser).mCurrentValue, 1))
    {
        return false;
    }
    *static_cast<QDUUID*>(value) = id;
    return true;
}

bool QDSimpleXUIParser::readSDValue(Parser& parser, void* value)
{
    // The value is kept as a string, so "5" does not become an integer here and whoever reads the
    // QDSD has to convert it.
    static_cast<QDSD*>(value)->assign(*self(parser).mCurrentValue);
    return true;
}
