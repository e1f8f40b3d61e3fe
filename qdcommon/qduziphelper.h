#ifndef QD_QDUZIPHELPER_H
#define QD_QDUZIPHELPER_H

#include <cstdint>
#include <istream>
#include <string>

#include "qdsd.h"

// Values compressed as their binary form in one zlib stream.
class QDUZipHelper
{
public:
    enum EUnzipResult
    {
        UNZIP_OK = 0,
        UNZIP_MEM_ERROR = 1,
        UNZIP_DATA_ERROR = 3,
        UNZIP_PARSE_ERROR = 4,
        UNZIP_BUFFER_ERROR = 5
    };

    static constexpr std::int32_t UNZIP_DEPTH_LIMIT = 96;
    // Decompressed output larger than this is refused (UNZIP_MEM_ERROR, with a
    // warning), whatever the compressed input claims.
    static constexpr std::uint32_t UNZIP_MAX_OUTPUT = 256u * 1024u * 1024u;

    // Decompresses and parses size bytes at in into data.
    static EUnzipResult unzip_qdsd(QDSD& data, const std::uint8_t* in, std::int32_t size,
                                   std::uint32_t maxOutput = UNZIP_MAX_OUTPUT);
    // The same on size bytes read from the stream.
    static EUnzipResult unzip_qdsd(QDSD& data, std::istream& is, std::int32_t size,
                                   std::uint32_t maxOutput = UNZIP_MAX_OUTPUT);
};

// The compressed form of the value; empty on failure (with a warning).
std::string zip_qdsd(const QDSD& data);

// Skips the old 17-byte binary header ("<? QDSD/Binary ?>" without line feed)
// when at least one byte follows it: lowers size by 17 and stores 18 in
// *headerSize when given. Otherwise returns in unchanged.
const std::uint8_t* strip_deprecated_header(const std::uint8_t* in, std::uint32_t& size,
                                            std::uint32_t* headerSize = nullptr);
std::uint8_t* strip_deprecated_header(std::uint8_t* in, std::uint32_t& size, std::uint32_t* headerSize = nullptr);

// Decompresses size bytes of zlib or gzip data from the stream without
// parsing them. Returns a malloc'ed buffer of outSize bytes (free() it) with
// valid true, or null; valid false tells the data was incomplete or corrupt.
std::uint8_t* unzip_qdsdNavMesh(bool& valid, std::uint64_t& outSize, std::istream& is, std::int32_t size,
                                std::uint32_t maxOutput = QDUZipHelper::UNZIP_MAX_OUTPUT);

#endif
