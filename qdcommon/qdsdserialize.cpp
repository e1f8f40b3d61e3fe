/*
 * Writes and reads QDSD trees in the binary and notation forms, and picks a form, XML included, by
 * a header line. The QDSDSerialize functions build a formatter or parser for one call;
 * format_impl() and doParse() then call themselves for nested values and return how many values
 * they handled. The parsers keep a byte allowance, checked before a block of declared length is
 * read, and a depth that falls by one with each container. A failed parse clears its result and
 * gives PARSE_FAILED, while 0 means that the input ended before a value began. Quoted text goes
 * through one shared reader in both forms.
 */
#include "qdsdserialize.h"
#include "qdsdserializeinternal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <apr_base64.h>

#include "qddate.h"
#include "qderror.h"
#include "qdformat.h"
#include "qdstreamtools.h"
#include "qduri.h"
#include "qduuid.h"

// deserialize_boolean() matches input against these words from their second letter on, so they
// have to stay in lower case.
static const char NOTATION_TRUE_SERIAL[] = "true";
static const char NOTATION_FALSE_SERIAL[] = "false";

// serialize() puts these names between "<? " and " ?>", and deserialize() compares them exactly,
// case included. A change to one makes data already stored under it unreadable.
const std::string QDSD_BINARY_HEADER("QDSD/Binary");
const std::string QDSD_XML_HEADER("QDSD/XML");
const std::string QDSD_NOTATION_HEADER("qdsd/notation");
const char LEGACY_NON_HEADER[] = "<qdsd>";

namespace
{

// Printable ASCII stands for itself, and other bytes become \x with two hex digits, so 0x1f gives
// \x1f and 0xe9 gives \xe9. The short escapes then replace their entries. Each escape used here
// must be one that deserialize_string_delim() undoes.
std::array<std::string, 256> makeNotationStringCharacters()
{
    static const char hex[] = "0123456789abcdef";
    std::array<std::string, 256> table;
    for (int i = 0; i < 256; ++i)
    {
        if (i >= 0x20 && i <= 0x7e)
        {
            table[i] = std::string(1, char(i));
        }
        else
        {
            table[i] = std::string("\\x") + hex[i >> 4] + hex[i & 0xf];
        }
    }
    table[0x07] = "\\a";
    table[0x08] = "\\b";
    table[0x09] = "\\t";
    table[0x0a] = "\\n";
    table[0x0b] = "\\v";
    table[0x0c] = "\\f";
    table[0x0d] = "\\r";
    table['\''] = "\\'";
    table['\\'] = "\\\\";
    return table;
}

// The text written for each byte of a string, URI or key in the notation form;
// made on first use so that values can be written during static initialisation.
const std::array<std::string, 256>& NOTATION_STRING_CHARACTERS()
{
    static const std::array<std::string, 256> table = makeNotationStringCharacters();
    return table;
}

// Has to agree with the table: true exactly for the bytes whose entry is the byte itself.
inline bool notationPassesThrough(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e && c != '\'' && c != '\\';
}

// Writes runs of bytes that need no escape in one call each. Text between
// double quotes (a URI) also escapes that quote, which the reader takes back
// as the quote itself.
void writeNotationEscaped(std::ostream& ostr, const std::string& text, char delim = '\'')
{
    const char* data = text.data();
    const size_t size = text.size();
    // start marks the first byte not yet written. Each escape flushes the run before it and moves
    // start past itself, so the text it's is written as it, \' and s.
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        const bool quote = c == static_cast<unsigned char>(delim);
        if (quote || !notationPassesThrough(c))
        {
            if (i > start)
            {
                ostr.write(data + start, std::streamsize(i - start));
            }
            // The delimiter is tested before the table is used, because the table holds a double
            // quote unescaped, and that would end a URI early.
            if (quote)
            {
                const char escaped[2] = {'\\', delim};
                ostr.write(escaped, 2);
            }
            else
            {
                const std::string& escaped = NOTATION_STRING_CHARACTERS()[c];
                ostr.write(escaped.data(), std::streamsize(escaped.size()));
            }
            start = i + 1;
        }
    }
    if (size > start)
    {
        ostr.write(data + start, std::streamsize(size - start));
    }
}

// Takes an int, so the end-of-file value can be passed in and counts as no space. The set is fixed
// and does not depend on the locale.
inline bool isNotationSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads len bytes into out, growing the buffer only as bytes arrive, so a
// length taken from the input never allocates much more than the input
// actually holds. Returns the bytes read; a short read leaves the stream
// failed.
template <class Buffer> int64_t readBounded(std::istream& istr, Buffer& out, int64_t len)
{
    constexpr int64_t kFirstStep = 64 * 1024;
    out.clear();
    int64_t total = 0;
    while (total < len)
    {
        // Each step is at least 64 KiB and otherwise as large as what has already arrived, so the
        // buffer at most doubles. A len of 200000 is read in steps of 65536, 65536 and 68928.
        const int64_t chunk = std::min(len - total, std::max(kFirstStep, total));
        out.resize(size_t(total + chunk));
        istr.read(reinterpret_cast<char*>(&out[0]) + total, chunk);
        const int64_t got = istr.gcount();
        total += got;
        if (got < chunk)
        {
            break;
        }
    }
    // Cuts off the part of the last step that a short read left unfilled.
    out.resize(size_t(total));
    return total;
}

// Fills exactly 36 characters and adds no terminating null. The dashes go in front of bytes 4, 6,
// 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits.
void uuidText(const QDUUID& id, char out[36])
{
    static const char hex[] = "0123456789abcdef";
    int pos = 0;
    for (size_t i = 0; i < QDUUID::UUID_BYTES; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
        {
            out[pos++] = '-';
        }
        out[pos++] = hex[id.mData[i] >> 4];
        out[pos++] = hex[id.mData[i] & 0xf];
    }
}

// Reads 36 characters, white space between them skipped, into an id; a
// malformed text gives the null id.
void readUUID(std::istream& istr, QDUUID& id)
{
    char text[QDUUID::UUID_STR_LENGTH];
    size_t count = 0;
    std::streambuf* sb = istr.rdbuf();
    while (count < QDUUID::UUID_STR_LENGTH)
    {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof())
        {
            // Reads from the buffer leave the stream state alone, so the end of input is recorded
            // by hand. doParse() depends on the fail bit to reject a cut-off id.
            istr.setstate(std::ios::eofbit | std::ios::failbit);
            break;
        }
        if (!isNotationSpace(c))
        {
            text[count++] = char(c);
        }
    }
    id.set(std::string(text, count), 1);
}

// Stores the high byte first whatever the host's own order: 0x01020304 becomes the bytes 01 02 03
// 04.
inline void putBE32(char* out, uint32_t v)
{
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
}

