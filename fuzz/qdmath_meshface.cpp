// Mesh face unpacking: any structured value (given here in the binary form,
// as a mesh block holds it once decompressed) is unpacked without harm into a
// mesh volume, plain or mirrored and inverted as the first byte chooses, and
// every triangle index of every face names one of its vertices.

#include "qdfuzz.h"

#include "qdpointer.h"
#include "qdsdserialize.h"
#include "qduuid.h"
#include "qdvolume.h"
#include "qdvolumeparams.h"

#include <sstream>

namespace
{
QDVolume& meshVolume(std::uint8_t flags)
{
    static QDPointer<QDVolume> sVolumes[4];
    QDPointer<QDVolume>& volume = sVolumes[flags & 3];
    if (volume.isNull())
    {
        QDVolumeParams params;
        std::uint8_t type = QD_SCULPT_TYPE_MESH;
        if (flags & 1)
        {
            type |= QD_SCULPT_FLAG_MIRROR;
        }
        if (flags & 2)
        {
            type |= QD_SCULPT_FLAG_INVERT;
        }
        params.setSculptID(QDUUID("00000000-0000-0000-0000-000000000001"), type);
        volume = new QDVolume(params, 1.f);
    }
    return *volume;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    if (!size)
    {
        return 0;
    }
    QDSD mdl;
    std::istringstream in(qdfuzz::text(data + 1, size - 1));
    if (QDSDSerialize::fromBinary(mdl, in, static_cast<int64_t>(size - 1)) <= 0)
    {
        return 0;
    }
    QDVolume& volume = meshVolume(data[0]);
    if (!volume.unpackVolumeFacesInternal(mdl))
    {
        return 0;
    }
    for (int i = 0; i < volume.getNumVolumeFaces(); ++i)
    {
        const QDVolumeFace& face = volume.getVolumeFace(i);
        for (int k = 0; k < face.mNumIndices; ++k)
        {
            qdfuzz::check(face.mIndices[k] < face.mNumVertices, "a triangle index names a vertex",
                          "face " + std::to_string(i) + " index " + std::to_string(face.mIndices[k]) + " of " +
                              std::to_string(face.mNumVertices) + " vertices");
        }
    }
    return 0;
}
