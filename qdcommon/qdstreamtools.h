#ifndef QD_QDSTREAMTOOLS_H
#define QD_QDSTREAMTOOLS_H

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>

// Reads until count bytes are in the buffer or the stream gives no more;
// returns the number of bytes read.
int64_t fullread(std::istream& s, char* buffer, int64_t count);

// Reads the expected text character by character; a mismatch or the end of
// the input leaves the stream failed.
std::istream& operator>>(std::istream& s, const char* expected);

std::string qd_safe_string(const char* text);
// Exactly length bytes from text (NUL bytes included); empty for a null text
// or a length not above 0.
std::string qd_safe_string(const char* text, int length);

bool is_char_hex(char c);
// 0-15 for a hexadecimal digit, 0 for anything else.
unsigned char hex_as_nybble(char c);
// True for CJK code points that break as words by themselves.
bool iswindividual(wchar_t c);

// An input buffer over caller-owned bytes; nothing is copied or written.
class QDMemoryStreamBuf : public std::streambuf
{
public:
    QDMemoryStreamBuf(const unsigned char* start, int length);
    ~QDMemoryStreamBuf() override;

protected:
    int_type underflow() override;
};

// An input stream over caller-owned bytes, which must stay valid and
// unchanged for the stream's lifetime.
class QDMemoryStream : public std::istream
{
public:
    QDMemoryStream(const unsigned char* start, int length);
    ~QDMemoryStream() override;

private:
    QDMemoryStreamBuf mStreamBuf;
};

#endif