inline uint32_t getBE32(const char* in)
{
    // Goes through unsigned char, since a signed char of 0x80 or more would spread its sign over
    // the higher bytes.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void putBE64(char* out, uint64_t v)
{
    putBE32(out, uint32_t(v >> 32));
    putBE32(out + 4, uint32_t(v));
}

inline uint64_t getBE64(const char* in)
{
    return (uint64_t(getBE32(in)) << 32) | getBE32(in + 4);
}

// Low byte first. Dates use this order, unlike the integers, lengths and reals around them, so
// writer and reader have to keep to it together.
inline void putLE64(char* out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
    {
        out[i] = char(v >> (8 * i));
    }
}

inline uint64_t getLE64(const char* in)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
    {
        v = (v << 8) | p[i];
    }
    return v;
}

inline uint64_t doubleBits(double d)
{
    uint64_t bits;
    // Copying the bytes is the defined way to see the bits of a double; reading it through a cast
    // pointer would break the aliasing rules.
    std::memcpy(&bits, &d, sizeof(bits));
    return bits;
}

inline double bitsDouble(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
}

// One tag byte and a 32-bit length with the high byte first: a string of 5 bytes starts with s 00
// 00 00 05.
inline void writeLength(std::ostream& ostr, char type, size_t size)
{
    char buf[5];
    buf[0] = type;
    putBE32(buf + 1, uint32_t(size));
    ostr.write(buf, 5);
}

inline bool streamFailed(const std::istream& istr)
{
    // The end-of-file bit alone does not count as failure, because a value may end exactly where
    // the input does.
    return istr.fail();
}

// Unformatted reads straight from the stream buffer, leaving the stream state
// as get(), peek() and read() would: the readers take a byte at a time, and a
// sentry per byte costs more than the byte.
inline int takeByte(std::istream& istr)
{
    const int eof = std::char_traits<char>::eof();
    // As with get(), a stream that has already ended or failed gives end of file and gets the fail
    // bit.
    if (!istr.good())
    {
        istr.setstate(std::ios::failbit);
        return eof;
    }
    const int c = istr.rdbuf()->sbumpc();
    if (c == eof)
    {
        istr.setstate(std::ios::eofbit | std::ios::failbit);
    }
    return c;
}

inline int peekByte(std::istream& istr)
{
    const int eof = std::char_traits<char>::eof();
    if (!istr.good())
    {
        istr.setstate(std::ios::failbit);
        return eof;
    }
    const int c = istr.rdbuf()->sgetc();
    if (c == eof)
    {
        // Looking at the end of input sets only the end-of-file bit, which is no failure yet; a
        // takeByte() after it sets the fail bit.
        istr.setstate(std::ios::eofbit);
    }
    return c;
}

// Returns the number of bytes read, since reads from the buffer do not update gcount(). A short
// read leaves the rest of buf untouched, so callers that decode numbers clear it first.
inline int64_t readBytes(std::istream& istr, char* buf, std::streamsize count)
{
    if (!istr.good())
    {
        istr.setstate(std::ios::failbit);
        return 0;
    }
    const std::streamsize got = istr.rdbuf()->sgetn(buf, count);
    if (got < count)
    {
        istr.setstate(std::ios::eofbit | std::ios::failbit);
    }
    return got;
}


// A real after its "r": a number by stream extraction, or one of the words
// the writer uses for NaN and the infinities ("nan", "-nan", "inf", "-inf").
void readNotationReal(std::istream& istr, double& value)
{
    std::string word;
    int c = istr.peek();
    if (c == '-' || c == '+')
    {
        word += static_cast<char>(istr.get());
        c = istr.peek();
    }
    // One character after the sign decides: only n or i can start a word. For "-inf" the sign is
    // taken, the i is seen, and three more letters complete the word.
    if (c != 'n' && c != 'i')
    {
        if (!word.empty())
        {
            // The sign goes back so that a number such as -2.5 is extracted whole.
            istr.unget();
        }
        istr >> value;
        return;
    }
    // Takes no more than three letters, so a comma or bracket that follows stays for the caller.
    for (int k = 0; k < 3 && istr.good(); ++k)
    {
        const int next = istr.get();
        if (next == std::char_traits<char>::eof())
        {
            break;
        }
        word += static_cast<char>(next);
    }
    if (!qdsd_non_finite_real(word, value))
    {
        // An unknown word sets the fail bit, which is how doParse() learns of it.
        istr.setstate(std::ios::failbit);
    }
}
} // namespace

// Decodes the leading run of base64 characters. The first other byte ends the run, the padding
// sign included, so "QUI=" is decoded from "QUI" and gives the two bytes "AB".
QDSD::Binary qdsd_decode_base64(const char* text, size_t size)
{
    static const auto isBase64 = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    size_t run = 0;
    while (run < size && isBase64(text[run]))
    {
        ++run;
    }
    // A multiple of 4 characters, so that only the last piece is partial.
    constexpr size_t kPiece = 4 * 1024 * 1024;
    QDSD::Binary bytes;
    bytes.reserve(run / 4 * 3 + 3);
    std::string piece;
    for (size_t offset = 0; offset < run; offset += kPiece)
    {
        // The APR functions take no length and stop at the first character that is not base64, so
        // each piece has to be a string of its own with a terminating null. Short pieces also keep
        // the lengths within the int that APR returns.
        piece.assign(text + offset, std::min(kPiece, run - offset));
        const size_t held = bytes.size();
        bytes.resize(held + size_t(apr_base64_decode_len(piece.c_str())));
        const int len = apr_base64_decode_binary(bytes.data() + held, piece.c_str());
        // The length asked for beforehand is an upper bound, so the buffer is cut to what was
        // really decoded before the next piece is added.
        bytes.resize(held + size_t(std::max(len, 0)));
    }
    return bytes;
}

QDSDFormatter::QDSDFormatter(bool booleanWords, const std::string& realFormatText,
                             e_formatter_options_type options)
    : mBooleanWords(booleanWords), mRealFormatText(realFormatText), mStoredOptions(options)
{
}

QDSDFormatter::~QDSDFormatter() = default;

int32_t QDSDFormatter::format(const QDSD& sd, std::ostream& ostr) const
{
    // The options given to the constructor apply only here, where the caller passes none.
    return format(sd, ostr, mStoredOptions);
}

// Starts at nesting level 0 and returns the number of values written, containers included.
int32_t QDSDFormatter::format(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options) const
{
    return format_impl(sd, ostr, options, 0);
}

void QDSDFormatter::formatReal(double real, std::ostream& ostr) const
{
    // The format text must take exactly one double: with "%.2f", 1.234 is written as 1.23.
    ostr << qdformat(mRealFormatText.c_str(), real);
}

// Starts with the limit on and nothing left. The callers that start a parse set the limit before
// doParse().
QDSDParser::QDSDParser() : mLimitBytes(true), mBytesLeft(0), mLineMode(false)
{
}

