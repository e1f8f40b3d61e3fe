// Reads arbitrary bytes as the legacy name cache file kept between runs, then
// writes the cache back and looks a name up.

#include "qdcachename.h"
#include "qderrorcontrol.h"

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
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    QDCacheName cache(nullptr);
    if (cache.importFile(file))
    {
        std::ostringstream out;
        cache.exportFile(out);
        QDUUID id;
        cache.getUUID("Ann Lee", id);
    }
    return 0;
}
