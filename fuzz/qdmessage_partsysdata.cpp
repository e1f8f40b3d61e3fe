// Decodes arbitrary bytes as a particle source block: the emptiness test and
// the block decoder as object updates use them, and the current form read
// straight through binary and text packers over the whole input.

#include "qddatapacker.h"
#include "qderrorcontrol.h"
#include "qdpartsysdata.h"

#include <cstdint>
#include <sstream>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
    {
        return 0;
    }
    std::vector<std::uint8_t> bytes(data, data + size);
    const std::int32_t length = std::int32_t(bytes.size());

    QDPartSysData::isNullPS(bytes.data(), length);
    QDPartSysData block;
    block.unpackBlock(bytes.data(), length);
    std::ostringstream printed;
    printed << block;

    QDDataPackerBinaryBuffer binary(bytes.data(), length);
    QDPartSysData current;
    current.unpack(binary);

    std::vector<char> text(data, data + size);
    QDDataPackerAsciiBuffer ascii(text.data(), length);
    QDPartSysData from_text;
    from_text.unpack(ascii);
    return 0;
}
