/*
 * Drives the stream helpers with in-memory input and checks both what they return and where they
 * leave the stream. A custom buffer that releases its text in small steps stands in for slow
 * sources, so that reads spanning several refills are covered. The character tests compare the
 * classifiers with a plain lookup and a table of range edges, and the last test reads a caller's
 * byte array through a stream.
 */
#include "qdstreamtools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>

namespace
{
// Gives its text a few bytes per read, as a socket or pipe would.
class TricklingBuf : public std::streambuf
{
public:
    TricklingBuf(std::string text, size_t step) : mText(std::move(text)), mStep(step) {}

protected:
    // Exposes the next mStep bytes of mText as the get area. mPos counts the bytes already
    // exposed, not those consumed, so a refill is correct only once the get area is used up.
    int_type underflow() override
    {
        if (mPos >= mText.size())
        {
            return traits_type::eof();
        }
        const size_t n = std::min(mStep, mText.size() - mPos);
        setg(mText.data() + mPos, mText.data() + mPos, mText.data() + mPos + n);
        mPos += n;
        // to_int_type keeps a 0xFF byte distinct from eof.
        return traits_type::to_int_type(*gptr());
    }
    std::streamsize xsgetn(char* out, std::streamsize count) override
    {
        // Hand out at most one step per call, leaving the rest for later reads.
        if (gptr() == egptr() && underflow() == traits_type::eof())
        {
            return 0;
        }
        const std::streamsize n = std::min<std::streamsize>(count, egptr() - gptr());
        std::copy(gptr(), gptr() + n, out);
        gbump(static_cast<int>(n));
        return n;
    }

private:
    std::string mText;
    size_t mStep;
    size_t mPos = 0;
};
} // namespace

TEST(QDStreamTools, FullRead)
{
    char buffer[16] = {};
    std::istringstream four("abcd");
    EXPECT_EQ(fullread(four, buffer, 10), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");

    std::istringstream empty("");
    EXPECT_EQ(fullread(empty, buffer, 10), 0);

    std::istringstream exact("0123456789");
    EXPECT_EQ(fullread(exact, buffer, 10), 10);
    EXPECT_TRUE(exact.good());

    // With a step of 3, the 16 bytes arrive as five pieces of 3 and one of 1, so fullread must
    // keep asking after each short read.
    TricklingBuf trickle("0123456789abcdef", 3);
    std::istream chunks(&trickle);
    EXPECT_EQ(fullread(chunks, buffer, 16), 16);
    EXPECT_EQ(std::string(buffer, 16), "0123456789abcdef");

    std::istringstream any("xyz");
    EXPECT_EQ(fullread(any, buffer, 0), 0);
    EXPECT_EQ(fullread(any, buffer, -5), 0);
}

TEST(QDStreamTools, ExpectedLiteral)
{
    std::istringstream match("abcdef");
    match >> "abc";
    EXPECT_FALSE(match.fail());
    EXPECT_EQ(match.get(), 'd');

    std::istringstream differ("abdxyz");
    differ >> "abc";
    // The mismatching 'd' has been consumed along with "ab", which is why the next character after
    // clear() is 'x'.
    EXPECT_TRUE(differ.fail());
    differ.clear();
    EXPECT_EQ(differ.get(), 'x');

    std::istringstream shortInput("ab");
    shortInput >> "abc";
    EXPECT_TRUE(shortInput.fail());
    EXPECT_TRUE(shortInput.eof());

    // The second 'b' of the literal needs its own input character; the one already matched must
    // not count twice.
    std::istringstream repeated("ab");
    repeated >> "abb";
    EXPECT_TRUE(repeated.fail());
}

TEST(QDStreamTools, SafeString)
{
    EXPECT_EQ(qd_safe_string(nullptr), "");
    EXPECT_EQ(qd_safe_string("text"), "text");
    EXPECT_EQ(qd_safe_string("a\0b", 3), std::string("a\0b", 3));
    EXPECT_EQ(qd_safe_string(nullptr, 3), "");
    EXPECT_EQ(qd_safe_string("abc", 0), "");
    EXPECT_EQ(qd_safe_string("abc", -1), "");
}

TEST(QDStreamTools, CharacterTests)
{
    for (int c = -128; c < 128; ++c)
    {
        const char ch = static_cast<char>(c);
        const std::string digits = "0123456789abcdefABCDEF";
        const size_t at = digits.find(ch);
        const bool hex = c != 0 && at != std::string::npos;
        EXPECT_EQ(is_char_hex(ch), hex) << c;
        // Positions 0 to 15 are the nybble values themselves. Upper case starts at position 16, so
        // 'A' gives 16 - 6 = 10.
        EXPECT_EQ(int(hex_as_nybble(ch)), hex ? int(at < 16 ? at : at - 6) : 0) << c;
    }

    const struct
    {
        wchar_t c;
        bool individual;
    } cases[] = {
        {0x2E7F, false}, {0x2E80, true}, {0x4E00, true},  {0x9FFF, true},  {0xA000, false},
        {0xABFF, false}, {0xAC00, true}, {0xD7A0, true},  {0xD7A1, false}, {0xF8FF, false},
        {0xF900, true},  {0xFA60, true}, {0xFA61, false}, {0x0041, false}, {-0x4E00, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(iswindividual(c.c), c.individual) << std::hex << static_cast<int>(c.c);
    }
}

TEST(QDMemoryStream, ReadsCallerBytes)
{
    QDMemoryStream none(nullptr, 0);
    EXPECT_EQ(none.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(none.eof());

    const unsigned char bytes[] = {'a', 0xFF, 0x00, 'z'};
    QDMemoryStream stream(bytes, sizeof(bytes));
    EXPECT_EQ(stream.peek(), 'a');
    char out[4];
    EXPECT_EQ(fullread(stream, out, 4), 4);
    // The 0xFF and 0x00 bytes must arrive as data, neither ending the stream nor the text.
    EXPECT_EQ(0, std::memcmp(out, bytes, 4));
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());

    QDMemoryStream negative(bytes, -4);
    EXPECT_EQ(negative.get(), std::char_traits<char>::eof());

    // The length 5 leaves out the literal's terminator, so the second number ends at the end of
    // the stream.
    QDMemoryStream text(reinterpret_cast<const unsigned char*>("12 34"), 5);
    int a = 0;
    int b = 0;
    text >> a >> b;
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
}
