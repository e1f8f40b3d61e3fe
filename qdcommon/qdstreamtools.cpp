/*
 * Supplies stream reading helpers, null-tolerant string construction, hexadecimal digit conversion
 * and an input stream over memory. QDMemoryStream owns a QDMemoryStreamBuf whose get area spans
 * the caller's bytes, so the usual stream operations read them directly.
 */
#include "qdstreamtools.h"

int64_t fullread(std::istream& s, char* buffer, int64_t count)
{
    if (count <= 0)
    {
        return 0;
    }
    s.read(buffer, count);
    int64_t total = s.gcount();
    if (total == 0)
    {
        return 0;
    }
    while (total < count)
    {
        if (s.bad())
        {
            break;
        }
        // A short read sets failbit, and read() extracts nothing from a failed stream. Clearing it
        // allows another try, and the loop ends once a try yields no bytes.
        if (s.fail())
        {
            s.clear();
        }
        s.read(buffer + total, count - total);
        const int64_t got = s.gcount();
        if (got == 0)
        {
            break;
        }
        total += got;
    }
    return total;
}

std::istream& operator>>(std::istream& s, const char* expected)
{
    if (!expected)
    {
        return s;
    }
    char c = '\0';
    for (const char* p = expected; *p && !s.bad(); ++p)
    {
        s.get(c);
        // The character that fails to match has already been taken from the stream.
        if (c != *p)
        {
            s.setstate(std::ios::failbit);
            break;
        }
    }
    return s;
}

std::string qd_safe_string(const char* text)
{
    return text ? std::string(text) : std::string();
}

std::string qd_safe_string(const char* text, int length)
{
    if (!text || length <= 0)
    {
        return std::string();
    }
    return std::string(text, static_cast<size_t>(length));
}

bool is_char_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned char hex_as_nybble(char c)
{
    if (c >= '0' && c <= '9')
    {
        return static_cast<unsigned char>(c - '0');
    }
    if (c >= 'a' && c <= 'f')
    {
        return static_cast<unsigned char>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F')
    {
        return static_cast<unsigned char>(c - 'A' + 10);
    }
    return 0;
}

bool iswindividual(wchar_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A0) || (c >= 0xF900 && c <= 0xFA60);
}

QDMemoryStreamBuf::QDMemoryStreamBuf(const unsigned char* start, int length)
{
    // setg() accepts only pointers to non-const characters.
    char* begin = reinterpret_cast<char*>(const_cast<unsigned char*>(start));
    const int usable = (start && length > 0) ? length : 0;
    setg(begin, begin, begin + usable);
}

QDMemoryStreamBuf::~QDMemoryStreamBuf() = default;

QDMemoryStreamBuf::int_type QDMemoryStreamBuf::underflow()
{
    // The get area holds all the data from the start, so its end is the end of the input.
    if (gptr() >= egptr())
    {
        return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
}

QDMemoryStream::QDMemoryStream(const unsigned char* start, int length)
    : std::istream(nullptr), mStreamBuf(start, length)
{
    // The base starts with a null buffer because mStreamBuf is not constructed yet. rdbuf()
    // installs it and clears the badbit that the null buffer caused.
    rdbuf(&mStreamBuf);
}

QDMemoryStream::~QDMemoryStream() = default;
