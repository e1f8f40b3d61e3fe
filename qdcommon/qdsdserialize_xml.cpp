/*
 * Writes QDSD values as XML text and reads such text back with the expat library. Writing walks
 * the value tree recursively and wraps it in a qdsd root element. Reading feeds the stream to
 * expat in short pieces; expat calls back at start tags, end tags and text, and those callbacks
 * build the result tree in place through a stack of pointers to the values still open. The
 * callbacks and the read loops share one state object, which reports through flags whether the
 * root has closed or the nesting went too deep. That state has to be reset before another document
 * is read, since expat accepts no more input once stopped.
 */
#include "qdsdserialize.h"
#include "qdsdserializeinternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>

#include <apr_base64.h>
#include <expat.h>

#include "qddate.h"
#include "qderror.h"
#include "qduri.h"
#include "qduuid.h"

namespace
{

// Writes the XML escape of text, copying runs that need no escape in one call.
void writeXMLEscaped(std::ostream& ostr, const std::string& text)
{
    // start marks the first byte not yet written. For "a<b" the loop finds '<' at i = 1, writes
    // the run "a", then "&lt;", and sets start to 2; the tail after the loop writes "b".
    const char* data = text.data();
    const size_t size = text.size();
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const char* entity = nullptr;
        switch (data[i])
        {
        case '"':
            entity = "&quot;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            // Continues the for loop, not the switch, so an ordinary byte just lengthens the
            // current run.
            continue;
        }
        // Two escapes in a row leave an empty run between them, which is not written.
        if (i > start)
        {
            ostr.write(data + start, std::streamsize(i - start));
        }
        ostr << entity;
        start = i + 1;
    }
    if (size > start)
    {
        ostr.write(data + start, std::streamsize(size - start));
    }
}

// Encodes in pieces so that a large value neither exceeds the encoder's int length nor needs one
// huge text buffer. The piece size must stay a multiple of 3: base64 turns 3 bytes into 4
// characters, so a full piece of 3145728 bytes gives 4194304 characters without '=' padding, and
// the joined pieces read as one encoding. Padding can appear only at the end of the last piece.
void writeBase64(std::ostream& ostr, const QDSD::Binary& bytes)
{
    // The encoder takes a signed 32-bit length and NUL-terminates its output.
    constexpr size_t kPiece = 3 * 1024 * 1024;
    std::string text;
    for (size_t offset = 0; offset < bytes.size(); offset += kPiece)
    {
        const int len = int(std::min(kPiece, bytes.size() - offset));
        text.resize(size_t(apr_base64_encode_len(len)));
        const int written = apr_base64_encode_binary(&text[0], bytes.data() + offset, len);
        // The written count includes the terminating NUL.
        ostr.write(text.data(), std::streamsize(written > 0 ? written - 1 : 0));
    }
}

} // namespace

QDSDXMLFormatter::QDSDXMLFormatter(bool booleanWords, const std::string& realFormatText,
                                   e_formatter_options_type options)
    : QDSDFormatter(booleanWords, realFormatText, options)
{
}

QDSDXMLFormatter::~QDSDXMLFormatter() = default;

// Adds the root element around format_impl(), which by itself yields a bare fragment. The root is
// not included in the returned count.
int32_t QDSDXMLFormatter::format(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options) const
{
    // A double needs 17 significant digits to read back unchanged, and the stream default of 6
    // would lose most of them. The stream belongs to the caller, so the old precision is put back
    // at the end.
    const std::streamsize oldPrecision = ostr.precision(25);
    ostr << "<qdsd>";
    if (options & FORMAT_PRETTY)
    {
        ostr << '\n';
    }
    // Level 1 indents the value by four spaces under the unindented root when pretty output is on.
    const int32_t count = format_impl(sd, ostr, options, 1);
    ostr << "</qdsd>\n";
    ostr.precision(oldPrecision);
    return count;
}

