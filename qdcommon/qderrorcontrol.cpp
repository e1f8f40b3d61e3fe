/*
 * Applies logging settings, as a whole map or one value at a time, and keeps a short call trail.
 * The settings live in a shared object reached through Globals; level changes are made under the
 * log mutex and paired with invalidateCallSites, because log statements cache their decisions. The
 * trail has its own mutex, and push and print give up rather than wait long for it.
 */
#include "qderrorcontrol.h"

#include "qderrorinternal.h"
#include "qdsd.h"

#include <algorithm>
#include <cctype>
#include <map>

using namespace QDErrorInternal;

namespace
{
const std::size_t MAX_CALL_STACK_ENTRIES = 512;

const std::map<std::string, QDError::ELevel>& levelNames()
{
    // Built on the first call, so decodeLevel does not depend on the initialization order of other
    // source files.
    static const std::map<std::string, QDError::ELevel> sNames = {
        {"ALL", QDError::LEVEL_DEBUG}, {"DEBUG", QDError::LEVEL_DEBUG}, {"INFO", QDError::LEVEL_INFO},
        {"WARN", QDError::LEVEL_WARN}, {"ERROR", QDError::LEVEL_ERROR}, {"NONE", QDError::LEVEL_NONE}};
    return sNames;
}

void setLevels(LevelMap& map, const QDSD& names, QDError::ELevel level)
{
    // A name listed twice keeps the later level: "Foo" under DEBUG in one entry and WARN in the
    // next ends as WARN.
    for (std::size_t i = 0; i < names.size(); ++i)
        map[names[i].asString()] = level;
}
} // namespace

namespace QDError
{

std::vector<std::string> QDCallStacks::sBuffer;

ELevel decodeLevel(std::string name)
{
    // The name is this function's own copy, so it is changed in place: "warn" becomes "WARN" and
    // matches. The unsigned char parameter matters because toupper is undefined for negative char
    // values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const auto& names = levelNames();
    auto found = names.find(name);
    if (found != names.end())
        return found->second;
    QD_LOG_WARN() << "unrecognized logging level: '" << name << "'";
    return LEVEL_INFO;
}

void configure(const QDSD& config)
{
    Globals& globals = Globals::getInstance();
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    // The settings object is edited in place, so old maps must be emptied or names missing from
    // the new map would keep their levels. Recorders and the time function are left as they were.
    globals.invalidateCallSites();
    SettingsConfigPtr settings = globals.getSettingsConfig();
    settings->mFunctionLevelMap.clear();
    settings->mClassLevelMap.clear();
    settings->mFileLevelMap.clear();
    settings->mTagLevelMap.clear();
    settings->mUniqueLogMessages.clear();

    settings->mDefaultLevel = decodeLevel(config["default-level"].asString());
    // An absent key keeps the current value, unlike the level maps, which start empty each time.
    if (config.has("log-always-flush"))
        settings->mLogAlwaysFlush = config["log-always-flush"].asBoolean();
    if (config.has("enabled-log-types-mask"))
        settings->mEnabledLogTypesMask = std::uint32_t(config["enabled-log-types-mask"].asInteger());

    const QDSD& entries = config["settings"];
    if (entries.isArray())
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const QDSD& entry = entries[i];
            if (!entry.isMap() || entry.size() == 0)
                continue;
            ELevel level = decodeLevel(entry["level"].asString());
            setLevels(settings->mFunctionLevelMap, entry["functions"], level);
            setLevels(settings->mClassLevelMap, entry["classes"], level);
            setLevels(settings->mFileLevelMap, entry["files"], level);
            setLevels(settings->mTagLevelMap, entry["tags"], level);
        }
    }
    // Decisions taken while the maps were being refilled (the warnings above)
    // must not outlive them.
    globals.invalidateCallSites();
    logMutex->unlock();
}

void setDefaultLevel(ELevel level)
{
    Globals& globals = Globals::getInstance();
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    // Invalidation and the new level share one hold of the mutex, under which call sites are also
    // registered, so no site can cache a decision from the old level in between.
    globals.invalidateCallSites();
    globals.getSettingsConfig()->mDefaultLevel = level;
    logMutex->unlock();
}

ELevel getDefaultLevel()
{
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    ELevel level = Globals::getInstance().getSettingsConfig()->mDefaultLevel;
    logMutex->unlock();
    return level;
}

void setEnabledLogTypesMask(std::uint32_t mask)
{
    // The mask is atomic, so no mutex is needed, and the recorders' enabled() reads it anew on
    // every call.
    Globals::getInstance().getSettingsConfig()->mEnabledLogTypesMask = mask;
}

void resetSettings()
{
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    Globals::getInstance().resetSettingsConfig();
    logMutex->unlock();
    dropLogControlFile();
}

void QDCallStacks::push(const char* function, int line)
{
    // Makes at most 5 attempts 10 ms apart; if the mutex stays busy the entry is dropped.
    QDMutexTrylock lock(getMutex<STACKS_MUTEX>(), LOCK_ATTEMPTS, LOCK_DELAY_MS);
    if (!lock.isLocked())
        return;
    // A full trail is emptied, not shifted: the 513th push leaves just its own entry.
    if (sBuffer.size() >= MAX_CALL_STACK_ENTRIES)
        sBuffer.clear();
    sBuffer.push_back(std::string(function ? function : "") + " line " + std::to_string(line) + " ");
}

void QDCallStacks::print()
{
    QDMutexTrylock lock(getMutex<STACKS_MUTEX>(), LOCK_ATTEMPTS, LOCK_DELAY_MS);
    if (!lock.isLocked() || sBuffer.empty())
        return;
    QD_LOG_INFO() << " ************* PRINT OUT QD CALL STACKS ************* ";
    for (auto entry = sBuffer.rbegin(); entry != sBuffer.rend(); ++entry)
    {
        QD_LOG_INFO() << *entry;
    }
    QD_LOG_INFO() << " *************** END OF QD CALL STACKS *************** ";
    sBuffer.clear();
}

void QDCallStacks::clear()
{
    sBuffer.clear();
}

void QDCallStacks::cleanup()
{
    sBuffer.clear();
}

} // namespace QDError

bool debugLoggingEnabled(const std::string& tag)
{
    QDMutexTrylock lock(getMutex<LOG_MUTEX>(), LOCK_ATTEMPTS, LOCK_DELAY_MS);
    // A busy log mutex reads as "not enabled".
    if (!lock.isLocked())
        return false;
    SettingsConfigPtr settings = Globals::getInstance().getSettingsConfig();
    return settings->mTagLevelMap.count(tag) > 0;
}
