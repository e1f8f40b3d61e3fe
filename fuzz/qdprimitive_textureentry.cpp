// Reads arbitrary bytes as a texture entry block of a primitive whose face
// count comes from the first byte: once behind a length prefix that matches,
// once with the input's own first four bytes taken as the prefix.

#include "qddatapacker.h"
#include "qderrorcontrol.h"
#include "qdprimitive.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
    {
        return 0;
    }
    QDPrimitive prim;
    prim.setNumTEs(std::uint8_t(data[0] % 64));

    const std::uint32_t length = std::uint32_t(size - 1);
    std::vector<std::uint8_t> framed = {std::uint8_t(length), std::uint8_t(length >> 8),
                                        std::uint8_t(length >> 16), std::uint8_t(length >> 24)};
    framed.insert(framed.end(), data + 1, data + size);
    QDDataPackerBinaryBuffer dp(framed.data(), std::int32_t(framed.size()));
    prim.unpackTEMessage(dp);

    std::vector<std::uint8_t> raw(data + 1, data + size);
    QDDataPackerBinaryBuffer raw_dp(raw.data(), std::int32_t(raw.size()));
    prim.unpackTEMessage(raw_dp);

    // What was applied must write back within the writer's own bounds.
    std::uint8_t out[8192];
    prim.packTEBlock(out, sizeof(out));
    return 0;
}