// Writes one value and recurses into maps and arrays, returning the count of values written. A
// container counts as one plus its contents, and keys are not counted: a map of two integers
// returns 3, the same number the parser reaches for that text. FORMAT_HEX_BINARY has no effect
// here, as byte strings are written in base64 whatever the options.
int32_t QDSDXMLFormatter::format_impl(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options,
                                      uint32_t level) const
{
    const bool pretty = (options & FORMAT_PRETTY) != 0;
    const char* lineEnd = pretty ? "\n" : "";
    const std::string indent = pretty ? std::string(size_t(level) * 4, ' ') : std::string();
    int32_t count = 1;
    switch (sd.type())
    {
    case QDSD::TypeBoolean:
        ostr << indent << "<boolean>";
        // Either the formatter's own setting or boolalpha on the caller's stream selects words;
        // the parser accepts both spellings.
        if (mBooleanWords || (ostr.flags() & std::ios::boolalpha))
        {
            ostr << (sd.asBoolean() ? "true" : "false");
        }
        else
        {
            ostr << (sd.asBoolean() ? "1" : "0");
        }
        ostr << "</boolean>" << lineEnd;
        break;
    case QDSD::TypeInteger:
        ostr << indent << "<integer>" << sd.asInteger() << "</integer>" << lineEnd;
        break;
    case QDSD::TypeReal:
        ostr << indent << "<real>";
        if (!mRealFormatText.empty())
        {
            formatReal(sd.asReal(), ostr);
        }
        else
        {
            ostr << sd.asReal();
        }
        ostr << "</real>" << lineEnd;
        break;
    case QDSD::TypeString:
        ostr << indent;
        if (sd.asStringRef().empty())
        {
            ostr << "<string />";
        }
        else
        {
            ostr << "<string>";
            writeXMLEscaped(ostr, sd.asStringRef());
            ostr << "</string>";
        }
        ostr << lineEnd;
        break;
    case QDSD::TypeUUID:
    {
        const QDUUID id = sd.asUUID();
        ostr << indent;
        if (id.isNull())
        {
            ostr << "<uuid />";
        }
        else
        {
            ostr << "<uuid>" << id << "</uuid>";
        }
        ostr << lineEnd;
        break;
    }
    case QDSD::TypeDate:
        ostr << indent << "<date>" << sd.asDate() << "</date>" << lineEnd;
        break;
    case QDSD::TypeURI:
        ostr << indent << "<uri>";
        writeXMLEscaped(ostr, sd.asURI().asString());
        ostr << "</uri>" << lineEnd;
        break;
    case QDSD::TypeBinary:
    {
        const QDSD::Binary& bytes = sd.asBinary();
        ostr << indent;
        if (bytes.empty())
        {
            // The encoding attribute is left out when there are no bytes; the parser treats a
            // missing attribute as base64.
            ostr << "<binary />";
        }
        else
        {
            ostr << "<binary encoding=\"base64\">";
            writeBase64(ostr, bytes);
            ostr << "</binary>";
        }
        ostr << lineEnd;
        break;
    }
    case QDSD::TypeMap:
        if (sd.size() == 0)
        {
            ostr << indent << "<map />" << lineEnd;
            break;
        }
        ostr << indent << "<map>" << lineEnd;
        for (auto it = sd.beginMap(), end = sd.endMap(); it != end; ++it)
        {
            // Keys sit at the map's own indent and their values one level deeper. The parser
            // depends on the order, key first and then its value.
            ostr << indent << "<key>";
            writeXMLEscaped(ostr, it->first);
            ostr << "</key>" << lineEnd;
            count += format_impl(it->second, ostr, options, level + 1);
        }
        ostr << indent << "</map>" << lineEnd;
        break;
    case QDSD::TypeArray:
        if (sd.size() == 0)
        {
            ostr << indent << "<array />" << lineEnd;
            break;
        }
        ostr << indent << "<array>" << lineEnd;
        for (auto it = sd.beginArray(), end = sd.endArray(); it != end; ++it)
        {
            count += format_impl(*it, ostr, options, level + 1);
        }
        ostr << indent << "</array>" << lineEnd;
        break;
    default:
        // An undefined value still gets an element, so later array entries keep their index and a
        // map key keeps a value after it.
        ostr << indent << "<undef />" << lineEnd;
        break;
    }
    return count;
}

