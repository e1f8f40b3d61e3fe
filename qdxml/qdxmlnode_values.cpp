/*
 * Converts between a node's text in mValue and arrays of booleans, integers, floating-point
 * numbers and strings. The numeric getters check mType and mLength, then walk the text with
 * parseInteger or parseFloat, which hand back the position after one element, and report how many
 * elements they stored. The setters do the reverse, replacing mValue and recording length, type
 * and encoding so that later reads choose the matching format. The two parsers touch no node
 * state, while getTextContents turns element text, quoted or not, into plain text.
 */
#include "qdxmlnode.h"

#include "qderror.h"
#include "qdstring.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// 5^1 .. 5^25: the remainder of k+1 decimal fraction digits, in units of
// 10^-(k+1), holds the bit of weight 2^-(k+1) when it reaches 5^(k+1).
const std::uint64_t float_coeff_table[] = {
    5ULL,
    25ULL,
    125ULL,
    625ULL,
    3125ULL,
    15625ULL,
    78125ULL,
    390625ULL,
    1953125ULL,
    9765625ULL,
    48828125ULL,
    244140625ULL,
    1220703125ULL,
    6103515625ULL,
    30517578125ULL,
    152587890625ULL,
    762939453125ULL,
    3814697265625ULL,
    19073486328125ULL,
    95367431640625ULL,
    476837158203125ULL,
    2384185791015625ULL,
    11920928955078125ULL,
    59604644775390625ULL,
    298023223876953125ULL,
};

// floor(5^25 / 2^(j+1)): the further bits of weight 2^-(26+j), in units of
// 10^-25.
const std::uint64_t float_coeff_table_2[] = {
    149011611938476562ULL, 74505805969238281ULL, 37252902984619140ULL, 18626451492309570ULL,
    9313225746154785ULL,   4656612873077392ULL,  2328306436538696ULL,  1164153218269348ULL,
    582076609134674ULL,    291038304567337ULL,   145519152283668ULL,   72759576141834ULL,
    36379788070917ULL,     18189894035458ULL,    9094947017729ULL,     4547473508864ULL,
    2273736754432ULL,      1136868377216ULL,     568434188608ULL,      284217094304ULL,
    142108547152ULL,       71054273576ULL,       35527136788ULL,       17763568394ULL,
    8881784197ULL,         4440892098ULL,        2220446049ULL,        1110223024ULL,
    555111512ULL,          277555756ULL,         138777878ULL,         69388939ULL,
    34694469ULL,           17347234ULL,          8673617ULL,           4336808ULL,
};

// Together these give 61 bits, which fit in the 64-bit accumulator of parseFloat. The first is
// also the number of decimal digits used, since each digit yields one bit. Neither may exceed the
// length of its table above.
constexpr int FRACTION_DIGITS = 25;
constexpr int EXTRA_FRACTION_BITS = 36;

bool isXMLWhitespace(char c)
{
    // A carriage return is not in the set, so it counts as part of a word.
    return c == ' ' || c == '\t' || c == '\n';
}

const char* skipWhitespace(const char* str)
{
    while (isXMLWhitespace(*str))
    {
        ++str;
    }
    return str;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    // The terminating null also lands here, which stops parseInteger at the end of the text.
    return -1;
}

// Reads decimal digits into value. A value beyond 64 bits saturates, so that
// an overlong number is rejected by the range checks instead of wrapping
// round to a small one.
const char* readDecimalDigits(const char* str, std::uint64_t& value)
{
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    while (isDigit(*str))
    {
        const std::uint64_t digit = static_cast<std::uint64_t>(*str - '0');
        // The test comes before the multiplication, because the product itself could wrap.
        // 1844674407370955161 followed by 5 gives exactly the maximum, 18446744073709551615, while
        // followed by 6 it saturates. Once saturated, the value stays there through further
        // digits.
        value = (value > (max - digit) / 10) ? max : value * 10 + digit;
        ++str;
    }
    return str;
}

