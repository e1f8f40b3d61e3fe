/*
 * Hands every input unchanged to the shared codec harness as PNG.
 */
#include "qdimagefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qdFuzzImageCodec(IMAGE_CODEC_PNG, data, size);
    return 0;
}
