// Reads arbitrary bytes as the avatar name cache file kept between runs,
// writes the cache back and looks records up.

#include "qdavatarnamecache.h"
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
    QDAvatarNameCache* cache = QDAvatarNameCache::getInstance();
    if (cache->importFile(file))
    {
        cache->idle();
        std::ostringstream out;
        cache->exportFile(out);
        cache->findIdByName("Ann Lee");
    }
    QDAvatarNameCache::deleteSingleton();
    return 0;
}