QDSDParser::~QDSDParser() = default;

// Sets the allowance anew for each call, since parsing spends it. NO_BYTE_LIMIT turns the limit
// off, and a negative maxDepth asks for the default depth.
int32_t QDSDParser::parse(std::istream& istr, QDSD& data, int64_t maxBytes, int32_t maxDepth)
{
    mLimitBytes = (maxBytes != QDSDSerialize::NO_BYTE_LIMIT);
    mBytesLeft = maxBytes;
    return doParse(istr, data, effectiveDepth(maxDepth));
}

// Parses with no byte limit and with the default depth limit.
int32_t QDSDParser::parseLines(std::istream& istr, QDSD& data)
{
    mLimitBytes = false;
    mLineMode = true;
    return doParse(istr, data, effectiveDepth(-1));
}

void QDSDParser::doReset()
{
}

// Only negative depths mean the default. A depth of 0 stays 0, and the binary and notation parsers
// then accept no value.
int32_t QDSDParser::effectiveDepth(int32_t maxDepth)
{
    return maxDepth < 0 ? DEFAULT_DEPTH_LIMIT : maxDepth;
}

// Reads up to and including delim, undoes the escapes, and returns the bytes taken, or -1 when the
// input ends first. For the five bytes a, backslash, n, b and the closing quote, value gets three
// characters and the result is 5.
int64_t deserialize_string_delim(std::istream& istr, std::string& value, char delim)
{
    value.clear();
    // The opening delimiter was taken and counted by the caller.
    int64_t count = 0;
    std::streambuf* sb = istr.rdbuf();
    if (!istr.good() || !sb)
    {
        istr.setstate(std::ios::failbit);
        return -1;
    }
    const int eof = std::char_traits<char>::eof();
    // Plain characters are gathered here and appended in blocks.
    char pending[256];
    size_t held = 0;
    // Empties the block into value when it is full, so value grows once per 256 characters and not
    // once per character.
    auto add = [&](char ch) {
        if (held == sizeof(pending))
        {
            value.append(pending, held);
            held = 0;
        }
        pending[held++] = ch;
    };
    auto fail = [&]() {
        // What was read before the input ended is still handed over in value.
        value.append(pending, held);
        istr.setstate(std::ios::eofbit | std::ios::failbit);
        return int64_t(-1);
    };
    while (true)
    {
        int c = sb->sbumpc();
        if (c == eof)
        {
            return fail();
        }
        ++count;
        if (c != '\\')
        {
            // sbumpc() gives 0 to 255, so delim is compared as an unsigned char; a negative char
            // would otherwise not match.
            if (c == (unsigned char)delim)
            {
                value.append(pending, held);
                return count;
            }
            add(char(c));
            continue;
        }
        c = sb->sbumpc();
        if (c == eof)
        {
            return fail();
        }
        ++count;
        switch (c)
        {
        case 'a':
            add('\a');
            break;
        case 'b':
            add('\b');
            break;
        case 'f':
            add('\f');
            break;
        case 'n':
            add('\n');
            break;
        case 'r':
            add('\r');
            break;
        case 't':
            add('\t');
            break;
        case 'v':
            add('\v');
            break;
        case 'x':
        {
            const int high = sb->sbumpc();
            // The second digit is read only if the first was there. After \x two digits are taken:
            // \x41 gives 4 * 16 + 1 = 65, the letter A.
            const int low = high == eof ? eof : sb->sbumpc();
            if (low == eof)
            {
                return fail();
            }
            count += 2;
            add(char(hex_as_nybble(char(high)) * 16 + hex_as_nybble(char(low))));
            break;
        }
        // Any other character after a backslash stands for itself, which covers both quotes and
        // the backslash.
        default:
            add(char(c));
            break;
        }
    }
}

// Reads what follows an s: a length in brackets, then that many bytes in quotes. The length ends
// the data, so the bytes need no escapes. For (5)"hello" the count is 2 + 2 + 5 + 1 = 10.
int64_t deserialize_string_raw(std::istream& istr, std::string& value, int64_t maxBytes)
{
    char buf[20] = {0};
    // Stops in front of the closing bracket and stores at most 18 characters, so buf keeps its
    // terminating null.
    istr.get(buf, 19, ')');
    int64_t count = istr.gcount();
    istr.get();
    const int quote = istr.get();
    count += 2;
    if (istr.fail() || buf[0] != '(' || (quote != '\'' && quote != '"'))
    {
        return -1;
    }
    // Base 0 also takes the C prefixes: (0x10) means 16 and (010) means 8.
    const long len = std::strtol(buf + 1, nullptr, 0);
    // A negative allowance means that no byte limit applies.
    if (len < 0 || (maxBytes >= 0 && len > maxBytes))
    {
        return -1;
    }
    const int64_t got = readBounded(istr, value, len);
    count += got;
    if (got < len)
    {
        return -1;
    }
    // Either kind of quote may close the data, whichever one opened it.
    const int close = istr.get();
    ++count;
    if (istr.fail() || (close != '\'' && close != '"'))
    {
        return -1;
    }
    return count;
}

// Starts at the second letter because the caller has taken the first. Each letter is looked at
// before it is taken, so one that does not match stays in the stream. After the T of "TRUE", three
// letters match and the result is 3.
int64_t deserialize_boolean(std::istream& istr, QDSD& data, const std::string& compare, bool value)
{
    std::streambuf* sb = istr.rdbuf();
    int64_t count = 0;
    for (size_t i = 1; i < compare.size(); ++i)
    {
        const int c = sb->sgetc();
        if (c == std::char_traits<char>::eof() || std::tolower(c) != compare[i])
        {
            if (c == std::char_traits<char>::eof())
            {
                istr.setstate(std::ios::eofbit);
            }
            data.clear();
            return -1;
        }
        sb->sbumpc();
        ++count;
    }
    data.assign(value);
    return count;
}

QDSDNotationFormatter::QDSDNotationFormatter(bool booleanWords, const std::string& realFormatText,
                                             e_formatter_options_type options)
    : QDSDFormatter(booleanWords, realFormatText, options)
{
}

QDSDNotationFormatter::~QDSDNotationFormatter() = default;