QDXMLNode::Encoding effectiveEncoding(QDXMLNode::Encoding requested, QDXMLNode::Encoding own)
{
    // An explicit request wins over the node's own encoding. If both are XML_ENC_DEFAULT, the
    // parsers read decimal.
    return requested == QDXMLNode::XML_ENC_DEFAULT ? own : requested;
}

// The length check shared by the readers: a declared length must match the
// number of elements asked for.
bool lengthMatches(std::uint32_t node_length, std::uint32_t expected_length, const char* reader)
{
    // A length of 0 means that none was declared, and then any count may be asked for.
    if (node_length != 0 && node_length != expected_length)
    {
        QD_LOG_WARN("XMLNode") << "XMLNode::" << reader << " asked for " << expected_length
                               << " elements, while node has " << node_length;
        return false;
    }
    return true;
}

// Reads up to count integers; max_magnitude bounds the absolute value and
// allow_negative whether a minus sign is accepted at all.
template <typename T>
std::uint32_t readIntegers(const std::string& value, std::uint32_t count, T* array, std::uint32_t precision,
                           QDXMLNode::Encoding encoding, std::uint64_t max_magnitude, bool allow_negative,
                           const char* range_warning)
{
    const char* pos = value.c_str();
    // Elements read before a failure stay in array, and the return value tells how many they are.
    // Text beyond count elements is not looked at.
    std::uint32_t stored = 0;
    while (stored < count)
    {
        std::uint64_t magnitude = 0;
        bool negative = false;
        pos = QDXMLNode::parseInteger(pos, &magnitude, &negative, precision, encoding);
        if (!pos)
        {
            break;
        }
        if ((negative && !allow_negative) || magnitude > max_magnitude)
        {
            QD_LOG_WARN("XMLNode") << range_warning;
            break;
        }
        if (negative)
        {
            // The one caller that allows negatives limits the magnitude to 2147483647, so the
            // value fits in a signed 64-bit integer and the negation cannot overflow.
            array[stored] = static_cast<T>(-static_cast<std::int64_t>(magnitude));
        }
        else
        {
            array[stored] = static_cast<T>(magnitude);
        }
        ++stored;
    }
    return stored;
}

template <typename T>
std::uint32_t readFloats(const std::string& value, std::uint32_t count, T* array, std::uint32_t precision,
                         QDXMLNode::Encoding encoding)
{
    const char* pos = value.c_str();
    std::uint32_t stored = 0;
    while (stored < count)
    {
        double number = 0.0;
        pos = QDXMLNode::parseFloat(pos, &number, precision, encoding);
        if (!pos)
        {
            break;
        }
        // The number is parsed as a double in both cases and narrowed here when T is float.
        array[stored++] = static_cast<T>(number);
    }
    return stored;
}

// Joins count formatted elements: decimal ones with one space, hexadecimal
// ones without separator in groups of group_size.
template <typename Format>
std::string joinElements(std::uint32_t count, bool hex, std::uint32_t group_size, Format format)
{
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Testing hex first matters, because decimal callers pass a group_size of 0 and the modulo
        // would divide by zero. With a group size of 16, the first space stands before element 16.
        if (i != 0 && (!hex || i % group_size == 0))
        {
            text += ' ';
        }
        text += format(i);
    }
    return text;
}

std::string formatHex32(std::uint32_t bits)
{
    char buffer[16];
    // The leading zeros are needed: parseInteger takes a fixed eight digits per 32-bit element,
    // and elements inside a group have no separator.
    std::snprintf(buffer, sizeof(buffer), "%08X", bits);
    return buffer;
}

