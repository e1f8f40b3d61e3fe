/*
 * Checks QDMD5 digests made in one go and from several update() calls, then what misuse prints on
 * standard error. A digest can be read only once it is finalized: the constructor that takes text
 * does this itself, while a default-constructed object needs finalize() after its last update().
 */
#include "qdmd5.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// 33 characters hold the 32 hex digits and the terminator; returning a std::string copies them out
// of the local buffer.
std::string hexOf(const QDMD5& md5)
{
    char hex[33];
    md5.hex_digest(hex);
    return hex;
}

const unsigned char* bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}
} // namespace

// The lengths sit around MD5's 64-byte block. Padding needs at least 9 bytes, so 55 characters
// just fit one block (55 + 9 = 64), 56 spill into a second, and 64 fill one exactly before any
// padding.
TEST(QDMD5, KnownDigests)
{
    const struct
    {
        std::string text;
        const char* hex;
    } cases[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(1000, 'x'), "398533d48111e9f664b1f64cb10c4b63"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(hexOf(QDMD5(bytes(c.text.c_str()))), c.hex);

        // Any split of the input gives the same digest.
        for (size_t step : {1u, 3u, 63u, 64u, 65u})
        {
            QDMD5 chunks;
            for (size_t at = 0; at < c.text.size(); at += step)
            {
                // substr() shortens the last piece: 1000 characters in steps of 63 give 15 full
                // pieces and one of 55.
                chunks.update(c.text.substr(at, step));
            }
            chunks.finalize();
            EXPECT_EQ(hexOf(chunks), c.hex) << step;
        }
    }
}

// The two bytes are the first and last pair of the hex digest for "abc" above. The comparison sets
// a digest made in one go against one built from pieces.
TEST(QDMD5, RawDigestAndComparison)
{
    QDMD5 abc(bytes("abc"));
    unsigned char raw[16];
    abc.raw_digest(raw);
    EXPECT_EQ(raw[0], 0x90);
    EXPECT_EQ(raw[15], 0x72);

    QDMD5 same;
    same.update(bytes("a"), 1);
    same.update(std::string("bc"));
    same.finalize();
    EXPECT_FALSE(abc != same);
    EXPECT_TRUE(abc != QDMD5(bytes("abd")));
}

TEST(QDMD5, MisuseIsReportedOnStandardError)
{
    testing::internal::CaptureStderr();
    // Empty text is reported as invalid input, but the object is still finalized and gives the
    // digest of no data.
    QDMD5 empty(bytes(""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QDMD5::update:  Invalid input!\n");
    EXPECT_EQ(hexOf(empty), "d41d8cd98f00b204e9800998ecf8427e");

    QDMD5 open;
    testing::internal::CaptureStderr();
    open.update(nullptr, 4);
    open.update(std::string());
    // The old content shows how much a refused call writes: only the first character or byte is
    // set to zero, and the rest stays.
    char hex[33] = "unchanged";
    open.hex_digest(hex);
    unsigned char raw[2] = {7, 7};
    open.raw_digest(raw);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QDMD5::update:  Invalid input!\n"
              "QDMD5::update:  Invalid input!\n"
              "QDMD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n"
              "QDMD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n");
    EXPECT_EQ(hex[0], '\0');
    EXPECT_EQ(hex[1], 'n');
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 7);

    // A finalized digest refuses further data and a second finalize(), and keeps its value.
    QDMD5 done(bytes("abc"));
    testing::internal::CaptureStderr();
    done.update(bytes("more"), 4);
    done.finalize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QDMD5::update:  Can't update a finalized digest!\n"
                                                      "QDMD5::finalize:  Already finalized this digest!\n");
    EXPECT_EQ(hexOf(done), "900150983cd24fb0d6963f7d28e17f72");
}