// Returns the escaped text as a string instead of writing it to a stream. It covers the same five
// characters as writeXMLEscaped(), and the two have to stay in step.
std::string QDSDXMLFormatter::escapeString(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    for (char c : in)
    {
        switch (c)
        {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// Holds the expat parser and the state its callbacks share with the read loops. Copying is
// disabled because the object owns the expat handle, and expat keeps a pointer back to it as user
// data.
class QDSDXMLParser::Impl
{
public:
    explicit Impl(bool logErrors);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void reset();
    int32_t parse(std::istream& input, QDSD& data, int32_t maxDepth);
    int32_t parseLines(std::istream& input, QDSD& data, int32_t maxDepth);
    void parsePart(const char* buf, int len);

    // Expat is a C library and calls plain functions, so these static members recover the object
    // from userData and forward to it.
    static void XMLCALL sStartElementHandler(void* userData, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL sEndElementHandler(void* userData, const XML_Char* name);
    static void XMLCALL sCharacterDataHandler(void* userData, const XML_Char* data, int length);

private:
    enum Element
    {
        ELEMENT_QDSD,
        ELEMENT_UNDEF,
        ELEMENT_BOOL,
        ELEMENT_INTEGER,
        ELEMENT_REAL,
        ELEMENT_STRING,
        ELEMENT_UUID,
        ELEMENT_DATE,
        ELEMENT_URI,
        ELEMENT_BINARY,
        ELEMENT_MAP,
        ELEMENT_ARRAY,
        ELEMENT_KEY,
        ELEMENT_UNKNOWN
    };

    static Element readElement(const XML_Char* name);
    void startElementHandler(const XML_Char* name, const XML_Char** attributes);
    void endElementHandler(const XML_Char* name);
    void startSkipping();
    void skipLineEnds(std::istream& input);
    // Expat reports an error status after a deliberate stop as well, so success is judged by the
    // closed root and not by that status.
    bool succeeded() const { return mRootClosed && !mTooDeep; }

    bool mLogErrors;
    XML_Parser mExpat;
    QDSD mResult;
    int32_t mValueCount;
    bool mInRoot;
    bool mRootClosed;
    // Values whose end tag has not been seen, outermost first, pointing into the tree under
    // mResult. A container gains entries only while it is the last one here, so adding an entry
    // cannot move a value that is still open.
    std::deque<QDSD*> mOpenValues;
    // Counts open elements of all kinds, including the root, keys and skipped ones, so it differs
    // from the size of mOpenValues.
    int32_t mDepth;
    bool mSkipping;
    int32_t mSkipDepth;
    std::string mPendingKey;
    // Whether a key element ended since the map's last value: the empty key
    // is a key like any other.
    bool mHaveKey = false;
    // Text gathered since the last start tag that was not skipped; it is interpreted when the
    // element ends.
    std::string mText;
    // Nesting of values beyond this fails the document, so that a deep
    // document cannot build a tree that overflows the stack later.
    int32_t mMaxDepth;
    bool mTooDeep;
};

QDSDXMLParser::Impl::Impl(bool logErrors)
    : mLogErrors(logErrors), mExpat(XML_ParserCreate(nullptr)), mValueCount(0), mInRoot(false),
      mRootClosed(false), mDepth(0), mSkipping(false), mSkipDepth(0), mMaxDepth(QDSDParser::DEFAULT_DEPTH_LIMIT),
      mTooDeep(false)
{
    reset();
}

QDSDXMLParser::Impl::~Impl()
{
    XML_ParserFree(mExpat);
}

void QDSDXMLParser::Impl::reset()
{
    // mMaxDepth is left alone here because both parse methods set it. Bytes handed over through
    // parsePart() are lost by a reset, so a reset belongs before that call and not between it and
    // the parse.
    mResult.clear();
    mValueCount = 0;
    mInRoot = false;
    mRootClosed = false;
    mSkipping = false;
    mSkipDepth = 0;
    mDepth = 0;
    mTooDeep = false;
    mOpenValues.clear();
    mPendingKey.clear();
    mHaveKey = false;
    mText.clear();
    // Resetting an expat parser drops its handlers, so they have to be registered again
    // afterwards. The reset also makes a parser usable that was stopped at the end of an earlier
    // document.
    XML_ParserReset(mExpat, "utf-8");
    XML_SetUserData(mExpat, this);
    XML_SetElementHandler(mExpat, sStartElementHandler, sEndElementHandler);
    XML_SetCharacterDataHandler(mExpat, sCharacterDataHandler);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Reading line by line stops at the line that closes the root, so every
    // fed line must reach the handlers at once; newer expat may hold back a
    // partial token's re-parse until more input arrives.
    XML_SetReparseDeferralEnabled(mExpat, XML_FALSE);
#endif
}

void QDSDXMLParser::Impl::skipLineEnds(std::istream& input)
{
    while (input.good())
    {
        const int c = input.peek();
        if (c != '\r' && c != '\n')
        {
            break;
        }
        input.get();
    }
}

// Reads the stream in pieces that end at a line end or at 1024 bytes. When the closing root tag
// stops expat, no more than the rest of that piece has been taken beyond the document, and what
// follows stays in the stream for the caller. On failure data is cleared.
int32_t QDSDXMLParser::Impl::parse(std::istream& input, QDSD& data, int32_t maxDepth)
{
    mMaxDepth = maxDepth;
    std::string lastChunk;
    bool haveChunk = false;
    if (input.good())
    {
        std::streambuf* sb = input.rdbuf();
        const int eof = std::char_traits<char>::eof();
        while (true)
        {
            // The buffer belongs to expat and has to be requested again before each
            // XML_ParseBuffer() call.
            char* buffer = static_cast<char*>(XML_GetBuffer(mExpat, 1024));
            if (!buffer)
            {
                break;
            }
            int count = 0;
            while (count < 1024)
            {
                const int c = sb->sbumpc();
                if (c == eof)
                {
                    // Reading straight from the stream buffer does not update the stream's state,
                    // so the end of input is recorded by hand; the good() test below relies on it
                    // to leave the loop.
                    input.setstate(std::ios::eofbit);
                    break;
                }
                buffer[count++] = char(c);
                if (c == '\n' || c == '\r')
                {
                    break;
                }
            }
            if (count == 0)
            {
                break;
            }
            if (mLogErrors)
            {
                lastChunk.assign(buffer, size_t(count));
                haveChunk = true;
            }
            if (XML_ParseBuffer(mExpat, count, false) == XML_STATUS_ERROR || !input.good())
            {
                break;
            }
        }
    }

    // Tells expat that the input is over, which turns an unfinished document into an error. If the
    // root's end tag already stopped the parser, this call fails too, and succeeded() lets the
    // result through.
    const XML_Status status = XML_ParseBuffer(mExpat, 0, true);
    if ((status != XML_STATUS_ERROR && !mTooDeep) || succeeded())
    {
        skipLineEnds(input);
        data = mResult;
        return mValueCount;
    }
    if (mLogErrors)
    {
        QD_LOG_INFO() << "QDSDXMLParser::Impl::parse: XML_STATUS_ERROR parsing:"
                      << (haveChunk ? lastChunk.substr(0, lastChunk.size() - 1) : std::string());
    }
    data.clear();
    return QDSDParser::PARSE_FAILED;
}

// Reads with getline() until the root closes, skipping line ends before and after the document.
// data is cleared first, so a failed parse leaves it empty.
int32_t QDSDXMLParser::Impl::parseLines(std::istream& input, QDSD& data, int32_t maxDepth)
{
    mMaxDepth = maxDepth;
    data.clear();
    skipLineEnds(input);

    bool failed = false;
    while (!mRootClosed)
    {
        if (!input.good())
        {
            break;
        }
        char* buffer = static_cast<char*>(XML_GetBuffer(mExpat, 1024));
        if (!buffer)
        {
            break;
        }
        input.getline(buffer, 1024);
        const std::streamsize count = input.gcount();
        if (count > 0)
        {
            // getline() stores at most 1023 characters and sets failbit when the line is longer.
            // Clearing the state lets the next round fetch the rest of the same line; at a real
            // end of input the next read yields nothing and the loop ends.
            if (!input.good())
            {
                input.clear();
            }
            // getline() counts the newline it removes but stores a NUL in its place. For "<map>"
            // and a newline, gcount() is 6 and buffer[5] is NUL, so the newline is put back before
            // expat sees the bytes. A piece cut off by the size limit or the end of input ends in
            // a real character and is left as it is.
            if (buffer[count - 1] == '\0')
            {
                buffer[count - 1] = '\n';
            }
            if (XML_ParseBuffer(mExpat, int(count), false) == XML_STATUS_ERROR)
            {
                // The stop at the end of the root also lands here; the check after the loop tells
                // the two cases apart through mRootClosed.
                failed = true;
                break;
            }
        }
    }
    if (!failed && !mRootClosed)
    {
        failed = XML_ParseBuffer(mExpat, 0, true) == XML_STATUS_ERROR;
    }
    if (mTooDeep || (failed && !mRootClosed))
    {
        if (mLogErrors)
        {
            QD_LOG_INFO() << "QDSDXMLParser::Impl::parseLines: XML_STATUS_ERROR";
        }
        return QDSDParser::PARSE_FAILED;
    }
    skipLineEnds(input);
    data = mResult;
    return mValueCount;
}

// Feeds expat without marking the input as final, so the next parse call carries on in the middle
// of the document.
void QDSDXMLParser::Impl::parsePart(const char* buf, int len)
{
    if (buf && len >= 1)
    {
        if (XML_Parse(mExpat, buf, len, false) == XML_STATUS_ERROR)
        {
            QD_LOG_INFO() << "Unexpected XML parsing error at start";
        }
    }
}

// Switches on the first letter so that a name is compared with three candidates at most. Matching
// is case-sensitive, and any other name gives ELEMENT_UNKNOWN.
QDSDXMLParser::Impl::Element QDSDXMLParser::Impl::readElement(const XML_Char* name)
{
    switch (name[0])
    {
    case 'a':
        return std::strcmp(name, "array") == 0 ? ELEMENT_ARRAY : ELEMENT_UNKNOWN;
    case 'b':
        if (std::strcmp(name, "boolean") == 0)
        {
            return ELEMENT_BOOL;
        }
        return std::strcmp(name, "binary") == 0 ? ELEMENT_BINARY : ELEMENT_UNKNOWN;
    case 'd':
        return std::strcmp(name, "date") == 0 ? ELEMENT_DATE : ELEMENT_UNKNOWN;
    case 'i':
        return std::strcmp(name, "integer") == 0 ? ELEMENT_INTEGER : ELEMENT_UNKNOWN;
    case 'k':
        return std::strcmp(name, "key") == 0 ? ELEMENT_KEY : ELEMENT_UNKNOWN;
    case 'm':
        return std::strcmp(name, "map") == 0 ? ELEMENT_MAP : ELEMENT_UNKNOWN;
    case 'q':
        return std::strcmp(name, "qdsd") == 0 ? ELEMENT_QDSD : ELEMENT_UNKNOWN;
    case 'r':
        return std::strcmp(name, "real") == 0 ? ELEMENT_REAL : ELEMENT_UNKNOWN;
    case 's':
        return std::strcmp(name, "string") == 0 ? ELEMENT_STRING : ELEMENT_UNKNOWN;
    case 'u':
        if (std::strcmp(name, "uuid") == 0)
        {
            return ELEMENT_UUID;
        }
        if (std::strcmp(name, "uri") == 0)
        {
            return ELEMENT_URI;
        }
        return std::strcmp(name, "undef") == 0 ? ELEMENT_UNDEF : ELEMENT_UNKNOWN;
    default:
        return ELEMENT_UNKNOWN;
    }
}

// Ignores the current element and everything inside it. It must run after mDepth was raised for
// that element: if skipping starts at depth 3, a child ends at depth 4 and changes nothing, and
// the end tag at depth 3 switches skipping off.
void QDSDXMLParser::Impl::startSkipping()
{
    mSkipping = true;
    mSkipDepth = mDepth;
}

// Decides where a new value lives before its content is known: in mResult at the top, under the
// pending key in a map, or as a new last entry in an array. Elements that do not fit their place
// are skipped with their contents instead of failing the document.
void QDSDXMLParser::Impl::startElementHandler(const XML_Char* name, const XML_Char** attributes)
{
    ++mDepth;
    if (mSkipping)
    {
        return;
    }
    const Element element = readElement(name);
    // Drops the line ends and indentation between elements, which expat reports as text like any
    // other.
    mText.clear();

    if (element == ELEMENT_QDSD)
    {
        if (mInRoot)
        {
            startSkipping();
        }
        else
        {
            mInRoot = true;
        }
        return;
    }
    if (element == ELEMENT_KEY)
    {
        if (mOpenValues.empty() || !mOpenValues.back()->isMap())
        {
            startSkipping();
        }
        return;
    }
    if (element == ELEMENT_BINARY)
    {
        // Expat passes attributes as name and value pairs ending in a null pointer. A binary in an
        // encoding other than base64 is skipped before a slot is made for it, so it adds nothing
        // to the tree or the count.
        for (const XML_Char** attr = attributes; attr && attr[0]; attr += 2)
        {
            if (std::strcmp(attr[0], "encoding") == 0)
            {
                if (std::strcmp(attr[1], "base64") != 0)
                {
                    startSkipping();
                    return;
                }
                break;
            }
        }
    }
    if (!mInRoot)
    {
        startSkipping();
        return;
    }

    QDSD* value = nullptr;
    if (mOpenValues.empty())
    {
        value = &mResult;
    }
    else
    {
        QDSD* top = mOpenValues.back();
        if (top->isMap())
        {
            // A value in a map without a key before it is skipped rather than stored under an
            // empty name.
            if (!mHaveKey)
            {
                startSkipping();
                return;
            }
            value = &(*top)[mPendingKey];
            mPendingKey.clear();
            mHaveKey = false;
        }
        else if (top->isArray())
        {
            value = &top->append(QDSD());
        }
        else
        {
            // The open value is a scalar or an unknown element, neither of which can hold
            // children.
            startSkipping();
            return;
        }
    }

    // With a limit of 2, a map and an array inside it are accepted, and a value inside that array
    // stops the parse. mTooDeep records the reason, since the stop itself looks the same as the
    // one at the end of the root.
    if (int32_t(mOpenValues.size()) >= mMaxDepth)
    {
        mTooDeep = true;
        XML_StopParser(mExpat, XML_FALSE);
        return;
    }

    // An unknown element inside the root is pushed and counted as well; its end tag leaves it
    // undefined. It therefore still uses up its key or array position.
    mOpenValues.push_back(value);
    ++mValueCount;
    // Containers need their type now, because the start tags of their children look at it. Scalars
    // are filled in at the end tag, once their text is complete.
    if (element == ELEMENT_MAP)
    {
        *value = QDSD::emptyMap();
    }
    else if (element == ELEMENT_ARRAY)
    {
        *value = QDSD::emptyArray();
    }
}

void QDSDXMLParser::Impl::endElementHandler(const XML_Char* name)
{
    // Uses the depth before the decrement, which is the depth at which this element started.
    const int32_t depthBefore = mDepth--;
    if (mSkipping)
    {
        if (depthBefore <= mSkipDepth)
        {
            mSkipping = false;
        }
        return;
    }
    const Element element = readElement(name);
    if (element == ELEMENT_QDSD)
    {
        if (mInRoot)
        {
            mInRoot = false;
            mRootClosed = true;
            // Stops expat at the end of the root so that it does not reject whatever follows the
            // document in the same piece.
            XML_StopParser(mExpat, XML_FALSE);
        }
        return;
    }
    if (element == ELEMENT_KEY)
    {
        // Held until the next value starts; if another key comes first, the later one replaces it.
        mPendingKey = mText;
        mHaveKey = true;
        return;
    }
    if (!mInRoot || mOpenValues.empty())
    {
        return;
    }

    QDSD& value = *mOpenValues.back();
    mOpenValues.pop_back();
    switch (element)
    {
    case ELEMENT_BOOL:
        value = (mText == "true" || mText == "1");
        break;
    case ELEMENT_INTEGER:
    {
        char* end = nullptr;
        const char* text = mText.c_str();
        // strtoll() stops at the first character that is not part of the number and saturates on
        // overflow, so the clamp below also holds for very long digit strings: "3000000000"
        // becomes 2147483647. Text with no leading number falls back to QDSD's own string
        // conversion.
        const long long number = std::strtoll(text, &end, 10);
        if (end != text)
        {
            const long long low = std::numeric_limits<int32_t>::min();
            const long long high = std::numeric_limits<int32_t>::max();
            value = int(number < low ? low : (number > high ? high : number));
        }
        else
        {
            value = QDSD(mText).asInteger();
        }
        break;
    }
    case ELEMENT_REAL:
    {
        // The writer's words for NaN and the infinities read back as those values.
        double special = 0.0;
        value = qdsd_non_finite_real(mText, special) ? special : QDSD(mText).asReal();
        break;
    }
    case ELEMENT_STRING:
        value = mText;
        break;
    case ELEMENT_UUID:
        value = QDSD(mText).asUUID();
        break;
    case ELEMENT_DATE:
        value = QDSD(mText).asDate();
        break;
    case ELEMENT_URI:
        value = QDURI(mText);
        break;
    case ELEMENT_BINARY:
    {
        // Whitespace is removed before decoding, so base64 text wrapped over several lines is
        // accepted.
        std::string text;
        text.reserve(mText.size());
        for (char c : mText)
        {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            {
                text += c;
            }
        }
        value = qdsd_decode_base64(text.data(), text.size());
        break;
    }
    case ELEMENT_MAP:
    case ELEMENT_ARRAY:
        break;
    default:
        // Covers undef and unknown elements; any text they held is dropped.
        value.clear();
        break;
    }
    mText.clear();
}

void XMLCALL QDSDXMLParser::Impl::sStartElementHandler(void* userData, const XML_Char* name,
                                                       const XML_Char** attributes)
{
    static_cast<Impl*>(userData)->startElementHandler(name, attributes);
}

void XMLCALL QDSDXMLParser::Impl::sEndElementHandler(void* userData, const XML_Char* name)
{
    static_cast<Impl*>(userData)->endElementHandler(name);
}

void XMLCALL QDSDXMLParser::Impl::sCharacterDataHandler(void* userData, const XML_Char* data, int length)
{
    // Expat may deliver one run of text in several calls and does not NUL-terminate it, so the
    // pieces are appended by length.
    static_cast<Impl*>(userData)->mText.append(data, size_t(length));
}

QDSDXMLParser::QDSDXMLParser(bool logErrors) : mImpl(new Impl(logErrors))
{
}

// Defined here because deleting the unique_ptr's object needs the complete Impl type, which the
// header only declares.
QDSDXMLParser::~QDSDXMLParser() = default;

void QDSDXMLParser::parsePart(const char* buf, int len)
{
    mImpl->parsePart(buf, len);
}

int32_t QDSDXMLParser::doParse(std::istream& istr, QDSD& data, int32_t maxDepth) const
{
    const int32_t depth = effectiveDepth(maxDepth);
    // This method is const, yet parsing changes the Impl: constness does not extend through the
    // unique_ptr to the object it owns.
    return mLineMode ? mImpl->parseLines(istr, data, depth) : mImpl->parse(istr, data, depth);
}

void QDSDXMLParser::doReset()
{
    mImpl->reset();
}