// Counts the value itself and everything inside it, but not the map keys: {'a':i1,'b':i2} gives 3.
int32_t QDSDNotationFormatter::format_impl(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options,
                                           uint32_t level) const
{
    const bool pretty = (options & FORMAT_PRETTY) != 0;
    // Without FORMAT_PRETTY the indent and the line end are empty, so the same writes below
    // produce compact text.
    const std::string indent = pretty ? std::string(size_t(level) * 4, ' ') : std::string();
    const char* lineEnd = pretty ? "\n" : "";
    int32_t count = 1;
    switch (sd.type())
    {
    case QDSD::TypeBoolean:
        // The parser reads 1 and 0 as well as the words, so the choice affects only how the text
        // looks.
        if (mBooleanWords || (ostr.flags() & std::ios::boolalpha))
        {
            ostr << (sd.asBoolean() ? NOTATION_TRUE_SERIAL : NOTATION_FALSE_SERIAL);
        }
        else
        {
            ostr << (sd.asBoolean() ? 1 : 0);
        }
        break;
    case QDSD::TypeInteger:
        ostr << 'i' << sd.asInteger();
        break;
    case QDSD::TypeReal:
        ostr << 'r';
        // Without a format text, the stream's own precision decides how many digits are kept. At
        // the default of 6, 1.2345678 is written as 1.23457.
        if (!mRealFormatText.empty())
        {
            formatReal(sd.asReal(), ostr);
        }
        else
        {
            ostr << sd.asReal();
        }
        break;
    case QDSD::TypeString:
        ostr.put('\'');
        writeNotationEscaped(ostr, sd.asStringRef());
        ostr.put('\'');
        break;
    case QDSD::TypeUUID:
    {
        char text[37];
        text[0] = 'u';
        uuidText(sd.asUUID(), text + 1);
        // Written by length, since uuidText() adds no terminating null: the u and 36 characters.
        ostr.write(text, 37);
        break;
    }
    case QDSD::TypeDate:
        ostr << "d\"" << sd.asDate() << '"';
        break;
    case QDSD::TypeURI:
        ostr << "l\"";
        writeNotationEscaped(ostr, sd.asURI().asString(), '"');
        ostr.put('"');
        break;
    case QDSD::TypeBinary:
    {
        const QDSD::Binary& bytes = sd.asBinary();
        // Hex takes two characters per byte but stays printable. The other branch writes the bytes
        // as they are and puts their number in front, so that a quote among them does not end the
        // data.
        if (options & FORMAT_HEX_BINARY)
        {
            static const char hex[] = "0123456789ABCDEF";
            ostr << "b16\"";
            std::string text;
            text.reserve(bytes.size() * 2);
            for (uint8_t b : bytes)
            {
                text += hex[b >> 4];
                text += hex[b & 0xf];
            }
            ostr.write(text.data(), std::streamsize(text.size()));
            ostr.put('"');
        }
        else
        {
            ostr << "b(" << bytes.size() << ")\"";
            if (!bytes.empty())
            {
                ostr.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
            ostr.put('"');
        }
        break;
    }
    case QDSD::TypeMap:
    {
        // Only a nested map starts on a new line; at the top there is nothing to break away from.
        if (level > 0)
        {
            ostr << lineEnd << indent;
        }
        ostr.put('{');
        const std::string memberIndent = pretty ? indent + "    " : std::string();
        bool first = true;
        for (auto it = sd.beginMap(), end = sd.endMap(); it != end; ++it)
        {
            if (!first)
            {
                ostr.put(',');
            }
            first = false;
            ostr << lineEnd << memberIndent;
            ostr.put('\'');
            writeNotationEscaped(ostr, it->first);
            ostr.write("':", 2);
            // Members go two levels deeper, one for the key's line and one for the value below it.
            // In a map at level 0 the keys are indented by 4 spaces and the braces of a map inside
            // it by 8.
            count += format_impl(it->second, ostr, options, level + 2);
        }
        ostr << lineEnd << indent;
        ostr.put('}');
        break;
    }
    case QDSD::TypeArray:
    {
        ostr << lineEnd << indent;
        ostr.put('[');
        bool first = true;
        for (auto it = sd.beginArray(), end = sd.endArray(); it != end; ++it)
        {
            if (!first)
            {
                ostr.put(',');
            }
            first = false;
            count += format_impl(*it, ostr, options, level + 1);
        }
        ostr.put(']');
        break;
    }
    // An undefined value is written as a mark of its own, which the parser turns back into an
    // undefined value.
    default:
        ostr.put('!');
        break;
    }
    return count;
}

QDSDNotationParser::QDSDNotationParser() = default;

QDSDNotationParser::~QDSDNotationParser() = default;

// Reads one value, with white space allowed in front of it. Returns the number of values read, 0
// if the input ends before one starts, or PARSE_FAILED.
int32_t QDSDNotationParser::doParse(std::istream& istr, QDSD& data, int32_t maxDepth) const
{
    // The first character is only looked at, so that each case below can take it or leave it to a
    // helper.
    int c = peekByte(istr);
    // Each container passes on one less than it got. With a limit of 1, "[]" is read, but "[i1]"
    // asks for its element at depth 0 and fails.
    if (maxDepth == 0)
    {
        return PARSE_FAILED;
    }
    while (isNotationSpace(c))
    {
        takeByte(istr);
        account(1);
        c = peekByte(istr);
    }
    if (!istr.good())
    {
        return 0;
    }

    int32_t result = 1;
    bool ok = true;
    const char* failedWhat = nullptr;
    switch (c)
    {
    case '!':
        takeByte(istr);
        account(1);
        data.clear();
        break;
    case '0':
    case '1':
        takeByte(istr);
        account(1);
        data.assign(c == '1');
        break;
    case 'f':
    case 'F':
    case 't':
    case 'T':
    {
        takeByte(istr);
        account(1);
        const bool value = (c == 't' || c == 'T');
        const int next = peekByte(istr);
        // A single letter is a complete boolean. Only another letter right after it means that the
        // word is spelt out, so "t," is true and "tx" fails.
        if (next != std::char_traits<char>::eof() && std::isalpha(next))
        {
            const int64_t taken =
                deserialize_boolean(istr, data, value ? NOTATION_TRUE_SERIAL : NOTATION_FALSE_SERIAL, value);
            if (taken < 0)
            {
                ok = false;
            }
            else
            {
                account(taken);
            }
        }
        else
        {
            data.assign(value);
        }
        break;
    }
    case 'i':
    {
        takeByte(istr);
        account(1);
        int32_t value = 0;
        // A number too large for 32 bits sets the fail bit, and the check after the switch then
        // rejects the value.
        istr >> value;
        data.assign(int(value));
        failedWhat = "integer.";
        break;
    }
    case 'r':
    {
        takeByte(istr);
        account(1);
        double value = 0.0;
        readNotationReal(istr, value);
        data.assign(value);
        failedWhat = "real.";
        break;
    }
    case 'u':
    {
        takeByte(istr);
        account(1);
        QDUUID id;
        readUUID(istr, id);
        data.assign(id);
        failedWhat = "uuid.";
        break;
    }
    case '\'':
    case '"':
    case 's':
        // parseString() takes the opening character itself, as parseBinary() does with its b, so
        // nothing is taken here.
        ok = parseString(istr, data);
        failedWhat = "string.";
        break;
    case 'l':
    case 'd':
    {
        takeByte(istr);
        // The character after the letter serves as the delimiter, whatever it is; the formatter
        // uses a double quote.
        const int delim = takeByte(istr);
        account(2);
        std::string text;
        // If the input ended after the letter, delim holds no character, and good() keeps it from
        // being used as one.
        const int64_t taken = istr.good() ? deserialize_string_delim(istr, text, char(delim)) : -1;
        if (taken < 0)
        {
            ok = false;
        }
        else
        {
            account(taken);
            if (c == 'l')
            {
                data.assign(QDURI(text));
            }
            else
            {
                data.assign(QDDate(text));
            }
        }
        failedWhat = (c == 'l') ? "link." : "date.";
        break;
    }
    case 'b':
        ok = parseBinary(istr, data);
        failedWhat = "data.";
        break;
    case '{':
    case '[':
    {
        const int32_t children =
            (c == '{') ? parseMap(istr, data, maxDepth - 1) : parseArray(istr, data, maxDepth - 1);
        if (children == PARSE_FAILED || data.isUndefined())
        {
            ok = false;
        }
        else
        {
            // Adds one for the container itself.
            result = children + 1;
        }
        failedWhat = (c == '{') ? "map." : "array.";
        break;
    }
    default:
        QD_LOG_INFO() << "Unrecognized character while parsing: int(" << int(static_cast<signed char>(c)) << ")";
        ok = false;
        break;
    }

    // The integer, real and uuid cases check nothing themselves and depend on this test to catch
    // input that could not be read.
    if (failedWhat && streamFailed(istr))
    {
        QD_LOG_INFO() << "STREAM FAILURE reading " << failedWhat;
        ok = false;
    }
    if (!ok)
    {
        // The caller gets an undefined value on failure, not a half-read one.
        data.clear();
        return PARSE_FAILED;
    }
    return result;
}

// Works in two states. Without a key, bytes are passed over until a quote or an s opens one; with
// a key, colons and white space are passed over until the value starts. c holds the byte last
// taken, which is already charged to the allowance. The result leaves out the map itself, which
// doParse() adds.
int32_t QDSDNotationParser::parseMap(std::istream& istr, QDSD& map, int32_t maxDepth) const
{
    map = QDSD::emptyMap();
    takeByte(istr);
    int c = takeByte(istr);
    account(2);
    int32_t count = 0;
    bool haveKey = false;
    std::string key;
    while (c != '}')
    {
        // Ends the loop when the input stops before the closing brace; c would never become one.
        if (!istr.good())
        {
            map.clear();
            return PARSE_FAILED;
        }
        if (!haveKey)
        {
            if (c == '\'' || c == '"' || c == 's')
            {
                const int64_t taken = (c == 's') ? deserialize_string_raw(istr, key, allowance())
                                                 : deserialize_string_delim(istr, key, char(c));
                if (taken < 0)
                {
                    map.clear();
                    return PARSE_FAILED;
                }
                account(taken);
                haveKey = true;
            }
            c = takeByte(istr);
            account(1);
            continue;
        }
        if (c == ':' || isNotationSpace(c))
        {
            c = takeByte(istr);
            account(1);
            continue;
        }
        // The byte was taken in order to test it, but doParse() must see it as the start of the
        // value, so it goes back to the stream and to the allowance.
        istr.unget();
        account(-1);
        QDSD child;
        const int32_t childCount = doParse(istr, child, maxDepth);
        // Here 0 is a failure as well: a key without its value makes the map malformed.
        if (childCount <= 0)
        {
            map.clear();
            return PARSE_FAILED;
        }
        map.insert(key, child);
        count += childCount;
        haveKey = false;
        c = takeByte(istr);
        account(1);
    }
    return count;
}

int32_t QDSDNotationParser::parseArray(std::istream& istr, QDSD& array, int32_t maxDepth) const
{
    array = QDSD::emptyArray();
    takeByte(istr);
    int c = takeByte(istr);
    account(2);
    int32_t count = 0;
    while (c != ']')
    {
        if (!istr.good())
        {
            array.clear();
            return PARSE_FAILED;
        }
        // Commas are passed over like white space, so "[i1 i2]" and "[i1,,i2]" both give two
        // elements.
        if (c == ',' || isNotationSpace(c))
        {
            c = takeByte(istr);
            account(1);
            continue;
        }
        // As in parseMap(), the first byte of the element goes back so that doParse() can read it.
        istr.unget();
        account(-1);
        QDSD child;
        const int32_t childCount = doParse(istr, child, maxDepth);
        // A result of 0 needs no test of its own: the stream is no longer good then, so the next
        // pass of the loop fails.
        if (childCount == PARSE_FAILED)
        {
            array.clear();
            return PARSE_FAILED;
        }
        array.append(child);
        count += childCount;
        c = takeByte(istr);
        account(1);
    }
    return count;
}

// The first byte selects the reader: a quote leads to escaped text that ends at the same quote, an
// s to text with a length in front.
bool QDSDNotationParser::parseString(std::istream& istr, QDSD& data) const
{
    const int64_t remembered = allowance();
    const int c = takeByte(istr);
    if (istr.fail())
    {
        return false;
    }
    std::string text;
    int64_t taken = -1;
    if (c == '\'' || c == '"')
    {
        taken = deserialize_string_delim(istr, text, char(c));
    }
    else if (c == 's')
    {
        taken = deserialize_string_raw(istr, text, remembered);
    }
    if (taken < 0)
    {
        return false;
    }
    // The extra 1 is the opening quote or s, which the two readers do not count.
    account(taken + 1);
    data.assign(text);
    return true;
}

bool QDSDNotationParser::parseBinary(std::istream& istr, QDSD& data) const
{
    char header[256] = {0};
    // Everything up to the first quote is the header, which tells the coding: b(3), b64 or b16.
    // The quote itself stays in the stream for the check below.
    istr.get(header, 255, '"');
    account(istr.gcount());
    if (istr.get() != '"')
    {
        return false;
    }
    account(1);

    QDSD::Binary bytes;
    if (std::strncmp(header, "b(", 2) == 0)
    {
        const long len = std::strtol(header + 2, nullptr, 0);
        // The length comes from the input, so it is held against the allowance before a byte is
        // read.
        if (len < 0 || !fitsAllowance(len))
        {
            return false;
        }
        const int64_t got = readBounded(istr, bytes, len);
        // The extra 1 is the closing quote that is taken next.
        account(got + 1);
        istr.get();
        if (got < len)
        {
            return false;
        }
    }
    else if (std::strncmp(header, "b64", 3) == 0)
    {
        std::string text;
        std::getline(istr, text, '"');
        // getline() removes the quote it stops at without storing it, so one is added to the
        // count.
        account(int64_t(text.size()) + 1);
        if (istr.fail())
        {
            return false;
        }
        bytes = qdsd_decode_base64(text.data(), text.size());
    }
    else if (std::strncmp(header, "b16", 3) == 0)
    {
        char piece[256];
        while (true)
        {
            const int c = istr.peek();
            if (c == std::char_traits<char>::eof())
            {
                return false;
            }
            if (c == '"')
            {
                istr.get();
                account(1);
                break;
            }
            // Stores at most 254 characters, an even number, so a pair of hex digits is not split
            // between two full pieces.
            istr.get(piece, 255, '"');
            const std::streamsize n = istr.gcount();
            account(n);
            for (std::streamsize i = 0; i < n; i += 2)
            {
                const uint8_t high = hex_as_nybble(piece[i]);
                // A last digit without a partner is the high half of its byte: "abc" gives 0xab
                // and 0xc0.
                const uint8_t low = (i + 1 < n) ? hex_as_nybble(piece[i + 1]) : 0;
                bytes.push_back(uint8_t(high * 16 + low));
            }
            if (istr.bad())
            {
                return false;
            }
        }
    }
    else
    {
        return false;
    }
    data.assign(bytes);
    return true;
}

QDSDBinaryFormatter::QDSDBinaryFormatter(bool booleanWords, const std::string& realFormatText,
                                         e_formatter_options_type options)
    : QDSDFormatter(booleanWords, realFormatText, options)
{
}

QDSDBinaryFormatter::~QDSDBinaryFormatter() = default;

// Starts each value with a tag byte, followed by its bytes if the size is fixed, or else by a
// 32-bit length or member count. The options and the level do not change the output. The result
// counts values as the notation formatter does, without keys.
int32_t QDSDBinaryFormatter::format_impl(const QDSD& sd, std::ostream& ostr, e_formatter_options_type options,
                                         uint32_t level) const
{
    int32_t count = 1;
    // Room for the largest fixed record, the tag and the 16 bytes of a UUID.
    char buf[17];
    switch (sd.type())
    {
    case QDSD::TypeBoolean:
        ostr.put(sd.asBoolean() ? '1' : '0');
        break;
    case QDSD::TypeInteger:
        buf[0] = 'i';
        putBE32(buf + 1, uint32_t(sd.asInteger()));
        ostr.write(buf, 5);
        break;
    case QDSD::TypeReal:
        buf[0] = 'r';
        putBE64(buf + 1, doubleBits(sd.asReal()));
        ostr.write(buf, 9);
        break;
    case QDSD::TypeString:
    {
        const std::string& text = sd.asStringRef();
        writeLength(ostr, 's', text.size());
        ostr.write(text.data(), std::streamsize(text.size()));
        break;
    }
    case QDSD::TypeUUID:
    {
        const QDUUID id = sd.asUUID();
        buf[0] = 'u';
        std::memcpy(buf + 1, id.mData, QDUUID::UUID_BYTES);
        ostr.write(buf, 17);
        break;
    }
    case QDSD::TypeDate:
        buf[0] = 'd';
        putLE64(buf + 1, doubleBits(sd.asDate().secondsSinceEpoch()));
        ostr.write(buf, 9);
        break;
    case QDSD::TypeURI:
    {
        const std::string text = sd.asURI().asString();
        writeLength(ostr, 'l', text.size());
        ostr.write(text.data(), std::streamsize(text.size()));
        break;
    }
    case QDSD::TypeBinary:
    {
        const QDSD::Binary& bytes = sd.asBinary();
        writeLength(ostr, 'b', bytes.size());
        if (!bytes.empty())
        {
            ostr.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        break;
    }
    case QDSD::TypeMap:
        // The number of members comes first, then a k record and a value for each of them. The
        // closing brace is redundant, but parseMap() requires it and so notices a wrong count.
        writeLength(ostr, '{', sd.size());
        for (auto it = sd.beginMap(), end = sd.endMap(); it != end; ++it)
        {
            writeLength(ostr, 'k', it->first.size());
            ostr.write(it->first.data(), std::streamsize(it->first.size()));
            count += format_impl(it->second, ostr, options, level + 1);
        }
        ostr.put('}');
        break;
    case QDSD::TypeArray:
        writeLength(ostr, '[', sd.size());
        for (auto it = sd.beginArray(), end = sd.endArray(); it != end; ++it)
        {
            count += format_impl(*it, ostr, options, level + 1);
        }
        ostr.put(']');
        break;
    default:
        ostr.put('!');
        break;
    }
    return count;
}

QDSDBinaryParser::QDSDBinaryParser() = default;

QDSDBinaryParser::~QDSDBinaryParser() = default;

// Takes the tag byte at once, since this form allows no white space between values. The result has
// the same meaning as in the notation parser: a count, 0 at the end of input, or PARSE_FAILED.
int32_t QDSDBinaryParser::doParse(std::istream& istr, QDSD& data, int32_t maxDepth) const
{
    const int c = takeByte(istr);
    account(1);
    if (!istr.good())
    {
        return 0;
    }
    if (maxDepth == 0)
    {
        return PARSE_FAILED;
    }

    int32_t result = 1;
    bool ok = true;
    char buf[16];
    switch (c)
    {
    case '!':
        data.clear();
        break;
    case '0':
    case '1':
        data.assign(c == '1');
        break;
    case 'i':
    {
        // Cleared because a short read fills only part of the buffer, and all 4 bytes are decoded
        // either way.
        std::memset(buf, 0, 4);
        account(readBytes(istr, buf, 4));
        data.assign(int(int32_t(getBE32(buf))));
        if (streamFailed(istr))
        {
            QD_LOG_INFO() << "STREAM FAILURE reading binary integer.";
        }
        break;
    }
    case 'r':
    {
        std::memset(buf, 0, 8);
        account(readBytes(istr, buf, 8));
        data.assign(bitsDouble(getBE64(buf)));
        if (streamFailed(istr))
        {
            QD_LOG_INFO() << "STREAM FAILURE reading binary real.";
        }
        break;
    }
    case 'u':
    {
        QDUUID id;
        account(readBytes(istr, reinterpret_cast<char*>(id.mData), QDUUID::UUID_BYTES));
        data.assign(id);
        if (streamFailed(istr))
        {
            QD_LOG_INFO() << "STREAM FAILURE reading binary uuid.";
        }
        break;
    }
    case 'd':
    {
        std::memset(buf, 0, 8);
        account(readBytes(istr, buf, 8));
        if (streamFailed(istr))
        {
            QD_LOG_INFO() << "STREAM FAILURE reading binary date.";
            ok = false;
        }
        else
        {
            QDDate date;
            date.secondsSinceEpoch(bitsDouble(getLE64(buf)));
            data.assign(date);
        }
        break;
    }
    case 's':
    case 'l':
    {
        std::string text;
        // Strings and links share one layout, a length and the bytes; only the type made from the
        // text differs.
        if (!parseString(istr, text))
        {
            ok = false;
        }
        else if (streamFailed(istr))
        {
            QD_LOG_INFO() << (c == 's' ? "STREAM FAILURE reading binary string."
                                       : "STREAM FAILURE reading binary link.");
            ok = false;
        }
        else if (c == 's')
        {
            data.assign(text);
        }
        else
        {
            data.assign(QDURI(text));
        }
        break;
    }
    case '\'':
    case '"':
    {
        std::string text;
        // Quoted text as in the notation form is accepted too. The tag byte just taken is the
        // opening quote, so it also says what ends the text.
        const int64_t taken = deserialize_string_delim(istr, text, char(c));
        if (streamFailed(istr))
        {
            QD_LOG_INFO() << "STREAM FAILURE reading binary (notation-style) string.";
            ok = false;
        }
        else if (taken < 0)
        {
            ok = false;
        }
        else
        {
            account(taken);
            data.assign(text);
        }
        break;
    }
    case 'b':
    {
        std::memset(buf, 0, 4);
        account(readBytes(istr, buf, 4));
        const int32_t size = int32_t(getBE32(buf));
        QDSD::Binary bytes;
        if (!fitsAllowance(size))
        {
            ok = false;
            break;
        }
        if (size > 0)
        {
            account(readBounded(istr, bytes, size));
        }
        if (streamFailed(istr))
        {
            QD_LOG_INFO() << "STREAM FAILURE reading binary.";
            ok = false;
        }
        else
        {
            data.assign(bytes);
        }
        break;
    }
    case '{':
    case '[':
    {
        const int32_t children =
            (c == '{') ? parseMap(istr, data, maxDepth - 1) : parseArray(istr, data, maxDepth - 1);
        if (children == PARSE_FAILED || data.isUndefined())
        {
            ok = false;
        }
        else if (streamFailed(istr))
        {
            QD_LOG_INFO() << (c == '{' ? "STREAM FAILURE reading binary map."
                                       : "STREAM FAILURE reading binary array.");
            ok = false;
        }
        else
        {
            // Adds one for the container itself, as the formatter does when counting.
            result = children + 1;
        }
        break;
    }
    default:
        QD_LOG_INFO() << "Unrecognized character while parsing: int(" << int(static_cast<signed char>(c)) << ")";
        ok = false;
        break;
    }
    if (!ok)
    {
        data.clear();
        return PARSE_FAILED;
    }
    return result;
}

// Reads a length and that many bytes, for strings, links and map keys alike. It returns false only
// for a length it refuses; input that ends too soon shows in the stream state, which stops the
// callers.
bool QDSDBinaryParser::parseString(std::istream& istr, std::string& value) const
{
    char buf[4] = {0};
    account(readBytes(istr, buf, 4));
    const int32_t size = int32_t(getBE32(buf));
    // A length of 2^31 or more turns negative in the signed type and is refused before anything is
    // read.
    if (size < 0 || !fitsAllowance(size))
    {
        return false;
    }
    value.clear();
    if (size > 0)
    {
        account(readBounded(istr, value, size));
    }
    return true;
}

int32_t QDSDBinaryParser::parseMap(std::istream& istr, QDSD& map, int32_t maxDepth) const
{
    map = QDSD::emptyMap();
    char buf[4] = {0};
    // The extra 1 is for the byte taken into c just below.
    account(readBytes(istr, buf, 4) + 1);
    const int32_t size = int32_t(getBE32(buf));
    int c = takeByte(istr);
    int32_t members = 0;
    int32_t count = 0;
    std::string key;
    while (true)
    {
        if (members >= size || c == '}')
        {
            // Success needs both the announced number of members and the closing brace right after
            // them. With a count of 2, a brace after one member fails, and so does a third member.
            if (members >= size && c == '}')
            {
                return count;
            }
            break;
        }
        if (!istr.good())
        {
            break;
        }
        // The formatter writes keys in this way, as a k with a length and bytes.
        if (c == 'k')
        {
            if (!parseString(istr, key))
            {
                break;
            }
        }
        else if (c == '\'' || c == '"')
        {
            const int64_t taken = deserialize_string_delim(istr, key, char(c));
            if (taken < 0)
            {
                break;
            }
            account(taken);
        }
        else
        {
            // Any other byte stands for an empty key; the value follows it.
            key.clear();
        }
        QDSD child;
        const int32_t childCount = doParse(istr, child, maxDepth);
        // Here 0, the end of the input, is a failure too. Each break in this loop leads to the
        // common exit below, which clears the map.
        if (childCount < 1)
        {
            break;
        }
        map.insert(key, child);
        account(1);
        c = takeByte(istr);
        ++members;
        count += childCount;
    }
    map.clear();
    return PARSE_FAILED;
}

int32_t QDSDBinaryParser::parseArray(std::istream& istr, QDSD& array, int32_t maxDepth) const
{
    array = QDSD::emptyArray();
    char buf[4] = {0};
    account(readBytes(istr, buf, 4));
    const int32_t size = int32_t(getBE32(buf));
    // Only looked at, because doParse() has to take the tag byte of the element itself. A map can
    // take its byte, as that one belongs to the key.
    int c = peekByte(istr);
    int32_t elements = 0;
    int32_t count = 0;
    if (size > 0 && c != ']')
    {
        while (true)
        {
            if (!istr.good())
            {
                array.clear();
                return PARSE_FAILED;
            }
            QDSD child;
            const int32_t childCount = doParse(istr, child, maxDepth);
            if (childCount == PARSE_FAILED)
            {
                array.clear();
                return PARSE_FAILED;
            }
            // When nothing was read the input has ended, so nothing is appended, and the test at
            // the top of the loop then fails the array.
            if (childCount > 0)
            {
                array.append(child);
                ++elements;
                count += childCount;
            }
            c = peekByte(istr);
            if (elements >= size || c == ']')
            {
                break;
            }
        }
    }
    c = takeByte(istr);
    account(1);
    // The bracket must follow the last announced element, and a bracket that comes early leaves
    // elements below size. With a count of 0 the loop is skipped, and the bracket has to come at
    // once.
    if (c != ']' || (size > 0 && elements != size))
    {
        array.clear();
        return PARSE_FAILED;
    }
    return count;
}

// Writes a header line that names the form, then the value, so that deserialize() can choose the
// parser. An unknown form writes nothing at all.
void QDSDSerialize::serialize(const QDSD& sd, std::ostream& ostr, EQDSD_Serialize form,
                              QDSDFormatter::e_formatter_options_type options)
{
    std::unique_ptr<QDSDFormatter> formatter;
    switch (form)
    {
    case FORM_BINARY:
        ostr << "<? " << QDSD_BINARY_HEADER << " ?>\n";
        formatter.reset(new QDSDBinaryFormatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY));
        break;
    case FORM_XML:
        ostr << "<? " << QDSD_XML_HEADER << " ?>\n";
        formatter.reset(new QDSDXMLFormatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY));
        break;
    case FORM_NOTATION:
        ostr << "<? " << QDSD_NOTATION_HEADER << " ?>\n";
        formatter.reset(new QDSDNotationFormatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY));
        break;
    default:
        QD_LOG_WARN() << "serialize request for unknown EQDSD_Serialize";
        return;
    }
    // The options passed here are the ones that apply; those given to the constructors above serve
    // only calls to format() without options.
    formatter->format(sd, ostr, options);
}

