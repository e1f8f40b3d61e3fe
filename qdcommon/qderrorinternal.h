#ifndef QD_QDERRORINTERNAL_H
#define QD_QDERRORINTERNAL_H

// The logging state shared by the log statements, the configuration and the
// recorders. Only the logging sources include this header.

#include "qderror.h"
#include "qdmutex.h"
#include "qdpointer.h"
#include "qdrefcount.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace QDErrorInternal
{

using LevelMap = std::map<std::string, QDError::ELevel>;
using TimeFunction = std::string (*)();

// The replaceable part of the logging configuration. Counted atomically
// because readers on every thread take their own reference.
class SettingsConfig : public QDThreadSafeRefCount
{
public:
    QDError::ELevel mDefaultLevel = QDError::LEVEL_DEBUG;
    std::atomic<bool> mLogAlwaysFlush{true};
    // Bit 2 gates the standard-error recorder, bit 3 the fixed-buffer one.
    std::atomic<std::uint32_t> mEnabledLogTypesMask{255};
    LevelMap mFunctionLevelMap;
    LevelMap mClassLevelMap;
    LevelMap mFileLevelMap;
    LevelMap mTagLevelMap;
    std::map<std::string, std::int32_t> mUniqueLogMessages;
    QDError::FatalFunction mCrashFunction;
    TimeFunction mTimeFunction = nullptr;
    std::vector<QDError::RecorderPtr> mRecorders;
    QDMutex mRecorderMutex;
};

using SettingsConfigPtr = QDPointer<SettingsConfig>;

class Globals
{
public:
    static Globals& getInstance();

    // A counted reference to the current settings.
    SettingsConfigPtr getSettingsConfig();
    // Invalidates every cached decision and installs fresh settings.
    void resetSettingsConfig();

    // Call sites whose decision is cached; both under the log mutex.
    void addCallSite(QDError::CallSite& site);
    void removeCallSite(QDError::CallSite& site);
    void invalidateCallSites();

    // Under the log mutex.
    std::string mFatalMessage;

private:
    Globals();

    std::vector<QDError::CallSite*> mCallSites;
    std::mutex mSettingsMutex;
    SettingsConfigPtr mSettingsConfig;
};

enum MutexDiscriminator
{
    LOG_MUTEX = 0,
    STACKS_MUTEX = 1
};

// The process-wide recursive mutexes of logging, made on first use and kept
// for the whole life of the process.
template <MutexDiscriminator MTX> QDMutex* getMutex()
{
    static QDMutex* sMutex = new QDMutex;
    return sMutex;
}

// Deletes the log control file watcher made by initForApplication, if any.
void dropLogControlFile();

// The try-lock every logging operation uses on these mutexes.
constexpr std::uint32_t LOCK_ATTEMPTS = 5;
constexpr std::uint32_t LOCK_DELAY_MS = 10;

} // namespace QDErrorInternal

#endif