std::string formatHex64(std::uint64_t bits)
{
    char buffer[32];
    // The high half comes first, so that the 16 digits read as one number. The double 1.0 becomes
    // 3FF0000000000000.
    std::snprintf(buffer, sizeof(buffer), "%08X%08X", static_cast<std::uint32_t>(bits >> 32),
                  static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
    return buffer;
}

std::string formatReal(double number, std::uint32_t digits)
{
    char buffer[64];
    if (digits == 0)
    {
        // Without a precision, %g gives six significant digits, so 0.123456789 becomes 0.123457.
        std::snprintf(buffer, sizeof(buffer), "%g", number);
    }
    else
    {
        // The cap keeps the longest result, with sign, point and exponent, within the 64-byte
        // buffer.
        const int significant = static_cast<int>(digits > 25 ? 25 : digits);
        std::snprintf(buffer, sizeof(buffer), "%.*g", significant, number);
    }
    return buffer;
}

bool isKnownEncoding(QDXMLNode::Encoding encoding)
{
    return encoding == QDXMLNode::XML_ENC_DEFAULT || encoding == QDXMLNode::XML_ENC_DECIMAL ||
           encoding == QDXMLNode::XML_ENC_HEX;
}

const auto formatInteger = [](auto number) { return std::to_string(number); };

// The text of a numeric array: the raw bits in hexadecimal (64-bit values
// eight to a group, 32-bit ones sixteen), or each element through decimal;
// empty for an unknown encoding.
template <typename T, typename Decimal>
std::string encodeNumbers(std::uint32_t count, const T* array, QDXMLNode::Encoding encoding, Decimal decimal)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    if (!isKnownEncoding(encoding))
    {
        return {};
    }
    if (encoding == QDXMLNode::XML_ENC_HEX)
    {
        // The bit pattern is kept and the number is not converted, so the float 1.0 gives 3F800000
        // and the 32-bit integer -1 gives FFFFFFFF.
        return joinElements(count, true, sizeof(T) == 8 ? 8 : 16,
                            [array](std::uint32_t i)
                            {
                                if constexpr (sizeof(T) == 8)
                                {
                                    return formatHex64(std::bit_cast<std::uint64_t>(array[i]));
                                }
                                else
                                {
                                    return formatHex32(std::bit_cast<std::uint32_t>(array[i]));
                                }
                            });
    }
    return joinElements(count, false, 0, [array, &decimal](std::uint32_t i) { return decimal(array[i]); });
}

} // namespace

std::uint32_t QDXMLNode::getBoolValue(std::uint32_t expected_length, bool* array)
{
    if (mType != XML_TYPE_UNTYPED && mType != XML_TYPE_BOOLEAN && mType != XML_TYPE_STRING)
    {
        return 0;
    }
    std::vector<std::string> words(expected_length);
    const std::uint32_t word_count = getStringValue(expected_length, words.data());
    // Words other than true and false are skipped and the rest close up, so "true maybe false"
    // read as three elements stores true and false and returns 2.
    std::uint32_t stored = 0;
    for (std::uint32_t i = 0; i < word_count; ++i)
    {
        const std::string word = utf8str_tolower(words[i]);
        if (word == "false")
        {
            array[stored++] = false;
        }
        else if (word == "true")
        {
            array[stored++] = true;
        }
    }
    return stored;
}

std::uint32_t QDXMLNode::getByteValue(std::uint32_t expected_length, std::uint8_t* array, Encoding encoding)
{
    if (mType != XML_TYPE_UNTYPED && mType != XML_TYPE_INTEGER)
    {
        return 0;
    }
    if (!lengthMatches(mLength, expected_length, "getByteValue") || expected_length == 0)
    {
        return 0;
    }
    // The precision of 8 makes a hexadecimal element two digits long, so FF00 reads as 255 and 0.
    return readIntegers(mValue, expected_length, array, 8, effectiveEncoding(encoding, mEncoding), 255, false,
                        "getByteValue: Value outside of valid range.");
}

std::uint32_t QDXMLNode::getIntValue(std::uint32_t expected_length, std::int32_t* array, Encoding encoding)
{
    if (mType != XML_TYPE_UNTYPED && mType != XML_TYPE_INTEGER)
    {
        return 0;
    }
    if (!lengthMatches(mLength, expected_length, "getIntValue") || expected_length == 0)
    {
        return 0;
    }
    // The bound is on the magnitude, so the accepted decimal range runs from -2147483647 to
    // 2147483647.
    return readIntegers(mValue, expected_length, array, 32, effectiveEncoding(encoding, mEncoding),
                        2147483647ULL, true, "getIntValue: Value outside of valid range.");
}

