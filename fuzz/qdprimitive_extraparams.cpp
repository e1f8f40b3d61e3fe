// Reads arbitrary bytes as the body of an extra parameter block, the kind
// chosen by the first byte, through the binary and the text packer; whatever
// was read is written back.

#include "qddatapacker.h"
#include "qderrorcontrol.h"
#include "qdnetworkdata.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

namespace
{

std::unique_ptr<QDNetworkData> makeKind(std::uint8_t selector)
{
    switch (selector % 5)
    {
    case 0:
        return std::make_unique<QDFlexibleObjectData>();
    case 1:
        return std::make_unique<QDLightParams>();
    case 2:
        return std::make_unique<QDSculptParams>();
    case 3:
        return std::make_unique<QDLightImageParams>();
    default:
        return std::make_unique<QDExtendedMeshParams>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
    {
        return 0;
    }
    std::vector<std::uint8_t> body(data + 1, data + size);
    std::unique_ptr<QDNetworkData> block = makeKind(data[0]);
    QDDataPackerBinaryBuffer binary(body.data(), std::int32_t(body.size()));
    block->unpack(binary);

    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    std::unique_ptr<QDNetworkData> from_text = makeKind(data[0]);
    QDDataPackerAsciiBuffer ascii(text.data(), std::int32_t(text.size()));
    from_text->unpack(ascii);

    std::uint8_t out[64];
    QDDataPackerBinaryBuffer writer(out, sizeof(out));
    block->pack(writer);
    std::unique_ptr<QDNetworkData> copy = makeKind(data[0]);
    copy->copy(*block);
    return 0;
}
