/*
 * Checks the packing of structured values into zlib data and the result code for each kind of bad
 * input. The inputs are built with zlib directly, through compressWith, so that a faulty stream
 * can be made without the code under test. A stream passes through decompression, removal of an
 * old text header and parsing, and the error code tells which stage refused it. The nav mesh
 * reader returns raw bytes instead of a value and accepts gzip as well, which unzip_qdsd does not.
 */
#include "qduziphelper.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

namespace
{
// Packs the data in a single deflate call. windowBits also selects the wrapper: 15 gives a zlib
// header and checksum, 15 + 16 gives gzip.
std::string compressWith(const std::string& data, int windowBits)
{
    z_stream strm{};
    EXPECT_EQ(deflateInit2(&strm, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so one Z_FINISH call can reach the end of the
    // stream. The unused rest is cut off below with total_out.
    std::string out(deflateBound(&strm, data.size()) + 32, '\0');
    // zlib declares its input pointer as non-const but does not write through it.
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = reinterpret_cast<Bytef*>(out.data());
    strm.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return out;
}

std::string zlibOf(const std::string& data)
{
    return compressWith(data, 15);
}

std::string gzipOf(const std::string& data)
{
    return compressWith(data, 15 + 16);
}

std::string binaryOf(const QDSD& sd)
{
    std::ostringstream out;
    QDSDSerialize::toBinary(sd, out);
    return out.str();
}

QDUZipHelper::EUnzipResult unzip(QDSD& sd, const std::string& data,
                                 std::uint32_t maxOutput = QDUZipHelper::UNZIP_MAX_OUTPUT)
{
    return QDUZipHelper::unzip_qdsd(sd, reinterpret_cast<const std::uint8_t*>(data.data()),
                                    static_cast<std::int32_t>(data.size()), maxOutput);
}

// Wraps the integer 1 in the given number of arrays: nested(2) is [[1]], and nested(0) is the bare
// integer.
QDSD nested(int depth)
{
    QDSD value(1);
    for (int i = 0; i < depth; ++i)
    {
        QDSD outer = QDSD::emptyArray();
        outer.append(value);
        value = outer;
    }
    return value;
}

// Exactly 17 characters, with no line feed at the end.
const std::string kOldHeader = "<? QDSD/Binary ?>";
} // namespace

TEST(QDUZipHelper, RoundTripsValues)
{
    // The 100000 equal bytes make the size limit below meaningful, since only real compression
    // gets under 2000 bytes.
    QDSD value = qdsd::map("mesh", QDSD(QDSD::Binary(100000, 7)), "lod", qdsd::array(1, 2.5, "three"), "id",
                           QDUUID("01234567-89ab-cdef-0123-456789abcdef"));
    std::string zipped = zip_qdsd(value);
    ASSERT_GE(zipped.size(), 2u);
    // 0x78 stands for deflate with a 32 KB window, and 0xDA marks the highest compression level in
    // the zlib header.
    EXPECT_EQ(static_cast<unsigned char>(zipped[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(zipped[1]), 0xDA);
    EXPECT_LT(zipped.size(), 2000u);

    QDSD back;
    EXPECT_EQ(unzip(back, zipped), QDUZipHelper::UNZIP_OK);
    EXPECT_TRUE(qdsd_equals(back, value));

    // The byte count covers only the packed part, so the text behind it does not belong to the
    // input.
    std::istringstream stream(zipped + "trailing");
    QDSD fromStream;
    EXPECT_EQ(QDUZipHelper::unzip_qdsd(fromStream, stream, static_cast<std::int32_t>(zipped.size())),
              QDUZipHelper::UNZIP_OK);
    EXPECT_TRUE(qdsd_equals(fromStream, value));

    // An undefined value is the single byte "!".
    QDSD undef(5);
    EXPECT_EQ(unzip(undef, zip_qdsd(QDSD())), QDUZipHelper::UNZIP_OK);
    EXPECT_TRUE(undef.isUndefined());
    // Inflated by hand, because the parser would hide what the packed bytes are.
    z_stream check{};
    std::string zippedUndef = zip_qdsd(QDSD());
    char out[8];
    check.next_in = reinterpret_cast<Bytef*>(zippedUndef.data());
    check.avail_in = static_cast<uInt>(zippedUndef.size());
    check.next_out = reinterpret_cast<Bytef*>(out);
    check.avail_out = sizeof(out);
    ASSERT_EQ(inflateInit(&check), Z_OK);
    EXPECT_EQ(inflate(&check, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(std::string(out, check.total_out), "!");
    inflateEnd(&check);
}

TEST(QDUZipHelper, UnzipFailuresByCause)
{
    std::string good = zip_qdsd(qdsd::map("k", std::string(5000, 'v')));
    std::string random(300, '\0');
    // A fixed seed gives the same bytes on every run. The unsigned arithmetic wraps by definition,
    // and the bytes come from bit 16 upwards because the low bits of such a generator repeat
    // quickly.
    unsigned seed = 7;
    for (char& c : random)
    {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    // The low four bits of a zlib header's first byte must be 8, for deflate. Here they are 2, so
    // the header is refused whatever follows.
    random[0] = 0x12;
    struct Case
    {
        const char* label;
        std::string input;
        QDUZipHelper::EUnzipResult expected;
    };
    // Input that ends too early is a buffer error, even if only two bytes of the closing checksum
    // are gone. Bytes that are not zlib data are a data error, and data that unpacks but holds no
    // value is a parse error. The old header is dropped without a line feed behind it, so that
    // line feed reaches the parser and fails. An integer inside 95 arrays is the deepest nesting
    // accepted.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2), QDUZipHelper::UNZIP_BUFFER_ERROR},
        {"trailer missing", good.substr(0, good.size() - 2), QDUZipHelper::UNZIP_BUFFER_ERROR},
        {"empty", std::string(), QDUZipHelper::UNZIP_BUFFER_ERROR},
        {"random bytes", random, QDUZipHelper::UNZIP_DATA_ERROR},
        {"gzip", gzipOf(binaryOf(QDSD(1))), QDUZipHelper::UNZIP_DATA_ERROR},
        {"not a value", zlibOf("x"), QDUZipHelper::UNZIP_PARSE_ERROR},
        {"empty content", zlibOf(""), QDUZipHelper::UNZIP_PARSE_ERROR},
        {"old header then value", zlibOf(kOldHeader + binaryOf(QDSD(42))), QDUZipHelper::UNZIP_OK},
        {"old header and line feed", zlibOf(kOldHeader + "\n" + binaryOf(QDSD(42))),
         QDUZipHelper::UNZIP_PARSE_ERROR},
        {"95 levels", zlibOf(binaryOf(nested(95))), QDUZipHelper::UNZIP_OK},
        {"96 levels", zlibOf(binaryOf(nested(96))), QDUZipHelper::UNZIP_PARSE_ERROR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QDSD value;
        EXPECT_EQ(unzip(value, c.input), c.expected);
    }

    QDSD value;
    // The table compares result codes only, so the value behind the old header is checked here.
    ASSERT_EQ(unzip(value, zlibOf(kOldHeader + binaryOf(QDSD(42)))), QDUZipHelper::UNZIP_OK);
    EXPECT_EQ(value.asInteger(), 42);

    // A negative byte count is no input at all.
    EXPECT_EQ(QDUZipHelper::unzip_qdsd(value, reinterpret_cast<const std::uint8_t*>(good.data()), -5),
              QDUZipHelper::UNZIP_BUFFER_ERROR);
}

TEST(QDUZipHelper, OutputSizeIsCapped)
{
    qdtest::LogCapture log;
    // 3 MB of zeros pack into less than 10000 bytes, so the packed size says nothing about the
    // memory needed. The cap therefore applies to the output: 1 MB refuses this block and 4 MB
    // lets it through.
    QDSD big(QDSD::Binary(3 * 1024 * 1024, 0));
    std::string zipped = zip_qdsd(big);
    ASSERT_FALSE(zipped.empty());
    EXPECT_LT(zipped.size(), 10000u);

    QDSD value;
    EXPECT_EQ(unzip(value, zipped, 1024 * 1024), QDUZipHelper::UNZIP_MEM_ERROR);
    EXPECT_TRUE(value.isUndefined());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Decompressed QDSD block exceeds 1048576 bytes; refused."));
    EXPECT_EQ(unzip(value, zipped, 4 * 1024 * 1024), QDUZipHelper::UNZIP_OK);

    std::istringstream stream(zipped);
    // Starts as true, so that false afterwards must have been written by the call.
    bool valid = true;
    std::uint64_t size = 0;
    std::uint8_t* raw =
        unzip_qdsdNavMesh(valid, size, stream, static_cast<std::int32_t>(zipped.size()), 1024 * 1024);
    EXPECT_EQ(raw, nullptr);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Failed to unzip QDSD NavMesh block: output exceeds 1048576"));

    // A byte count far beyond the data reads only what the stream holds.
    std::istringstream shortStream(zipped);
    EXPECT_EQ(QDUZipHelper::unzip_qdsd(value, shortStream, 0x7FFFFFFF), QDUZipHelper::UNZIP_OK);
}

TEST(QDUZipHelper, StripDeprecatedHeader)
{
    std::string exact = kOldHeader;
    // With nothing behind it the header is not stripped, and both the size and the 99 stay as they
    // were.
    std::uint32_t size = 17;
    std::uint32_t header = 99;
    const auto* data = reinterpret_cast<const std::uint8_t*>(exact.data());
    EXPECT_EQ(strip_deprecated_header(data, size, &header), data);
    EXPECT_EQ(size, 17u);
    EXPECT_EQ(header, 99u);

    std::string more = kOldHeader + "Z";
    data = reinterpret_cast<const std::uint8_t*>(more.data());
    size = 18;
    // One byte follows the header, so the pointer moves by 17 and one byte remains. The third
    // argument receives 18, not the distance moved, so it cannot serve as an offset into the data.
    EXPECT_EQ(strip_deprecated_header(data, size, &header), data + 17);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(header, 18u);
    // Set again because the call before reduced it to 1. The third argument may be left out.
    size = 18;
    EXPECT_EQ(strip_deprecated_header(data, size), data + 17);

    // Also 18 bytes long, so it is the text and not the length that prevents stripping.
    std::string other = "<? QDSD/XML ?>....";
    data = reinterpret_cast<const std::uint8_t*>(other.data());
    size = 18;
    EXPECT_EQ(strip_deprecated_header(data, size, &header), data);
    EXPECT_EQ(size, 18u);
}

TEST(QDUZipHelper, NavMeshTakesZlibAndGzip)
{
    qdtest::LogCapture log;
    const std::string payload = "navigation mesh bytes " + std::string(40000, 'n');
    for (const std::string& zipped : {zlibOf(payload), gzipOf(payload)})
    {
        std::istringstream stream(zipped);
        bool valid = false;
        std::uint64_t size = 0;
        std::uint8_t* raw = unzip_qdsdNavMesh(valid, size, stream, static_cast<std::int32_t>(zipped.size()));
        ASSERT_NE(raw, nullptr);
        EXPECT_TRUE(valid);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), size), payload);
        // The buffer belongs to the caller and has to be released with free, not delete.
        std::free(raw);
    }

    std::string gzip = gzipOf(payload);
    QDSD value;
    EXPECT_EQ(unzip(value, gzip), QDUZipHelper::UNZIP_DATA_ERROR);

    std::string cut = gzip.substr(0, gzip.size() / 2);
    std::istringstream cutStream(cut);
    bool valid = true;
    // On failure the size is not touched, so callers must look at the pointer or the flag before
    // using it.
    std::uint64_t size = 123;
    EXPECT_EQ(unzip_qdsdNavMesh(valid, size, cutStream, static_cast<std::int32_t>(cut.size())), nullptr);
    EXPECT_FALSE(valid);
    EXPECT_EQ(size, 123u);

    std::istringstream corrupt(std::string(64, 'q'));
    valid = true;
    EXPECT_EQ(unzip_qdsdNavMesh(valid, size, corrupt, 64), nullptr);
    EXPECT_FALSE(valid);

    std::istringstream empty;
    valid = true;
    // No input returns a null pointer but leaves the flag true, so the flag alone does not promise
    // data.
    EXPECT_EQ(unzip_qdsdNavMesh(valid, size, empty, 0), nullptr);
    EXPECT_TRUE(valid);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "No data to unzip."));
}