// Picks the parser by the first line. A result of true says that the form was recognised; how the
// parse itself went shows in sd.
bool QDSDSerialize::deserialize(QDSD& sd, std::istream& istr, int64_t maxBytes)
{
    char header[21] = {0};
    // Stores at most 19 characters and leaves the line end in the stream. The longest header that
    // serialize() writes, "<? qdsd/notation ?>", has exactly 19.
    istr.get(header, 20, '\n');
    const std::streamsize taken = istr.gcount();
    const bool failed = istr.fail();
    if (failed)
    {
        // get() fails when it stores nothing, as on an empty first line. No parser is chosen in
        // that case, and the result is false.
        istr.clear();
    }

    if (strncasecmp(header, LEGACY_NON_HEADER, 6) == 0)
    {
        QDSDXMLParser parser(true);
        // The characters taken as a possible header are the start of the document here, so the
        // parser gets them before the rest of the stream.
        parser.parsePart(header, int(taken));
        QDSDParser& base = parser;
        base.mLimitBytes = false;
        base.mLineMode = true;
        base.doParse(istr, sd, QDSDParser::effectiveDepth(-1));
        return true;
    }

    std::unique_ptr<QDSDParser> parser;
    if (!failed)
    {
        const size_t lineLength = std::strcspn(header, "\r\n");
        const std::string line(header, lineLength);
        // The name starts after the leading spaces, angle bracket and question mark and ends at
        // the next space or question mark: "<? QDSD/XML ?>" gives "QDSD/XML".
        const size_t nameStart = line.find_first_not_of(" <?");
        const size_t nameEnd = nameStart == std::string::npos ? std::string::npos : line.find_first_of(" ?", nameStart);
        if (nameEnd != std::string::npos)
        {
            const std::string name = line.substr(nameStart, nameEnd - nameStart);
            // Passes over the line end left behind by get(). The binary parser skips no white
            // space and would otherwise take the line end for a tag.
            istr >> std::ws;
            if (name == QDSD_BINARY_HEADER)
            {
                parser.reset(new QDSDBinaryParser());
            }
            else if (name == QDSD_XML_HEADER)
            {
                parser.reset(new QDSDXMLParser(true));
            }
            else if (name == QDSD_NOTATION_HEADER)
            {
                parser.reset(new QDSDNotationParser());
            }
            else
            {
                QD_LOG_WARN() << "deserialize request for unknown EQDSD_Serialize";
            }
        }
    }

    if (!parser)
    {
        QD_LOG_WARN() << "deserialize QDSD parse failure";
        return false;
    }
    // Set only now, after the header has been read, so the header does not count against maxBytes.
    parser->mLimitBytes = (maxBytes != NO_BYTE_LIMIT);
    parser->mBytesLeft = maxBytes;
    parser->doParse(istr, sd, QDSDParser::effectiveDepth(-1));
    return true;
}