std::uint32_t QDXMLNode::getUnsignedValue(std::uint32_t expected_length, std::uint32_t* array,
                                          Encoding encoding)
{
    if (mType != XML_TYPE_UNTYPED && mType != XML_TYPE_INTEGER)
    {
        return 0;
    }
    if (!lengthMatches(mLength, expected_length, "getUnsignedValue") || expected_length == 0)
    {
        return 0;
    }
    // A minus sign is refused whatever follows it, so that a negative number cannot turn into a
    // large unsigned one.
    return readIntegers(mValue, expected_length, array, 32, effectiveEncoding(encoding, mEncoding),
                        4294967295ULL, false, "getUnsignedValue: Value outside of valid range.");
}

std::uint32_t QDXMLNode::getFloatValue(std::uint32_t expected_length, float* array, Encoding encoding)
{
    if (mType != XML_TYPE_UNTYPED && mType != XML_TYPE_FLOAT)
    {
        return 0;
    }
    if (!lengthMatches(mLength, expected_length, "getFloatValue") || expected_length == 0)
    {
        return 0;
    }
    // The width comes from the method called, not from mPrecision: eight hexadecimal digits per
    // element here, sixteen in getDoubleValue.
    return readFloats(mValue, expected_length, array, 32, effectiveEncoding(encoding, mEncoding));
}

std::uint32_t QDXMLNode::getDoubleValue(std::uint32_t expected_length, double* array, Encoding encoding)
{
    if (mType != XML_TYPE_UNTYPED && mType != XML_TYPE_FLOAT)
    {
        return 0;
    }
    if (!lengthMatches(mLength, expected_length, "getDoubleValue") || expected_length == 0)
    {
        return 0;
    }
    return readFloats(mValue, expected_length, array, 64, effectiveEncoding(encoding, mEncoding));
}

std::uint32_t QDXMLNode::getStringValue(std::uint32_t expected_length, std::string* array)
{
    // mType is not checked, so words can be read from a node of another type; getBoolValue relies
    // on this for boolean and untyped nodes.
    if (!lengthMatches(mLength, expected_length, "getStringValue") || expected_length == 0)
    {
        return 0;
    }
    std::uint32_t stored = 0;
    std::size_t pos = 0;
    const std::size_t size = mValue.size();
    while (stored < expected_length)
    {
        while (pos < size && isXMLWhitespace(mValue[pos]))
        {
            ++pos;
        }
        if (pos >= size)
        {
            // Fewer words than asked for is not an error here; the count returned is smaller and
            // the rest of array stays as it was.
            break;
        }
        const std::size_t start = pos;
        while (pos < size && !isXMLWhitespace(mValue[pos]))
        {
            ++pos;
        }
        array[stored++] = mValue.substr(start, pos - start);
    }
    return stored;
}

void QDXMLNode::setBoolValue(std::uint32_t length, const bool* array)
{
    // A length of 0 leaves the node as it was, in this and the other setters.
    if (length == 0)
    {
        return;
    }
    mValue = joinElements(length, false, 0,
                          [array](std::uint32_t i) { return std::string(array[i] ? "true" : "false"); });
    // From now on lengthMatches lets through only reads of exactly this many elements.
    mLength = length;
    mType = XML_TYPE_BOOLEAN;
    mEncoding = XML_ENC_DEFAULT;
}

void QDXMLNode::setIntValue(std::uint32_t length, const std::int32_t* array, Encoding encoding)
{
    if (length == 0)
    {
        return;
    }
    mValue = encodeNumbers(length, array, encoding, formatInteger);
    mLength = length;
    // Recorded so that a getter called with XML_ENC_DEFAULT picks the format just written.
    mEncoding = encoding;
    mPrecision = 32;
    mType = XML_TYPE_INTEGER;
}

