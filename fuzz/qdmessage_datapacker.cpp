// Reads arbitrary bytes as a run of every field type through the text packer
// (with and without names) and the binary packer. The input is copied into a
// buffer of exactly its size so that any read past it is caught.

#include "qdcolor4.h"
#include "qdcolor4u.h"
#include "qddatapacker.h"
#include "qderrorcontrol.h"
#include "qduuid.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector4.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void readAll(QDDataPacker& packer)
{
    // Large enough for any binary field the text form can describe, and for
    // the rest of any input the binary form reads.
    static std::vector<std::uint8_t> out;
    std::string s;
    std::int32_t size = 0;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::int16_t s16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t s32 = 0;
    float f32 = 0.f;
    QDColor4 c4;
    QDColor4U c4u;
    QDVector2 v2;
    QDVector3 v3;
    QDVector4 v4;
    QDUUID id;
    for (int round = 0; round < 4 && packer.hasNext(); ++round)
    {
        packer.unpackString(s, "s");
        out.assign(1 << 16, 0);
        packer.unpackBinaryData(out.data(), size, "b");
        packer.unpackBinaryDataFixed(out.data(), 8, "f");
        packer.unpackU8(u8, "u8");
        packer.unpackU16(u16, "u16");
        packer.unpackS16(s16, "s16");
        packer.unpackU32(u32, "u32");
        packer.unpackS32(s32, "s32");
        packer.unpackF32(f32, "f32");
        packer.unpackColor4(c4, "c4");
        packer.unpackColor4U(c4u, "c4u");
        packer.unpackVector2(v2, "v2");
        packer.unpackVector3(v3, "v3");
        packer.unpackVector4(v4, "v4");
        packer.unpackUUID(id, "id");
        packer.unpackFixed(f32, "fixed", true, 8, 7);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
    {
        return 0;
    }
    std::vector<char> text(data, data + size);
    for (bool names : {false, true})
    {
        QDDataPackerAsciiBuffer reader(text.data(), std::int32_t(text.size()));
        reader.setIncludeNames(names);
        readAll(reader);
    }
    std::vector<std::uint8_t> bytes(data, data + size);
    QDDataPackerBinaryBuffer reader(bytes.data(), std::int32_t(bytes.size()));
    readAll(reader);
    return 0;
}