// Writes the value alone, without the header line that serialize() puts in front, as the other
// functions of this kind below do too.
int32_t QDSDSerialize::toXML(const QDSD& sd, std::ostream& ostr)
{
    QDSDXMLFormatter formatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY);
    return formatter.format(sd, ostr, QDSDFormatter::FORMAT_PLAIN);
}

int32_t QDSDSerialize::toPrettyXML(const QDSD& sd, std::ostream& ostr)
{
    QDSDXMLFormatter formatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY);
    return formatter.format(sd, ostr, QDSDFormatter::FORMAT_PRETTY);
}

int32_t QDSDSerialize::toBinary(const QDSD& sd, std::ostream& ostr)
{
    QDSDBinaryFormatter formatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY);
    return formatter.format(sd, ostr, QDSDFormatter::FORMAT_PLAIN);
}

// Without a header, the text has to be read with fromNotation(), since deserialize() would not
// recognise the form.
int32_t QDSDSerialize::toNotation(const QDSD& sd, std::ostream& ostr)
{
    QDSDNotationFormatter formatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY);
    return formatter.format(sd, ostr, QDSDFormatter::FORMAT_PLAIN);
}

int32_t QDSDSerialize::toPrettyNotation(const QDSD& sd, std::ostream& ostr)
{
    QDSDNotationFormatter formatter(false, std::string(), QDSDFormatter::FORMAT_HEX_BINARY);
    return formatter.format(sd, ostr, QDSDFormatter::FORMAT_PRETTY);
}