void QDXMLNode::setUnsignedValue(std::uint32_t length, const std::uint32_t* array, Encoding encoding)
{
    if (length == 0)
    {
        return;
    }
    mValue = encodeNumbers(length, array, encoding, formatInteger);
    mLength = length;
    mEncoding = encoding;
    mPrecision = 32;
    mType = XML_TYPE_INTEGER;
}

void QDXMLNode::setLongValue(std::uint32_t length, const std::uint64_t* array, Encoding encoding)
{
    if (length == 0)
    {
        return;
    }
    mValue = encodeNumbers(length, array, encoding, formatInteger);
    mLength = length;
    mEncoding = encoding;
    mPrecision = 64;
    mType = XML_TYPE_INTEGER;
}

// The precision argument counts significant decimal digits for formatReal and has no effect on
// hexadecimal text, whereas mPrecision holds the element width in bits.
void QDXMLNode::setFloatValue(std::uint32_t length, const float* array, Encoding encoding,
                              std::uint32_t precision)
{
    if (length == 0)
    {
        return;
    }
    mValue = encodeNumbers(length, array, encoding,
                           [precision](auto number) { return formatReal(number, precision); });
    mLength = length;
    mEncoding = encoding;
    mPrecision = 32;
    mType = XML_TYPE_FLOAT;
}

// Decimal text rounds to the digits asked for, six when precision is 0; hexadecimal text keeps
// each bit of the double.
void QDXMLNode::setDoubleValue(std::uint32_t length, const double* array, Encoding encoding,
                               std::uint32_t precision)
{
    if (length == 0)
    {
        return;
    }
    mValue = encodeNumbers(length, array, encoding,
                           [precision](auto number) { return formatReal(number, precision); });
    mLength = length;
    mEncoding = encoding;
    mPrecision = 64;
    mType = XML_TYPE_FLOAT;
}

void QDXMLNode::setStringValue(std::uint32_t length, const std::string* array)
{
    if (length == 0)
    {
        return;
    }
    // Elements are joined as they are, so one that contains white space reads back through
    // getStringValue as several words.
    mValue = joinElements(length, false, 0, [array](std::uint32_t i) { return array[i]; });
    mLength = length;
    mType = XML_TYPE_STRING;
    mEncoding = XML_ENC_DEFAULT;
}

// True only when the attribute exists and yields its one value. Otherwise value keeps what the
// caller put there, so a fallback can be set beforehand; the same holds for the S32 and F32 forms.
bool QDXMLNode::getAttributeBOOL(const char* name, bool& value)
{
    QDXMLNodePtr node;
    return getAttribute(name, node, true) && node.notNull() && node->getBoolValue(1, &value) == 1;
}

bool QDXMLNode::getAttributeS32(const char* name, std::int32_t& value)
{
    QDXMLNodePtr node;
    // XML_ENC_DEFAULT defers to the encoding of the attribute node itself.
    return getAttribute(name, node, true) && node.notNull() &&
           node->getIntValue(1, &value, XML_ENC_DEFAULT) == 1;
}

bool QDXMLNode::getAttributeF32(const char* name, float& value)
{
    QDXMLNodePtr node;
    return getAttribute(name, node, true) && node.notNull() &&
           node->getFloatValue(1, &value, XML_ENC_DEFAULT) == 1;
}

