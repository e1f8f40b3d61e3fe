/*
 * Looks up texts through one shared translation bridge; a single mutex guards its replacement and
 * stays held for the whole of each lookup.
 */
#include "qdnetstrings.h"

#include <mutex>

namespace
{
std::mutex sBridgeMutex;
QDTranslationBridge::ptr_t sBridge;
} // namespace

void QDNetStrings::setTranslationBridge(const QDTranslationBridge::ptr_t& bridge)
{
    std::lock_guard<std::mutex> lock(sBridgeMutex);
    sBridge = bridge;
}

std::string QDNetStrings::get(const std::string& key)
{
    std::lock_guard<std::mutex> lock(sBridgeMutex);
    return sBridge ? sBridge->getString(key) : key;
}
