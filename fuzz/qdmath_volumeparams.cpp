// Volume parameters from structured values (given here in the notation form):
// any value is taken without harm; parameters read back from what they write
// are the same; and a volume is built from them.

#include "qdfuzz.h"

#include "qdpointer.h"
#include "qdsdserialize.h"
#include "qdvolume.h"
#include "qdvolumeparams.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    QDSD input;
    std::istringstream in(qdfuzz::text(data, size));
    if (QDSDSerialize::fromNotation(input, in, static_cast<int64_t>(size)) <= 0)
    {
        return 0;
    }
    QDVolumeParams params;
    const bool valid = params.fromQDSD(input);
    const QDSD written = params.asQDSD();
    QDVolumeParams back;
    back.fromQDSD(written);
    qdfuzz::check(back == params, "volume parameters read back the same", qdfuzz::describe(written));
    qdfuzz::check(qdfuzz::sameValue(back.asQDSD(), written), "volume parameters write the same again",
                  qdfuzz::describe(written));
    if (valid)
    {
        QDPointer<QDVolume> volume = new QDVolume(params, 1.f);
        (void)volume->getNumVolumeFaces();
    }
    return 0;
}
