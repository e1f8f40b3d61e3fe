/*
 * Converts unsigned 64-bit integers to and from decimal text and to double. Reading is lenient: it
 * skips to the first digit and stops at the next character that is not one. The string form of
 * U64_to_str does the formatting, and the buffer form copies its result and cuts it to fit.
 */
#include "u64.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qderror.h"
#include "qdformat.h"

uint64_t str_to_U64(const std::string& text)
{
    const char* p = text.c_str();
    // isdigit is undefined for negative values other than EOF, hence the cast of a possibly signed
    // char.
    while (*p && !std::isdigit(static_cast<unsigned char>(*p)))
    {
        ++p;
    }
    if (!*p)
    {
        QD_LOG_WARN() << "str_to_U64: Bad string to U64 conversion attempt: format\n";
        return 0;
    }
    uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return value;
}

std::string U64_to_str(uint64_t value)
{
    // Splits into groups of seven digits, each small enough for %u: 12345670000001 gives high 0,
    // middle 1234567 and low 1, printed as 1234567 and 0000001.
    const unsigned high = static_cast<unsigned>(value / 100000000000000ULL);
    const unsigned middle = static_cast<unsigned>((value / 10000000ULL) % 10000000ULL);
    const unsigned low = static_cast<unsigned>(value % 10000000ULL);
    if (high)
    {
        return qdformat("%u%07u%07u", high, middle, low);
    }
    if (middle)
    {
        return qdformat("%u%07u", middle, low);
    }
    return qdformat("%u", low);
}

char* U64_to_str(uint64_t value, char* buffer, int buffer_size)
{
    if (!buffer || buffer_size <= 0)
    {
        return buffer;
    }
    const std::string text = U64_to_str(value);
    const size_t length = std::min(text.size(), static_cast<size_t>(buffer_size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return buffer;
}

double U64_to_F64(uint64_t value)
{
    return static_cast<double>(value >> 1) * 2.0 + static_cast<double>(value & 1);
}

uint64_t qdstrtou64(const char* text, char** end, int base)
{
    return std::strtoull(text, end, base);
}
