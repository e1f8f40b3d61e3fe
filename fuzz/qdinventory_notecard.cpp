// Reads arbitrary bytes as a notecard asset and, when they parse, writes the
// notecard back and reads that again.

#include "qderrorcontrol.h"
#include "qdnotecard.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    QDNotecard notecard(65536);
    if (notecard.importStream(in))
    {
        std::ostringstream out;
        notecard.exportStream(out);
        std::istringstream again(out.str());
        QDNotecard copy(65536);
        copy.importStream(again);
    }
    return 0;
}