// Reads one integer and returns the position after it, which the caller passes back in for the
// next one. The magnitude and the sign are reported apart, so the full unsigned 64-bit range fits.
// The precision is a width in bits and matters for hexadecimal only. Null means that the text ran
// out, a hexadecimal element was incomplete or the encoding is unknown.
const char* QDXMLNode::parseInteger(const char* str, std::uint64_t* dest, bool* is_negative,
                                    std::uint32_t precision, Encoding encoding)
{
    *dest = 0;
    *is_negative = false;
    str = skipWhitespace(str);
    if (*str == '\0')
    {
        return nullptr;
    }

    if (encoding == XML_ENC_DEFAULT || encoding == XML_ENC_DECIMAL)
    {
        if (*str == '+')
        {
            ++str;
        }
        if (*str == '-')
        {
            *is_negative = true;
            ++str;
        }
        // White space may stand between the sign and the digits.
        str = skipWhitespace(str);
        str = readDecimalDigits(str, *dest);
        // A fraction is skipped up to the next white space, so "12.75 3" reads as 12 and then 3.
        if (*str == '.')
        {
            while (*str != '\0' && !isXMLWhitespace(*str))
            {
                ++str;
            }
        }
        return str;
    }

    if (encoding == XML_ENC_HEX)
    {
        std::uint64_t value = 0;
        // Exactly precision / 4 digits make one element, 8 for 32 bits, which is how packed
        // elements are told apart. White space between digits is skipped, so an element may be
        // broken across lines.
        for (std::uint32_t i = 0; i < precision / 4; ++i)
        {
            str = skipWhitespace(str);
            const int digit = hexDigitValue(*str);
            if (digit < 0)
            {
                return nullptr;
            }
            value = (value << 4) | static_cast<std::uint64_t>(digit);
            ++str;
        }
        *dest = value;
        return str;
    }

    return nullptr;
}

// Reads one number and returns the position after it, or null with dest left unwritten. The
// decimal path does its own conversion and calls no locale-dependent parser, so the decimal point
// is a dot in any locale.
const char* QDXMLNode::parseFloat(const char* str, double* dest, std::uint32_t precision, Encoding encoding)
{
    str = skipWhitespace(str);
    if (*str == '\0')
    {
        return nullptr;
    }

    if (encoding == XML_ENC_HEX)
    {
        if (precision != 32 && precision != 64)
        {
            return nullptr;
        }
        std::uint64_t bits = 0;
        bool negative = false;
        const char* end = parseInteger(str, &bits, &negative, precision, encoding);
        if (!end)
        {
            return nullptr;
        }
        if (precision == 64)
        {
            std::memcpy(dest, &bits, sizeof(*dest));
        }
        else
        {
            // A 32-bit pattern must be taken as a float first and then widened: 3F800000 gives
            // 1.0.
            const std::uint32_t low = static_cast<std::uint32_t>(bits);
            float single;
            std::memcpy(&single, &low, sizeof(single));
            *dest = single;
        }
        return end;
    }

    if (encoding != XML_ENC_DEFAULT && encoding != XML_ENC_DECIMAL)
    {
        return nullptr;
    }

    static const struct
    {
        const char* text;
        double value;
    } infinities[] = {
        {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"1.#INF", std::numeric_limits<double>::infinity()},
        {"-1.#INF", -std::numeric_limits<double>::infinity()},
    };
    // This comes before the number parsing, which would take the start of "1.#INF" for an ordinary
    // 1. The negative forms carry their own sign because the sign is split off only further down.
    for (const auto& infinity : infinities)
    {
        const std::size_t length = std::strlen(infinity.text);
        if (std::strncmp(str, infinity.text, length) == 0)
        {
            *dest = infinity.value;
            return str + length;
        }
    }

    if (*str == '+')
    {
        ++str;
    }
    double sign = 1.0;
    if (*str == '-')
    {
        sign = -1.0;
        ++str;
    }
    // Remembered after the sign so that the check at the end can tell whether anything was read:
    // "abc" and a lone "-" give null, not 0.
    const char* const mark = str;
    str = skipWhitespace(str);

    std::uint64_t integer_part = 0;
    str = readDecimalDigits(str, integer_part);

    double fraction = 0.0;
    if (*str == '.')
    {
        ++str;
        std::uint64_t remainder = 0;
        std::uint64_t bits = 0;
        // The loop runs its full length even when the digits end early, as if zeros followed,
        // because the scale of remainder is tied to k. For ".25", the first round has remainder 2,
        // below 5, and yields 0; the second has 25, reaches 25 and yields 1, giving binary 0.01.
        // The remainder stays below 5^(k+1) after each round, so one subtraction is enough and
        // nothing overflows.
        for (int k = 0; k < FRACTION_DIGITS; ++k)
        {
            remainder *= 10;
            if (isDigit(*str))
            {
                remainder += static_cast<std::uint64_t>(*str - '0');
                ++str;
            }
            bits <<= 1;
            if (remainder >= float_coeff_table[k])
            {
                bits |= 1;
                remainder -= float_coeff_table[k];
            }
        }
        // Digits past the 25th no longer affect the value, but must be consumed so that an
        // exponent or the next element is found.
        while (isDigit(*str))
        {
            ++str;
        }
        // The digits are used up, so the remainder keeps its scale of 10^-25 and the weights
        // shrink instead, halving from one table entry to the next.
        for (int j = 0; j < EXTRA_FRACTION_BITS; ++j)
        {
            bits <<= 1;
            if (remainder >= float_coeff_table_2[j])
            {
                bits |= 1;
                remainder -= float_coeff_table_2[j];
            }
        }
        // The first bit produced has the weight 1/2, so the 61-bit integer is scaled by 2^-61.
        fraction = std::ldexp(static_cast<double>(bits), -(FRACTION_DIGITS + EXTRA_FRACTION_BITS));
    }

    double multiplier = 1.0;
    // "1.5e-3" arrives here with 1 and 0.5 read, gets exponent 3 with a minus sign and ends as
    // 0.0015. If the text stops after the e, the whole number is refused.
    if (*str == 'e')
    {
        std::uint64_t exponent = 0;
        bool negative_exponent = false;
        const char* end = parseInteger(str + 1, &exponent, &negative_exponent, 64, XML_ENC_DECIMAL);
        if (!end)
        {
            return nullptr;
        }
        const double power = static_cast<double>(exponent);
        multiplier = std::pow(10.0, negative_exponent ? -power : power);
        str = end;
    }

    if (str == mark)
    {
        return nullptr;
    }
    *dest = (static_cast<double>(integer_part) + fraction) * sign * multiplier;
    return str;
}

