/*
 * Checks that a running CRC gives the same value however its input is cut up, whether it comes
 * from memory or from a file. Expected values come from zlib's crc32, a known constant, or a
 * second QDCRC fed with one buffer. File updates continue from the current value, so inputs that
 * cannot be read or are empty must leave that value as it was.
 */
#include "qdcrc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <zlib.h>

#include "qderror.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

namespace
{
// The pointer is valid only as long as the string. A temporary argument lasts until the end of the
// full expression, which covers a call to update.
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The stream closes on return, so the content is on disk before anything reads the file.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}
} // namespace

TEST(QDCRC, Buffers)
{
    EXPECT_EQ(QDCRC().getCRC(), 0u);

    QDCRC check;
    check.update(bytes("123456789"), 9);
    // The standard CRC-32 check value for the digits 1 to 9.
    EXPECT_EQ(check.getCRC(), 0xCBF43926u);

    std::string data;
    for (int i = 0; i < 1000; ++i)
    {
        data.push_back(static_cast<char>(i * 7));
    }
    QDCRC split;
    split.update(bytes(data), 1);
    EXPECT_EQ(split.getCRC(), crc32(0, bytes(data), 1));
    // A zero-length piece must not disturb the value. The pieces add up to 1 + 0 + 500 + 499 =
    // 1000 bytes.
    split.update(bytes(data) + 1, 0);
    split.update(bytes(data) + 1, 500);
    split.update(bytes(data) + 501, 499);
    EXPECT_EQ(split.getCRC(), crc32(0, bytes(data), 1000));
}

class QDCRCFile : public qdtest::TempHomeTest
{
};

TEST_F(QDCRCFile, AddsTheWholeFile)
{
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
    {
        content[i] = static_cast<char>(i * 31 + 5);
    }
    const std::string path = mHome.path("data.bin");
    writeFile(path, content);

    QDCRC crc;
    crc.update(bytes("head"), 4);
    crc.update(path);
    QDCRC expected;
    expected.update(bytes("head" + content), 4 + content.size());
    EXPECT_EQ(crc.getCRC(), expected.getCRC());
}

TEST_F(QDCRCFile, MissingOrEmptyFilesChangeNothing)
{
    const std::string empty = mHome.path("empty");
    writeFile(empty, "");
    QDCRC crc;
    crc.update(bytes("abc"), 3);
    const uint32_t before = crc.getCRC();
    crc.update(empty);
    crc.update(mHome.path("missing"));
    // A path that names a directory is ignored just like a missing file.
    crc.update(mHome.root());
    EXPECT_EQ(crc.getCRC(), before);
}

TEST(QDCRC, FileShorterThanItsReportedSize)
{
    // Kernel attribute files report a size of a page but hold a short text.
    const std::string path = "/sys/devices/system/cpu/online";
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Content is also empty when the file could not be opened. At 4096 bytes or more the read
    // would no longer fall short of a page.
    if (content.empty() || content.size() >= 4096)
    {
        GTEST_SKIP() << "no short kernel attribute file here";
    }

    qdtest::LogCapture log;
    QDCRC crc;
    crc.update(path);
    QDCRC expected;
    // Only the bytes really read count, not the reported size.
    expected.update(bytes(content), content.size());
    EXPECT_EQ(crc.getCRC(), expected.getCRC());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Short read on " + path));
}

TEST(QDCRCDeathTest, EmptyFileNameIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QDError::addGenericRecorder([](QDError::ELevel, const std::string& line)
                                        { std::fprintf(stderr, "%s\n", line.c_str()); });
            QDCRC().update(std::string());
        },
        "No filename specified");
}