// Each call makes its own parser, so no allowance or mode carries over from one input to the next.
int32_t QDSDSerialize::fromBinary(QDSD& sd, std::istream& istr, int64_t maxBytes, int32_t maxDepth)
{
    QDSDBinaryParser parser;
    return parser.parse(istr, sd, maxBytes, maxDepth);
}

int32_t QDSDSerialize::fromNotation(QDSD& sd, std::istream& istr, int64_t maxBytes)
{
    QDSDNotationParser parser;
    return parser.parse(istr, sd, maxBytes, -1);
}

// Returns the value alone, so a failed parse looks the same as an undefined value that was read. A
// caller that must tell them apart needs the count from the other overload.
QDSD QDSDSerialize::fromNotation(std::istream& istr, int64_t maxBytes)
{
    QDSD sd;
    fromNotation(sd, istr, maxBytes);
    return sd;
}

// Goes through parse(), so mLineMode is not switched on here, whereas fromXMLDocument() switches
// it on through parseLines(). Neither limits the bytes.
int32_t QDSDSerialize::fromXMLEmbedded(QDSD& sd, std::istream& istr, bool logErrors)
{
    QDSDXMLParser parser(logErrors);
    return parser.parse(istr, sd, NO_BYTE_LIMIT, -1);
}

int32_t QDSDSerialize::fromXMLDocument(QDSD& sd, std::istream& istr, bool logErrors)
{
    QDSDXMLParser parser(logErrors);
    return parser.parseLines(istr, sd);
}

// Shows a value in the notation form, with binary data asked for as hex digits so that raw bytes
// stay out of logs and other text.
std::ostream& operator<<(std::ostream& ostr, const QDSD& sd)
{
    return ostr << QDSDOStreamer<QDSDNotationFormatter>(sd, QDSDFormatter::FORMAT_HEX_BINARY);
}