// Text that starts with a quote is read as a series of quoted strings, each becoming a line, and
// whatever stands between them is dropped. Other text is trimmed at both ends. The work is done on
// a copy, because removing backslashes changes the text.
std::string QDXMLNode::getTextContents() const
{
    std::string text = mValue;
    std::size_t first = 0;
    while (first < text.size() && isXMLWhitespace(text[first]))
    {
        ++first;
    }

    if (first < text.size() && text[first] == '"')
    {
        std::string result;
        std::size_t opening = first;
        int strings = 0;
        while (true)
        {
            const std::size_t start = opening + 1;
            std::size_t pos = start;
            while (pos < text.size() && text[pos] != '"')
            {
                if (text[pos] == '\\')
                {
                    // Removing the backslash moves the escaped character to pos, and the increment
                    // below steps over it, so an escaped quote does not end the string.
                    text.erase(pos, 1);
                }
                ++pos;
            }
            // The closing quote is absent: the strings completed so far are returned and the
            // unfinished one is dropped.
            if (pos >= text.size())
            {
                return result;
            }
            result.append(text, start, pos - start);
            result += '\n';
            ++strings;
            opening = text.find('"', pos + 1);
            if (opening == std::string::npos)
            {
                break;
            }
        }
        // A single string loses its line feed, while several keep one each: "one" gives one
        // without a line feed, but "one" "two" gives two lines that both end in one.
        if (strings == 1)
        {
            result.pop_back();
        }
        return result;
    }

    std::size_t last = text.size();
    // The bound at first makes text of white space alone come out empty.
    while (last > first && isXMLWhitespace(text[last - 1]))
    {
        --last;
    }
    return utf8str_removeCRLF(text.substr(first, last - first));
}

std::string QDXMLNode::getSanitizedValue() const
{
    // An attribute's value is returned untouched, with quotes and outer spaces kept; only element
    // text is unquoted or trimmed.
    return mIsAttribute ? mValue : getTextContents();
}
