/*
 * Implements trimming, comparison, parsing and tokenizing for char and wchar_t strings, conversion
 * between UTF-8, UTF-16 and wide text, and substitution of bracketed placeholders. UTF-8 and
 * UTF-16 are converted into each other by way of the wide form. format() walks a text with
 * getSubstitution(), looks keys up with simpleReplacement() and passes numbers and times on to
 * formatNumber() and formatDatetime(). Those two read shared static settings, so setLocale(),
 * setupDatetimeInfo() and the setters for names have to run before the formatting they are meant
 * to affect.
 */
#include "qdstring.h"

#include <cctype>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>

#include "qddate.h"
#include "qderror.h"
#include "qdformat.h"
#include "qdsd.h"

namespace
{
// Continuation bytes have the bit form 10xxxxxx: 0x82 & 0xC0 is 0x80, while the lead byte 0xE2
// gives 0xC0.
inline bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The cast matters here and in the case functions below: the C character functions are undefined
// for negative values other than EOF, and a signed char is negative for bytes above 127.
bool isSpaceChar(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isSpaceChar(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

char toUpperChar(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

wchar_t toUpperChar(wchar_t c)
{
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

char toLowerChar(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

wchar_t toLowerChar(wchar_t c)
{
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// Order follows the collation category of the current C locale. Both overloads work on C strings,
// so text after an embedded NUL is not compared.
int collate(const std::string& a, const std::string& b)
{
    return std::strcoll(a.c_str(), b.c_str());
}

int collate(const std::wstring& a, const std::wstring& b)
{
    return std::wcscoll(a.c_str(), b.c_str());
}

// Upper case and digits in the C-locale sense, independent of the locale.
template <class T>
bool isAsciiUpper(T c)
{
    return c >= 'A' && c <= 'Z';
}

template <class T>
bool isAsciiDigit(T c)
{
    return c >= '0' && c <= '9';
}

// Characters as signed values, so that bytes above 127 compare as negative.
int signedValue(char c)
{
    return static_cast<signed char>(c);
}

int signedValue(wchar_t c)
{
    return static_cast<int>(c);
}

template <class T>
bool containsChar(const std::basic_string<T>& set, T c)
{
    return set.find(c) != std::basic_string<T>::npos;
}
}

namespace QDStringUtilBaseImpl
{
// Cursor over the input of the quote-aware tokenizer. The plain cursor
// yields every character as written.
template <class T>
class InString
{
public:
    InString(const T* begin, const T* end) : mIter(begin), mEnd(end) {}
    virtual ~InString() = default;

    // peek(), escaped() and next() do not check for the end themselves, so done() must be false
    // before they are called.
    bool done() const { return mIter == mEnd; }
    // The character at the cursor, after escape handling.
    virtual T peek() const { return *mIter; }
    // Whether the character at the cursor is escaped (never a delimiter or quote).
    virtual bool escaped() const { return false; }
    virtual void next() { ++mIter; }

    // mark() and reset() let the tokenizer return to an opening quote that turns out to have no
    // partner.
    const T* mark() const { return mIter; }
    void reset(const T* mark) { mIter = mark; }

protected:
    const T* mIter;
    const T* mEnd;
};

// Cursor that drops an escape character and yields the character after it
// as an escaped, ordinary character. An escape at the very end is ordinary.
template <class T>
class InEscString : public InString<T>
{
public:
    InEscString(const T* begin, const T* end, const std::basic_string<T>& escapes)
        : InString<T>(begin, end), mEscapes(escapes)
    {
    }

    T peek() const override { return escaped() ? this->mIter[1] : *this->mIter; }

    // With backslash as the escape, a backslash followed by a comma is one ordinary comma: peek()
    // returns the second character and next() moves two places.
    bool escaped() const override
    {
        return containsChar(mEscapes, *this->mIter) && this->mIter + 1 != this->mEnd;
    }

    void next() override { this->mIter += escaped() ? 2 : 1; }

private:
    // Held by reference, so the escape set must outlive the cursor.
    const std::basic_string<T>& mEscapes;
};

// Each outer pass skips one dropped delimiter, emits one kept delimiter as its own token, or
// gathers a token up to the next delimiter. With comma dropped, = kept and " as quote, the input
// a="b,c",d gives the four tokens a, =, b,c and d.
template <class T>
void getTokens(InString<T>& in, std::vector<std::basic_string<T>>& tokens,
               const std::basic_string<T>& drop_delims, const std::basic_string<T>& keep_delims,
               const std::basic_string<T>& quotes)
{
    while (!in.done())
    {
        T c = in.peek();
        bool esc = in.escaped();
        if (!esc && containsChar(drop_delims, c))
        {
            in.next();
            continue;
        }
        tokens.emplace_back();
        // The reference stays valid because no token is added to the vector before the inner loop
        // ends.
        std::basic_string<T>& token = tokens.back();
        if (!esc && containsChar(keep_delims, c))
        {
            token.push_back(c);
            in.next();
            continue;
        }
        while (!in.done())
        {
            c = in.peek();
            esc = in.escaped();
            if (!esc && (containsChar(drop_delims, c) || containsChar(keep_delims, c)))
            {
                break;
            }
            if (esc || !containsChar(quotes, c))
            {
                token.push_back(c);
                in.next();
                continue;
            }
            const T quote = c;
            const T* opening = in.mark();
            in.next();
            // Gathered apart from the token, so an unclosed quote can be undone: the cursor goes
            // back to the opening quote, which is then added as an ordinary character, and the
            // text after it is split as usual.
            std::basic_string<T> quoted;
            bool closed = false;
            while (!in.done())
            {
                T q = in.peek();
                bool qesc = in.escaped();
                in.next();
                if (!qesc && q == quote)
                {
                    closed = true;
                    break;
                }
                quoted.push_back(q);
            }
            if (closed)
            {
                // Quoted text joins the token around it, so ab"c d"e becomes the single token abc
                // de. A pair of quotes with nothing between them still leaves an empty token.
                token += quoted;
            }
            else
            {
                in.reset(opening);
                token.push_back(quote);
                in.next();
            }
        }
    }
}
}

// There is one copy per character type. formatNumber() reads the char copy, so calling setLocale()
// on the wchar_t version does not change number formatting.
template <class T>
std::string QDStringUtilBase<T>::sLocale;

template <class T>
void QDStringUtilBase<T>::trim(string_type& s)
{
    size_type start = 0;
    while (start < s.size() && isSpaceChar(s[start]))
    {
        ++start;
    }
    s.erase(0, start);
    size_type end = s.size();
    while (end > 0 && isSpaceChar(s[end - 1]))
    {
        --end;
    }
    s.erase(end);
}

template <class T>
void QDStringUtilBase<T>::toUpper(string_type& s)
{
    for (T& c : s)
    {
        c = toUpperChar(c);
    }
}

// Each element is mapped on its own. In a char string that means single bytes, not UTF-8
// characters; utf8str_tolower() works on whole code points.
template <class T>
void QDStringUtilBase<T>::toLower(string_type& s)
{
    for (T& c : s)
    {
        c = toLowerChar(c);
    }
}

// Dictionary order: letters compare without regard to ASCII case, and runs of digits compare as
// numbers, so a2 comes before a10. Case decides only between strings that are otherwise equal. The
// result is negative, zero or positive, and its size carries no meaning.
template <class T>
int QDStringUtilBase<T>::compareDict(const string_type& astr, const string_type& bstr)
{
    const T* a = astr.c_str();
    const T* b = bstr.c_str();
    int bias = 0;
    int cnt = 0;
    T ca = *a++;
    T cb = *b++;
    while (ca && cb)
    {
        // Remembers the first position where only the case differs: -1 when a has the capital, +1
        // when b has it, and still 0 when both do. Once set it stays, so later letters are merely
        // lowered. Ab against aB gives -1, whatever follows in case.
        if (bias == 0)
        {
            if (isAsciiUpper(ca))
            {
                ca = static_cast<T>(ca + ('a' - 'A'));
                --bias;
            }
            if (isAsciiUpper(cb))
            {
                cb = static_cast<T>(cb + ('a' - 'A'));
                ++bias;
            }
        }
        else
        {
            if (isAsciiUpper(ca))
            {
                ca = static_cast<T>(ca + ('a' - 'A'));
            }
            if (isAsciiUpper(cb))
            {
                cb = static_cast<T>(cb + ('a' - 'A'));
            }
        }
        if (isAsciiDigit(ca))
        {
            // cnt is the number of digits left in two runs already found to be equally long.
            // Within them the first differing digit decides, so the lengths are not measured
            // again.
            if (cnt > 0)
            {
                --cnt;
                if (ca != cb)
                {
                    break;
                }
            }
            else
            {
                if (!isAsciiDigit(cb))
                {
                    break;
                }
                // a and b already point past the current digits, so ai and bi count the digits
                // that follow in each run.
                int ai = 0;
                while (isAsciiDigit(a[ai]))
                {
                    ++ai;
                }
                int bi = 0;
                while (isAsciiDigit(b[bi]))
                {
                    ++bi;
                }
                // The shorter run is the smaller number. Its character becomes 0, which is below
                // any digit: for a2 against a10 the result is 0 - 49 = -49.
                if (ai < bi)
                {
                    ca = 0;
                    break;
                }
                if (bi < ai)
                {
                    cb = 0;
                    break;
                }
                if (ca != cb)
                {
                    break;
                }
                cnt = ai;
            }
        }
        else if (ca != cb)
        {
            break;
        }
        ca = *a++;
        cb = *b++;
    }
    int va = signedValue(ca);
    int vb = signedValue(cb);
    // Equal values here mean that both strings ended together or matched up to the end, so the
    // recorded case difference breaks the tie: Abc against abc gives -1.
    if (va == vb)
    {
        va += bias;
    }
    return va - vb;
}

// Two empty strings give false, as a strict ordering for sorting requires.
template <class T>
bool QDStringUtilBase<T>::precedesDict(const string_type& a, const string_type& b)
{
    if (!a.empty() && !b.empty())
    {
        return compareDict(a, b) < 0;
    }
    return a.empty() && !b.empty();
}

// Both copies are upper-cased before collating, so the result follows the locale's order and not
// the byte values.
template <class T>
int QDStringUtilBase<T>::compareInsensitive(const string_type& a, const string_type& b)
{
    string_type ua(a);
    string_type ub(b);
    toUpper(ua);
    toUpper(ub);
    return collate(ua, ub);
}

// Null and empty count as equal and sort after any text: null against "a" gives 1, "a" against
// null gives -1. Two null pointers are caught by the identity test.
template <class T>
int QDStringUtilBase<T>::compareInsensitive(const T* a, const T* b)
{
    if (a == b)
    {
        return 0;
    }
    if (!a || !a[0])
    {
        return (b && b[0]) ? 1 : 0;
    }
    if (!b || !b[0])
    {
        return -1;
    }
    return compareInsensitive(string_type(a), string_type(b));
}

// Only the listed spellings count once surrounding white space is gone, so tRUE and yes are
// rejected. value is written on success only.
template <class T>
bool QDStringUtilBase<T>::convertToBOOL(const string_type& s, bool& value)
{
    if (s.empty())
    {
        return false;
    }
    string_type t(s);
    trim(t);
    static const char* const sTrue[] = {"1", "T", "t", "TRUE", "true", "True"};
    static const char* const sFalse[] = {"0", "F", "f", "FALSE", "false", "False"};
    auto matches = [&t](const char* word) {
        // Building the word from a pair of iterators widens its ASCII characters, so one table
        // serves both character types.
        return t == string_type(word, word + std::strlen(word));
    };
    for (const char* word : sTrue)
    {
        if (matches(word))
        {
            value = true;
            return true;
        }
    }
    for (const char* word : sFalse)
    {
        if (matches(word))
        {
            value = false;
            return true;
        }
    }
    return false;
}

namespace
{
// Reads into a local because a failed extraction also stores a value, and the caller's variable
// must survive a failure. Reading stops at the first character that does not fit: 3.7 read as an
// integer gives 3, while 3000000000 is out of range for a signed 32-bit value and fails.
template <class T, class V>
bool readNumber(const std::basic_string<T>& s, V& value)
{
    if (s.empty())
    {
        return false;
    }
    std::basic_string<T> t(s);
    QDStringUtilBase<T>::trim(t);
    std::basic_istringstream<T> in(t);
    V v{};
    in >> v;
    if (in.fail() || in.bad())
    {
        return false;
    }
    value = v;
    return true;
}
}

template <class T>
bool QDStringUtilBase<T>::convertToS32(const string_type& s, std::int32_t& value)
{
    return readNumber(s, value);
}

template <class T>
bool QDStringUtilBase<T>::convertToU32(const string_type& s, std::uint32_t& value)
{
    return readNumber(s, value);
}

template <class T>
bool QDStringUtilBase<T>::convertToF64(const string_type& s, double& value)
{
    return readNumber(s, value);
}

template <class T>
bool QDStringUtilBase<T>::convertToF32(const string_type& s, float& value)
{
    double d = 0.0;
    // Parsing as double lets the range be checked before narrowing: 1e39 is a valid double but
    // exceeds FLT_MAX, so it is refused. The negated form of the test also refuses NaN.
    if (!readNumber(s, d) || !(d >= -static_cast<double>(FLT_MAX) && d <= static_cast<double>(FLT_MAX)))
    {
        return false;
    }
    value = static_cast<float>(d);
    return true;
}

// Appends to tokens without clearing them, unlike the overload with quotes. Runs of delimiters
// produce no empty tokens, but a piece made only of white space is trimmed to an empty one: "a,,
// ,b" split at commas gives a, an empty token and b.
template <class T>
void QDStringUtilBase<T>::getTokens(const string_type& text, std::vector<string_type>& tokens,
                                    const string_type& delims)
{
    size_type start = text.find_first_not_of(delims);
    while (start != string_type::npos)
    {
        size_type end = text.find_first_of(delims, start);
        if (end == string_type::npos)
        {
            end = text.size();
        }
        string_type token = text.substr(start, end - start);
        trim(token);
        tokens.push_back(token);
        start = text.find_first_not_of(delims, end);
    }
}

template <class T>
void QDStringUtilBase<T>::getTokens(const string_type& text, std::vector<string_type>& tokens,
                                    const string_type& drop_delims, const string_type& keep_delims,
                                    const string_type& quotes, const string_type& escapes)
{
    // Cleared before text is read, so text must not be an element of this vector.
    tokens.clear();
    const T* begin = text.data();
    const T* end = begin + text.size();
    if (escapes.empty())
    {
        QDStringUtilBaseImpl::InString<T> in(begin, end);
        QDStringUtilBaseImpl::getTokens(in, tokens, drop_delims, keep_delims, quotes);
    }
    else
    {
        QDStringUtilBaseImpl::InEscString<T> in(begin, end, escapes);
        QDStringUtilBaseImpl::getTokens(in, tokens, drop_delims, keep_delims, quotes);
    }
}

// Text that already starts and ends with a double quote comes back unchanged. With triggers given,
// quoting happens only if one of them occurs; empty triggers mean it happens regardless. Inner
// quotes get the escape in front, so a"b with a backslash escape becomes "a\"b".
template <class T>
typename QDStringUtilBase<T>::string_type QDStringUtilBase<T>::quote(const string_type& text,
                                                                     const string_type& triggers,
                                                                     const string_type& escape)
{
    const T dq = static_cast<T>('"');
    if (text.size() >= 2 && text.front() == dq && text.back() == dq)
    {
        return text;
    }
    if (!triggers.empty() && text.find_first_of(triggers) == string_type::npos)
    {
        return text;
    }
    string_type result(1, dq);
    for (T c : text)
    {
        if (c == dq)
        {
            result += escape;
        }
        result.push_back(c);
    }
    result.push_back(dq);
    return result;
}

template <class T>
void QDStringUtilBase<T>::replaceString(string_type& s, const string_type& target,
                                        const string_type& replacement)
{
    // An empty target would match everywhere and never advance.
    if (target.empty())
    {
        return;
    }
    size_type pos = s.find(target);
    while (pos != string_type::npos)
    {
        s.replace(pos, target.size(), replacement);
        // Resumes after the inserted text, so a replacement that contains the target is not
        // expanded again: replacing a with aa in "ba" gives "baa" and ends.
        pos = s.find(target, pos + replacement.size());
    }
}

// Each tab becomes the same number of spaces, whatever its column.
template <class T>
void QDStringUtilBase<T>::replaceTabsWithSpaces(string_type& s, size_type spaces_per_tab)
{
    string_type out;
    out.reserve(s.size());
    for (T c : s)
    {
        if (c == static_cast<T>('\t'))
        {
            out.append(spaces_per_tab, static_cast<T>(' '));
        }
        else
        {
            out.push_back(c);
        }
    }
    s.swap(out);
}

// Cuts the string at the first NUL. Since the test is on signed values, a char string also loses
// all bytes above 127, and with them any multi-byte UTF-8 characters; DEL (127) stays.
template <class T>
void QDStringUtilBase<T>::stripNonprintable(string_type& s)
{
    string_type out;
    for (T c : s)
    {
        if (c == 0)
        {
            break;
        }
        if (signedValue(c) >= 32)
        {
            out.push_back(c);
        }
    }
    s.swap(out);
}

template <class T>
void QDStringUtilBase<T>::setLocale(const std::string& name)
{
    sLocale = name;
}

template <class T>
std::string QDStringUtilBase<T>::getLocale()
{
    return sLocale;
}

// A variable that is set but empty returns the empty string; dflt is used only when it is not set
// at all.
template <>
std::string QDStringUtilBase<char>::getenv(const std::string& name, const std::string& dflt)
{
    std::optional<std::string> value = qdstring_getoptenv(name);
    return value ? *value : dflt;
}

// The template members are defined in a source file, so these lines emit them for both character
// types for other sources to link against. The char-only members further down are full
// specialisations and need no such line.
template class QDStringUtilBase<char>;
template class QDStringUtilBase<wchar_t>;

namespace QDStringFn
{
void replace_nonprintable_in_ascii(std::string& s, char replacement)
{
    for (char& c : s)
    {
        // The signed comparison also catches bytes above 127, which are negative here, so each
        // byte of a multi-byte UTF-8 character is replaced.
        if (static_cast<signed char>(c) < 32)
        {
            c = replacement;
        }
    }
}

void replace_ascii_controlchars(std::string& s, char replacement)
{
    for (char& c : s)
    {
        // Unsigned, unlike the function above, so bytes above 127 pass through and UTF-8 text
        // stays intact.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32)
        {
            c = replacement;
        }
    }
}
}

// Writes one to six bytes and returns their number, with no terminating NUL; the caller's buffer
// needs room for six. The lead byte carries the top bits and each later byte six more: 0x20AC
// gives 0xE2, 0x82, 0xAC.
int wchar_to_utf8chars(qdwchar in_char, char* outchars)
{
    const std::uint32_t cur = static_cast<std::uint32_t>(in_char);
    char* out = outchars;
    auto put = [&out](std::uint32_t byte) { *out++ = static_cast<char>(byte & 0xFF); };
    if (cur < 0x80)
    {
        put(cur);
    }
    else if (cur < 0x800)
    {
        put(0xC0 | (cur >> 6));
        put(0x80 | (cur & 0x3F));
    }
    else if (cur < 0x10000)
    {
        put(0xE0 | (cur >> 12));
        put(0x80 | ((cur >> 6) & 0x3F));
        put(0x80 | (cur & 0x3F));
    }
    else if (cur < 0x200000)
    {
        put(0xF0 | (cur >> 18));
        put(0x80 | ((cur >> 12) & 0x3F));
        put(0x80 | ((cur >> 6) & 0x3F));
        put(0x80 | (cur & 0x3F));
    }
    else if (cur < 0x4000000)
    {
        put(0xF8 | (cur >> 24));
        put(0x80 | ((cur >> 18) & 0x3F));
        put(0x80 | ((cur >> 12) & 0x3F));
        put(0x80 | ((cur >> 6) & 0x3F));
        put(0x80 | (cur & 0x3F));
    }
    else if (cur < 0x80000000u)
    {
        put(0xFC | ((cur >> 30) & 3));
        put(0x80 | ((cur >> 24) & 0x3F));
        put(0x80 | ((cur >> 18) & 0x3F));
        put(0x80 | ((cur >> 12) & 0x3F));
        put(0x80 | ((cur >> 6) & 0x3F));
        put(0x80 | (cur & 0x3F));
    }
    else
    {
        QD_LOG_WARN() << "Invalid Unicode character " << cur << "!";
        put('?');
    }
    return static_cast<int>(out - outchars);
}

// The limits must match the branches of wchar_to_utf8chars(), or lengths computed here would
// differ from the bytes written there.
int wchar_utf8_length(qdwchar wc)
{
    if (wc < 0x80)
    {
        return 1;
    }
    if (wc < 0x800)
    {
        return 2;
    }
    if (wc < 0x10000)
    {
        return 3;
    }
    if (wc < 0x200000)
    {
        return 4;
    }
    if (wc < 0x4000000)
    {
        return 5;
    }
    return 6;
}

int wstring_utf8_length(const QDWString& wstr)
{
    int len = 0;
    for (qdwchar wc : wstr)
    {
        len += wchar_utf8_length(wc);
    }
    return len;
}

// Malformed input does not stop the conversion: a stray continuation byte, a cut-off sequence or
// an overlong one each becomes a question mark, and decoding goes on. Null input gives an empty
// string.
QDWString utf8str_to_wstring(const char* utf8str, std::size_t len)
{
    // Indexed by the number of continuation bytes: the smallest value that really needs that
    // length. The bytes 0xC0 0x80 decode to 0, which is below 0x80, and are therefore rejected as
    // overlong.
    static const std::uint32_t sMinimum[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    QDWString out;
    if (!utf8str)
    {
        return out;
    }
    out.reserve(len);
    std::size_t i = 0;
    while (i < len)
    {
        const unsigned char lead = static_cast<unsigned char>(utf8str[i]);
        if (lead < 0x80)
        {
            out.push_back(static_cast<qdwchar>(lead));
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t value = 0;
        // The count of leading one bits gives the sequence length, and the mask keeps the payload
        // bits: 0xE2 means two more bytes and starts with the value 2.
        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1;
            value = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2;
            value = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3;
            value = lead & 0x07;
        }
        else if ((lead & 0xFC) == 0xF8)
        {
            extra = 4;
            value = lead & 0x03;
        }
        else if ((lead & 0xFE) == 0xFC)
        {
            extra = 5;
            value = lead & 0x01;
        }
        else
        {
            out.push_back(L'?');
            ++i;
            continue;
        }
        ++i;
        int taken = 0;
        // Stops at the first byte that is not a continuation and leaves it unread. In 0xE2 0x82
        // 'A' the broken sequence yields one question mark and the A is still decoded.
        while (taken < extra && i < len && isUtf8Continuation(utf8str[i]))
        {
            value = (value << 6) | (static_cast<unsigned char>(utf8str[i]) & 0x3F);
            ++i;
            ++taken;
        }
        if (taken < extra || value < sMinimum[extra])
        {
            out.push_back(L'?');
        }
        else
        {
            out.push_back(static_cast<qdwchar>(value));
        }
    }
    return out;
}

QDWString utf8str_to_wstring(const std::string& utf8str)
{
    return utf8str_to_wstring(utf8str.data(), utf8str.size());
}

std::string wstring_to_utf8str(const qdwchar* wstr, std::size_t len)
{
    std::string out;
    if (!wstr)
    {
        return out;
    }
    out.reserve(len);
    // Large enough for the six bytes that wchar_to_utf8chars() writes at most.
    char buf[8];
    for (std::size_t i = 0; i < len; ++i)
    {
        int n = wchar_to_utf8chars(wstr[i], buf);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string wstring_to_utf8str(const QDWString& wstr)
{
    return wstring_to_utf8str(wstr.data(), wstr.size());
}

QDWString utf16str_to_wstring(const unsigned short* utf16str, std::size_t len)
{
    QDWString out;
    if (!utf16str)
    {
        return out;
    }
    out.reserve(len);
    std::size_t i = 0;
    while (i < len)
    {
        const std::uint32_t unit = utf16str[i];
        // A surrogate in the last position has no partner: keep it as it is.
        if ((unit & 0xF800) == 0xD800 && i + 1 < len)
        {
            const std::uint32_t second = utf16str[i + 1];
            // Joins a surrogate pair in one step. The constant combines both surrogate bases with
            // the 0x10000 offset: 0xD800 * 1024 + 0xDC00 - 0x10000. The pair 0xD83D, 0xDE00 gives
            // 0x1F600.
            out.push_back(static_cast<qdwchar>(unit * 1024 + second - 0x35FDC00));
            i += 2;
        }
        else
        {
            out.push_back(static_cast<qdwchar>(unit));
            ++i;
        }
    }
    return out;
}

QDWString utf16str_to_wstring(const qdutf16string& utf16str)
{
    return utf16str_to_wstring(utf16str.data(), utf16str.size());
}

qdutf16string wstring_to_utf16str(const qdwchar* wstr, std::size_t len)
{
    qdutf16string out;
    if (!wstr)
    {
        return out;
    }
    out.reserve(len);
    for (std::size_t i = 0; i < len; ++i)
    {
        const std::uint32_t cur = static_cast<std::uint32_t>(wstr[i]);
        if (cur < 0x10000)
        {
            out.push_back(static_cast<unsigned short>(cur));
        }
        else if (cur <= 0x10FFFF)
        {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset after the shift by
            // ten. For 0x1F600 the units are 0x7D + 0xD7C0 = 0xD83D and 0x200 | 0xDC00 = 0xDE00.
            out.push_back(static_cast<unsigned short>((cur >> 10) + 0xD7C0));
            out.push_back(static_cast<unsigned short>((cur & 0x3FF) | 0xDC00));
        }
        else
        {
            // Not representable in UTF-16.
            out.push_back(static_cast<unsigned short>('?'));
        }
    }
    return out;
}

qdutf16string wstring_to_utf16str(const QDWString& wstr)
{
    return wstring_to_utf16str(wstr.data(), wstr.size());
}

std::string utf16str_to_utf8str(const unsigned short* utf16str, std::size_t len)
{
    return wstring_to_utf8str(utf16str_to_wstring(utf16str, len));
}

std::string utf16str_to_utf8str(const qdutf16string& utf16str)
{
    return utf16str_to_utf8str(utf16str.data(), utf16str.size());
}

// The round trip through wide characters leaves well-formed text as it was and turns each
// malformed sequence into a question mark.
std::string rawstr_to_utf8(const std::string& raw)
{
    return wstring_to_utf8str(utf8str_to_wstring(raw));
}

// Returns how many wide characters from woffset fit into utf16_length units. For a, U+1F600, b and
// a length of 2, the a takes one unit and the next character needs two, so the result is 1 and
// unaligned is true. An offset outside the string gives 0.
int wstring_wstring_length_from_utf16_length(const QDWString& wstr, int woffset, int utf16_length,
                                             bool* unaligned)
{
    // Walk whole code points while they fit in the UTF-16 length; the length
    // is unaligned when it ends between the two units of a pair.
    bool split = false;
    const std::size_t size = wstr.size();
    if (woffset < 0 || static_cast<std::size_t>(woffset) >= size)
    {
        if (unaligned)
        {
            *unaligned = false;
        }
        return 0;
    }
    long long units_left = utf16_length;
    std::size_t i = static_cast<std::size_t>(woffset);
    while (i < size)
    {
        const int units = wstr[i] > 0xFFFF ? 2 : 1;
        if (units > units_left)
        {
            split = units_left > 0;
            break;
        }
        units_left -= units;
        ++i;
    }
    if (unaligned)
    {
        *unaligned = split;
    }
    return static_cast<int>(i - static_cast<std::size_t>(woffset));
}

// Trimming the wide form lets white space beyond ASCII be recognised as iswspace() defines it for
// the locale. Malformed bytes inside the text come back as question marks.
std::string utf8str_trim(const std::string& utf8str)
{
    QDWString w = utf8str_to_wstring(utf8str);
    QDWStringUtil::trim(w);
    return wstring_to_utf8str(w);
}

std::string utf8str_tolower(const std::string& utf8str)
{
    QDWString w = utf8str_to_wstring(utf8str);
    for (qdwchar& c : w)
    {
        c = static_cast<qdwchar>(std::towlower(static_cast<wint_t>(c)));
    }
    return wstring_to_utf8str(w);
}

// Returns at most max_bytes bytes without splitting a character. For "a" followed by the three
// bytes 0xE2 0x82 0xAC and a limit of 2, byte 2 is a continuation, so the cut moves back to 1 and
// only "a" remains.
std::string utf8str_truncate(const std::string& utf8str, int max_bytes)
{
    if (max_bytes <= 0)
    {
        return std::string();
    }
    const std::size_t max = static_cast<std::size_t>(max_bytes);
    if (utf8str.size() <= max)
    {
        return utf8str;
    }
    std::size_t cut = max;
    if (isUtf8Continuation(utf8str[cut]))
    {
        // Step back to the lead byte of the character that the limit splits.
        while (cut > 0 && isUtf8Continuation(utf8str[cut]))
        {
            --cut;
        }
    }
    return utf8str.substr(0, cut);
}

std::string utf8str_symbol_truncate(const std::string& utf8str, std::size_t symbol_count)
{
    if (symbol_count == 0)
    {
        return std::string();
    }
    // A character takes at least one byte, so a string with no more bytes than symbol_count cannot
    // hold too many characters.
    if (utf8str.size() <= symbol_count)
    {
        return utf8str;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8str.size(); ++i)
    {
        if (!isUtf8Continuation(utf8str[i]))
        {
            // Checked at the lead byte of the next character, so the last one kept retains all its
            // bytes: three 3-byte characters with a count of 2 are cut at byte 6.
            if (count == symbol_count)
            {
                return utf8str.substr(0, i);
            }
            ++count;
        }
    }
    return utf8str;
}

std::string utf8str_removeCRLF(const std::string& utf8str)
{
    std::string out;
    out.reserve(utf8str.size());
    for (char c : utf8str)
    {
        // Only carriage returns (13) are dropped. Line feeds stay, so CRLF line ends become plain
        // LF.
        if (c != 13)
        {
            out.push_back(c);
        }
    }
    return out;
}

// Tells a variable that is unset (nullopt) from one that is set to an empty value. The copy keeps
// the result independent of later changes to the environment.
std::optional<std::string> qdstring_getoptenv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
    {
        return std::nullopt;
    }
    return std::string(value);
}

// Keeps empty fields, so positions are preserved: "Mon::Wed" gives three entries, the middle one
// empty. Empty input gives one empty entry, not none.
void tokenizeStringToArray(const std::string& data, std::vector<std::string>& output)
{
    output.clear();
    std::size_t start = 0;
    std::size_t pos = data.find(':');
    while (pos != std::string::npos)
    {
        output.push_back(data.substr(start, pos - start));
        start = pos + 1;
        pos = data.find(':', start);
    }
    output.push_back(data.substr(start));
}

// Binary mode keeps line ends as they are in the file. str is left alone when the file cannot be
// opened; an empty file succeeds with an empty string.
bool _read_file_into_string(std::string& str, const std::string& filename)
{
    std::ifstream in(filename, std::ios::in | std::ios::binary);
    if (!in.is_open())
    {
        QD_LOG_INFO() << "Unable to open file " << filename;
        return false;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    str = contents.str();
    return true;
}

std::int64_t QDStringOps::sLocalTimeOffset = 0;
std::int64_t QDStringOps::sPacificTimeOffset = 0;
bool QDStringOps::sPacificDaylightTime = false;
std::map<std::string, std::string> QDStringOps::datetimeToCodes;
std::vector<std::string> QDStringOps::sWeekDayList;
std::vector<std::string> QDStringOps::sWeekDayShortList;
std::vector<std::string> QDStringOps::sMonthList;
std::vector<std::string> QDStringOps::sMonthShortList;
std::string QDStringOps::sDayFormat;
std::string QDStringOps::sAM;
std::string QDStringOps::sPM;

// Must run before formatDatetime(), which finds no token in the empty code table and returns
// false. The offsets are computed here once, so a later change to or from daylight time is not
// noticed until the next call.
void QDStringOps::setupDatetimeInfo(bool pacific_daylight_time)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc_fields{};
    std::tm local_fields{};
    gmtime_r(&now, &utc_fields);
    localtime_r(&now, &local_fields);
    const bool local_dst = local_fields.tm_isdst > 0;
    // gmtime_r() leaves the daylight flag at 0, so mktime() reads these fields as standard local
    // time. For a zone eight hours behind UTC the difference is 28800 seconds; during daylight
    // time the hour taken off below makes it 25200. The result is what must be subtracted from UTC
    // to get local time.
    const std::time_t from_utc = std::mktime(&utc_fields);
    const std::time_t from_local = std::mktime(&local_fields);
    sLocalTimeOffset = static_cast<std::int64_t>(from_utc) - static_cast<std::int64_t>(from_local);
    if (local_dst)
    {
        sLocalTimeOffset -= 3600;
    }

    sPacificDaylightTime = pacific_daylight_time;
    // Seven hours in daylight time and eight in standard time, in seconds, with the same sign
    // convention as sLocalTimeOffset.
    sPacificTimeOffset = pacific_daylight_time ? 25200 : 28800;

    datetimeToCodes["wkday"] = "%a";
    datetimeToCodes["weekday"] = "%A";
    datetimeToCodes["year4"] = "%Y";
    datetimeToCodes["year"] = "%Y";
    datetimeToCodes["year2"] = "%y";
    datetimeToCodes["mth"] = "%b";
    datetimeToCodes["month"] = "%B";
    datetimeToCodes["mthnum"] = "%m";
    datetimeToCodes["day"] = "%d";
    // formatDatetime() handles this code itself and prints the day without a leading zero.
    datetimeToCodes["sday"] = "%-d";
    datetimeToCodes["hour24"] = "%H";
    datetimeToCodes["hour"] = "%H";
    datetimeToCodes["hour12"] = "%I";
    datetimeToCodes["min"] = "%M";
    datetimeToCodes["ampm"] = "%p";
    datetimeToCodes["second"] = "%S";
    datetimeToCodes["timezone"] = "%Z";
}

// The list is used only if it has exactly seven entries. It starts with Sunday, because it is
// indexed by tm_wday.
void QDStringOps::setupWeekDaysNames(const std::string& data)
{
    tokenizeStringToArray(data, sWeekDayList);
}

void QDStringOps::setupWeekDaysShortNames(const std::string& data)
{
    tokenizeStringToArray(data, sWeekDayShortList);
}

// Used only with exactly twelve entries, January first, to match tm_mon.
void QDStringOps::setupMonthNames(const std::string& data)
{
    tokenizeStringToArray(data, sMonthList);
}

void QDStringOps::setupMonthShortNames(const std::string& data)
{
    tokenizeStringToArray(data, sMonthShortList);
}

void QDStringOps::setupDayFormat(const std::string& data)
{
    sDayFormat = data;
}

// The unit is chosen by magnitude and the sign is kept: 1234567 gives 1.23M and -1500 gives
// -1.50K. Rounding comes after that choice, so 999999 prints as 1000.00K.
std::string QDStringOps::getReadableNumber(double num)
{
    const double a = num < 0 ? -num : num;
    if (a >= 1000000000.0)
    {
        return qdformat("%.2lfB", num / 1000000000.0);
    }
    if (a >= 1000000.0)
    {
        return qdformat("%.2lfM", num / 1000000.0);
    }
    if (a >= 1000.0)
    {
        return qdformat("%.2lfK", num / 1000.0);
    }
    return qdformat("%.2lf", num);
}

// Finds the next placeholder at or after start. It returns the position of the opening bracket,
// appends the comma-separated parts to tokens and moves start past the closing bracket. Without a
// complete pair it returns npos and leaves start alone.
template <>
std::string::size_type QDStringUtilBase<char>::getSubstitution(const std::string& instr,
                                                               std::string::size_type& start,
                                                               std::vector<std::string>& tokens)
{
    const std::string::size_type open = instr.find('[', start);
    if (open == std::string::npos)
    {
        return std::string::npos;
    }
    const std::string::size_type close = instr.find(']', open);
    if (close == std::string::npos)
    {
        return std::string::npos;
    }
    // Searching back from the closing bracket picks the innermost opening one: in "[[a]" the
    // placeholder starts at index 1 and the first bracket remains plain text.
    const std::string::size_type inner = instr.rfind('[', close);
    if (inner == std::string::npos || inner < start)
    {
        return std::string::npos;
    }
    getTokens(instr.substr(inner + 1, close - inner - 1), tokens, ",");
    start = close + 1;
    return inner;
}

// Keys may be stored bare or with their brackets, as NAME or [NAME]. The bare form wins when both
// exist, and replacement is untouched when neither does.
template <>
bool QDStringUtilBase<char>::simpleReplacement(std::string& replacement, const std::string& token,
                                               const format_map_t& substitutions)
{
    auto it = substitutions.find(token);
    if (it == substitutions.end())
    {
        it = substitutions.find("[" + token + "]");
    }
    if (it == substitutions.end())
    {
        return false;
    }
    replacement = it->second.getString();
    return true;
}

template <>
bool QDStringUtilBase<char>::simpleReplacement(std::string& replacement, const std::string& token,
                                               const QDSD& substitutions)
{
    if (substitutions.has(token))
    {
        replacement = substitutions.get(token).asString();
        return true;
    }
    const std::string bracketed = "[" + token + "]";
    if (substitutions.has(bracketed))
    {
        replacement = substitutions.get(bracketed).asString();
        return true;
    }
    return false;
}

// Rewrites num_str in place and leaves it unchanged when it does not parse as a number. Decimals
// that cannot be read count as 0.
template <>
void QDStringUtilBase<char>::formatNumber(std::string& num_str, const std::string& decimals)
{
    std::int32_t places = 0;
    if (!convertToS32(decimals, places))
    {
        places = 0;
    }
    std::ostringstream strm;
    if (!sLocale.empty())
    {
        // std::locale throws for a name the system does not know; the stream then keeps its
        // default locale and the number is still formatted.
        try
        {
            strm.imbue(std::locale(sLocale.c_str()));
        }
        catch (const std::exception&)
        {
            QD_LOG_WARN_ONCE("Locale") << "Cannot set locale to " << sLocale;
        }
    }
    // Without decimals the text is read as an integer, which drops a fraction and does not round
    // it: 3.7 becomes 3.
    if (places == 0)
    {
        std::int32_t value = 0;
        if (convertToS32(num_str, value))
        {
            strm << value;
            num_str = strm.str();
        }
    }
    else
    {
        float value = 0.0f;
        if (convertToF32(num_str, value))
        {
            strm << std::fixed << std::showpoint << std::setprecision(places) << value;
            num_str = strm.str();
        }
    }
}

template <>
bool QDStringUtilBase<char>::formatDatetime(std::string& replacement, const std::string& token,
                                            const std::string& param,
                                            std::int32_t seconds_since_epoch)
{
    std::int64_t seconds = seconds_since_epoch;
    // "local" and "utc" are the only zone names recognised; anything else, an empty parameter
    // included, means Pacific time.
    if (param == "local")
    {
        seconds -= QDStringOps::sLocalTimeOffset;
    }
    else if (param != "utc")
    {
        seconds -= QDStringOps::sPacificTimeOffset;
    }
    // Applied after the zone shift, so a time that falls before 1970 in the chosen zone is shown
    // as the start of 1970.
    if (seconds < 0)
    {
        seconds = 0;
    }

    auto found = QDStringOps::datetimeToCodes.find(token);
    if (found == QDStringOps::datetimeToCodes.end() || found->second.empty())
    {
        return false;
    }
    const std::string& code = found->second;

    // The zone name has to come from param, because the shifted time is broken down as if it were
    // UTC below. For "local" the replacement is empty, yet the placeholder still counts as
    // replaced.
    if (code == "%Z")
    {
        if (param == "utc")
        {
            replacement = "GMT";
        }
        else if (param == "local")
        {
            replacement.clear();
        }
        else
        {
            replacement = QDStringOps::sPacificDaylightTime ? "PDT" : "PST";
        }
        return true;
    }

    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // The zone offset is already in the seconds, so the UTC breakdown yields the wall-clock
    // fields. localtime_r() would shift them a second time.
    gmtime_r(&when, &fields);

    // The size checks keep the index within the list, as tm_wday runs from 0 to 6 and tm_mon from
    // 0 to 11. Otherwise the general formatter at the end is used.
    if (code == "%A" && QDStringOps::sWeekDayList.size() == 7)
    {
        replacement = QDStringOps::sWeekDayList[static_cast<std::size_t>(fields.tm_wday)];
    }
    else if (code == "%a" && QDStringOps::sWeekDayShortList.size() == 7)
    {
        replacement = QDStringOps::sWeekDayShortList[static_cast<std::size_t>(fields.tm_wday)];
    }
    else if (code == "%B" && QDStringOps::sMonthList.size() == 12)
    {
        replacement = QDStringOps::sMonthList[static_cast<std::size_t>(fields.tm_mon)];
    }
    else if (code == "%d" && !QDStringOps::sDayFormat.empty())
    {
        // A nested format() call: with the day format "[MDAY]." the fifth becomes "5.". The map
        // has no datetime key, so a datetime placeholder inside the day format stays as text and
        // the nesting goes no deeper.
        format_map_t args;
        args["[MDAY]"] = qdformat("%d", fields.tm_mday);
        replacement = QDStringOps::sDayFormat;
        format(replacement, args);
    }
    else if (code == "%-d")
    {
        replacement = qdformat("%d", fields.tm_mday);
    }
    else if (code == "%p" && !QDStringOps::sAM.empty() && !QDStringOps::sPM.empty())
    {
        // Hour 0 is in the AM half and hour 12 in the PM half. Both texts must be set, or the
        // general formatter is used.
        replacement = fields.tm_hour >= 12 ? QDStringOps::sPM : QDStringOps::sAM;
    }
    else
    {
        replacement = QDDate::toHTTPDateString(&fields, code);
    }

    // Drops the padding zero of a two-digit hour: 09 becomes 9, while 10 is kept.
    if (code == "%I" && token == "hour12" && !replacement.empty() && replacement[0] == '0')
    {
        replacement = replacement.substr(1, 1);
    }
    return true;
}

namespace
{
// Shared walk of both substitution forms; replace(tokens, out) decides the
// replacement of one placeholder.
template <class Replace>
std::int32_t substitute(std::string& s, Replace replace)
{
    // The result is built in a separate string, so replacements are not searched for placeholders.
    // For "Hi [NAME]!" with NAME set to Bo, key_start is 3 and start becomes 9; "Hi ", "Bo" and
    // the rest from index 9 join to "Hi Bo!", and the count is 1.
    std::string output;
    std::string::size_type prev_end = 0;
    std::string::size_type start = 0;
    std::int32_t count = 0;
    std::vector<std::string> tokens;
    while (true)
    {
        // getSubstitution() adds to the vector, so parts of the previous placeholder would remain
        // without this.
        tokens.clear();
        const std::string::size_type key_start = QDStringUtil::getSubstitution(s, start, tokens);
        if (key_start == std::string::npos)
        {
            break;
        }
        output.append(s, prev_end, key_start - prev_end);
        prev_end = start;

        std::string replacement;
        bool replaced = false;
        if (tokens.size() == 1)
        {
            replaced = replace.simple(replacement, tokens[0]);
        }
        else if (tokens.size() > 1)
        {
            // The second part selects the kind: [N,number,2] formats the value of N with two
            // decimals, and [hour,datetime,utc] formats a part of the time. Any other word leaves
            // the placeholder unreplaced.
            if (tokens[1] == "number")
            {
                const std::string decimals = tokens.size() > 2 ? tokens[2] : std::string("0");
                replaced = replace.simple(replacement, tokens[0]);
                if (replaced)
                {
                    QDStringUtil::formatNumber(replacement, decimals);
                }
            }
            else if (tokens[1] == "datetime")
            {
                const std::string zone = tokens.size() > 2 ? tokens[2] : std::string();
                std::int32_t seconds = 0;
                if (replace.seconds(seconds))
                {
                    replaced = QDStringUtil::formatDatetime(replacement, tokens[0], zone, seconds);
                }
            }
        }

        if (replaced)
        {
            output += replacement;
            ++count;
        }
        else
        {
            // Puts the placeholder back with its brackets, so unknown keys, and brackets with
            // nothing inside, appear in the result as written.
            output.append(s, key_start, start - key_start);
        }
    }
    output.append(s, prev_end, std::string::npos);
    s.swap(output);
    return count;
}

// Lookup policy for the map form. It holds only a reference, so the map must outlive the
// substitute() call.
struct MapReplace
{
    const QDStringUtil::format_map_t& mSubs;

    bool simple(std::string& out, const std::string& key) const
    {
        return QDStringUtil::simpleReplacement(out, key, mSubs);
    }

    // A missing or unreadable "datetime" entry returns false, and the time placeholder then stays
    // in the text.
    bool seconds(std::int32_t& out) const
    {
        auto it = mSubs.find("datetime");
        return it != mSubs.end() && QDStringUtil::convertToS32(it->second.getString(), out);
    }
};

struct SDReplace
{
    const QDSD& mSubs;

    bool simple(std::string& out, const std::string& key) const
    {
        return QDStringUtil::simpleReplacement(out, key, mSubs);
    }

    // Takes whatever asInteger() yields and reports success, so in this form a datetime
    // placeholder always goes on to formatDatetime().
    bool seconds(std::int32_t& out) const
    {
        out = mSubs.get("datetime").asInteger();
        return true;
    }
};
}

// Rewrites s in place and returns the number of placeholders replaced.
template <>
std::int32_t QDStringUtilBase<char>::format(std::string& s, const format_map_t& substitutions)
{
    return substitute(s, MapReplace{substitutions});
}

template <>
std::int32_t QDStringUtilBase<char>::format(std::string& s, const QDSD& substitutions)
{
    // Anything but a map has no keys to look up, so the text is left as it is.
    if (!substitutions.isMap())
    {
        return 0;
    }
    return substitute(s, SDReplace{substitutions});
}
