// The compressed form. The first byte chooses what the rest is: compressed
// data as it arrives (any bytes, refused or read without harm), or a value's
// binary form that is compressed here first, so that the reader behind the
// decompressor is reached too. Whatever is read is compressed again and reads
// back the same.

#include "qdfuzz.h"

#include "qduziphelper.h"

#include <zlib.h>

#include <sstream>
#include <vector>

namespace
{
// Small enough that no input makes the process big.
constexpr uint32_t MAX_OUTPUT = 4 * 1024 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    if (!size)
    {
        return 0;
    }
    const uint8_t mode = data[0];
    std::vector<uint8_t> input(data + 1, data + size);
    if (mode & 1)
    {
        uLongf length = compressBound(static_cast<uLong>(input.size()));
        std::vector<uint8_t> packed(length);
        if (compress2(packed.data(), &length, input.data(), static_cast<uLong>(input.size()), Z_BEST_SPEED) != Z_OK)
        {
            return 0;
        }
        packed.resize(length);
        input.swap(packed);
    }

    if (mode & 2)
    {
        // The raw decompression used for navigation meshes, from a stream.
        std::istringstream in(std::string(input.begin(), input.end()));
        bool valid = false;
        uint64_t outSize = 0;
        uint8_t* raw = unzip_qdsdNavMesh(valid, outSize, in, static_cast<int32_t>(input.size()), MAX_OUTPUT);
        qdfuzz::check(!raw || outSize <= MAX_OUTPUT, "decompressed size within the cap");
        free(raw);
        return 0;
    }

    QDSD value;
    if (QDUZipHelper::unzip_qdsd(value, input.data(), static_cast<int32_t>(input.size()), MAX_OUTPUT) !=
        QDUZipHelper::UNZIP_OK)
    {
        return 0;
    }
    const std::string zipped = zip_qdsd(value);
    qdfuzz::check(!zipped.empty(), "a value read can be compressed", qdfuzz::describe(value));
    QDSD back;
    qdfuzz::check(QDUZipHelper::unzip_qdsd(back, reinterpret_cast<const uint8_t*>(zipped.data()),
                                           static_cast<int32_t>(zipped.size())) == QDUZipHelper::UNZIP_OK,
                  "compressed value reads back", qdfuzz::describe(value));
    qdfuzz::check(qdfuzz::sameValue(value, back), "compressed round trip keeps the value",
                  qdfuzz::describe(value) + "\nread back as\n" + qdfuzz::describe(back));
    return 0;
}
