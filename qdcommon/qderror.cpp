/*
 * Decides whether a log statement runs and delivers its text to the recorders. CallSite::test
 * falls into Log::shouldLog when no decision is cached; that checks the site against the level
 * maps, caches the answer and registers the site. Once the operands are streamed, LogEnd calls
 * Log::flush, which builds a line for each enabled recorder and, at ERROR, calls the crash
 * function before the process aborts. Filters and recorders live in a settings object reached
 * through the one Globals instance; the log mutex guards the registered sites, and replacing the
 * settings also clears their cached decisions.
 */
#include "qderror.h"

#include "qderrorinternal.h"
#include "qdformat.h"

#include <cstdlib>
#include <cxxabi.h>

using namespace QDErrorInternal;

namespace
{
const char* levelText(QDError::ELevel level)
{
    switch (level)
    {
    case QDError::LEVEL_DEBUG:
        return "DEBUG";
    case QDError::LEVEL_INFO:
        return "INFO";
    case QDError::LEVEL_WARN:
        return "WARNING";
    case QDError::LEVEL_ERROR:
        return "ERROR";
    default:
        return "XXX";
    }
}

bool isNoClass(const std::type_info& info)
{
    return info.name() == typeid(QDError::NoClassInfo).name();
}

// Keeps a record on one line. The backslash is doubled too, so a real line break and a typed \n
// stay distinguishable.
std::string escapeMessage(const std::string& message)
{
    std::string escaped;
    escaped.reserve(message.size());
    for (char c : message)
    {
        switch (c)
        {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Adds the print-once prefix; false when this repetition is not recorded.
bool applyPrintOnce(QDErrorInternal::SettingsConfig& settings, std::string& message)
{
    auto found = settings.mUniqueLogMessages.find(message);
    if (found == settings.mUniqueLogMessages.end())
    {
        settings.mUniqueLogMessages.emplace(message, 1);
        message.insert(0, "ONCE: ");
        return true;
    }
    // The first sighting stored 1, so the second makes this 2 and is dropped; 10, 50, 100, 200 and
    // so on are recorded with their count.
    std::int32_t seen = ++found->second;
    if (seen == 10 || seen == 50 || seen % 100 == 0)
    {
        message.insert(0, "ONCE (" + std::to_string(seen) + "th time seen): ");
        return true;
    }
    return false;
}

[[noreturn]] void endProcess()
{
    std::abort();
}
} // namespace

namespace QDErrorInternal
{

Globals& Globals::getInstance()
{
    // Never destroyed: statements may run in the destructors of other statics.
    static Globals* sInstance = new Globals;
    return *sInstance;
}

Globals::Globals() : mSettingsConfig(new SettingsConfig)
{
}

SettingsConfigPtr Globals::getSettingsConfig()
{
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    return mSettingsConfig;
}

void Globals::resetSettingsConfig()
{
    invalidateCallSites();
    SettingsConfigPtr old;
    {
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        old = mSettingsConfig;
        mSettingsConfig = new SettingsConfig;
    }
}

// Takes no lock itself: Log::shouldLog calls it with the log mutex held.
void Globals::addCallSite(QDError::CallSite& site)
{
    mCallSites.push_back(&site);
}

void Globals::removeCallSite(QDError::CallSite& site)
{
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    std::erase(mCallSites, &site);
    logMutex->unlock();
}

void Globals::invalidateCallSites()
{
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    // With the flag down, the site's next test goes back to Log::shouldLog, which registers it
    // again; emptying the list afterwards avoids double entries.
    for (QDError::CallSite* site : mCallSites)
        site->mCached.store(false, std::memory_order_release);
    mCallSites.clear();
    logMutex->unlock();
}

} // namespace QDErrorInternal

namespace QDError
{

CallSite::CallSite(ELevel level, const char* file, int line, const std::type_info& classInfo, const char* function,
                   bool printOnce, const char* const* tags, std::size_t tagCount)
    : mLevel(level), mFile(file), mLine(line), mClassInfo(classInfo), mFunction(function), mTags(nullptr),
      mTagCount(tagCount), mPrintOnce(printOnce), mLevelString(nullptr)
{
    init(tags, tagCount);
}

CallSite::CallSite(ELevel level, const char* file, int line, const std::type_info& classInfo, const char* function,
                   bool printOnce, std::initializer_list<const char*> tags)
    : mLevel(level), mFile(file), mLine(line), mClassInfo(classInfo), mFunction(function), mTags(nullptr),
      mTagCount(tags.size()), mPrintOnce(printOnce), mLevelString(nullptr)
{
    init(tags.begin(), tags.size());
}

void CallSite::init(const char* const* tags, std::size_t tagCount)
{
    mTags = new const char*[tagCount + 1];
    mLevelString = levelText(mLevel);
    mLocationString = qdformat("%s(%d)", abbreviateFile(mFile).c_str(), mLine);
    if (isNoClass(mClassInfo))
        mFunctionString = mFunction;
    else
        mFunctionString = Log::demangle(mClassInfo.name()) + "::" + mFunction;

    // Each tag is followed by a separator: tags A and B give #A#B#, and no tags give a lone #.
    mTagString = "#";
    for (std::size_t i = 0; i < tagCount; ++i)
    {
        if (std::string(tags[i]).find(' ') != std::string::npos)
        {
            // This statement has no tags itself, so building its own site does not lead back here.
            QD_LOG_ERROR() << "Space is not allowed in a log tag at " << mLocationString;
        }
        mTags[i] = tags[i];
        mTagString += tags[i];
        mTagString += "#";
    }
    mTags[tagCount] = nullptr;
}

CallSite::~CallSite()
{
    // A site destroyed before the process ends (one not made by a statement)
    // must not stay in the list of cached sites.
    if (mCached.load(std::memory_order_acquire))
        Globals::getInstance().removeCallSite(*this);
    delete[] mTags;
}

bool Log::shouldLog(CallSite& site)
{
    // When the mutex cannot be had, the statement is skipped this time and decides afresh on its
    // next run.
    QDMutexTrylock lock(getMutex<LOG_MUTEX>(), LOCK_ATTEMPTS, LOCK_DELAY_MS);
    if (!lock.isLocked())
        return false;

    Globals& globals = Globals::getInstance();
    SettingsConfigPtr settings = globals.getSettingsConfig();

    std::string className = demangle(site.mClassInfo.name());
    std::string function = site.mFunction;
    if (!isNoClass(site.mClassInfo))
        function = className + "::" + function;

    // The most specific match wins: function, then class, file, tags and the default. A function
    // set to DEBUG therefore logs even when its class is set to NONE.
    ELevel threshold = settings->mDefaultLevel;
    LevelMap::const_iterator found;
    if ((found = settings->mFunctionLevelMap.find(function)) != settings->mFunctionLevelMap.end())
    {
        threshold = found->second;
    }
    else if ((found = settings->mClassLevelMap.find(className)) != settings->mClassLevelMap.end())
    {
        threshold = found->second;
    }
    else if ((found = settings->mFileLevelMap.find(abbreviateFile(site.mFile))) != settings->mFileLevelMap.end())
    {
        threshold = found->second;
    }
    else if (site.mTagCount > 0)
    {
        // Starts above the statement levels so that a matching tag can lower it. Tags at WARN and
        // DEBUG give DEBUG; a lone match at NONE leaves NONE, which anyTag tells apart from no
        // match.
        ELevel lowest = LEVEL_NONE;
        bool anyTag = false;
        for (std::size_t i = 0; i < site.mTagCount; ++i)
        {
            found = settings->mTagLevelMap.find(site.mTags[i]);
            if (found != settings->mTagLevelMap.end())
            {
                anyTag = true;
                if (found->second < lowest)
                    lowest = found->second;
            }
        }
        if (anyTag)
            threshold = lowest;
    }

    bool result = site.mLevel >= threshold;
    // The answer is stored before the release store of mCached. CallSite::test loads mCached with
    // acquire, so a thread that sees it true also sees this answer.
    site.mShouldLog.store(result, std::memory_order_relaxed);
    site.mCached.store(true, std::memory_order_release);
    globals.addCallSite(site);
    return result;
}

void Log::flush(const std::ostringstream& out, const CallSite& site)
{
    // Held to the end of the method, so it covers the print-once counts, the fatal message and the
    // crash function. When it cannot be had, the line is dropped.
    QDMutexTrylock lock(getMutex<LOG_MUTEX>(), LOCK_ATTEMPTS, LOCK_DELAY_MS);
    if (!lock.isLocked())
        return;

    Globals& globals = Globals::getInstance();
    SettingsConfigPtr settings = globals.getSettingsConfig();
    std::string message = out.str();

    if (site.mPrintOnce && !applyPrintOnce(*settings, message))
        return;

    {
        // Filled at most once, by the first recorder that wants single-line text, then shared by
        // the later ones.
        std::string escaped;
        bool escapedReady = false;
        settings->mRecorderMutex.lock();
        for (const RecorderPtr& recorder : settings->mRecorders)
        {
            if (!recorder->enabled())
                continue;
            std::ostringstream line;
            if (recorder->wantsTime() && settings->mTimeFunction)
                line << settings->mTimeFunction();
            // Separators are written even for switched-off fields, so a line keeps its layout:
            // with no field shown, five blanks precede the colon.
            line << " ";
            if (recorder->wantsLevel())
                line << site.mLevelString;
            line << " ";
            if (recorder->wantsTags())
                line << site.mTagString;
            line << " ";
            if (recorder->wantsLocation() || site.mLevel == LEVEL_ERROR)
                line << site.mLocationString;
            line << " ";
            if (recorder->wantsFunction())
                line << site.mFunctionString;
            line << " : ";
            if (recorder->wantsMultiline())
            {
                line << message;
            }
            else
            {
                if (!escapedReady)
                {
                    escaped = escapeMessage(message);
                    escapedReady = true;
                }
                line << escaped;
            }
            recorder->recordMessage(site.mLevel, line.str());
        }
        settings->mRecorderMutex.unlock();
    }

    if (site.mLevel == LEVEL_ERROR)
    {
        // Keeps the message unescaped and without level, tags or location. The crash function gets
        // the same text, after the recorders have had their line.
        globals.mFatalMessage = message;
        if (settings->mCrashFunction)
            settings->mCrashFunction(message);
    }
}

std::string Log::demangle(const char* mangled)
{
    int status = 0;
    // With null buffer arguments the result is allocated with malloc, so it has to be freed here;
    // freeing null does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || !demangled)
    {
        std::free(demangled);
        return mangled;
    }
    std::string result(demangled);
    std::free(demangled);
    return result;
}

void LogEnd::operator&(std::ostream& out) const
{
    // Streaming binds tighter than &, so the operands are already in the stream. The cast requires
    // an ostringstream, which is what the macros pass through LogStream.
    Log::flush(static_cast<const std::ostringstream&>(out), mSite);
    if (mSite.mLevel == LEVEL_ERROR)
        endProcess();
}

Recorder::Recorder()
    : mWantsTime(true), mWantsTags(true), mWantsLevel(true), mWantsLocation(true), mWantsFunction(true),
      mWantsMultiline(false)
{
}

Recorder::~Recorder() = default;

void addRecorder(RecorderPtr recorder)
{
    if (!recorder)
        return;
    SettingsConfigPtr settings = Globals::getInstance().getSettingsConfig();
    settings->mRecorderMutex.lock();
    settings->mRecorders.push_back(recorder);
    settings->mRecorderMutex.unlock();
}

void removeRecorder(RecorderPtr recorder)
{
    if (!recorder)
        return;
    SettingsConfigPtr settings = Globals::getInstance().getSettingsConfig();
    settings->mRecorderMutex.lock();
    std::erase(settings->mRecorders, recorder);
    settings->mRecorderMutex.unlock();
}

std::string removePrefix(std::string& text, const std::string& prefix)
{
    // Matches anywhere in the text, not just at the start: with prefix b/ the text a/b/c.cpp gives
    // c.cpp.
    std::size_t at = text.find(prefix);
    if (prefix.empty() || at == std::string::npos)
        return text;
    return text.substr(at + prefix.size());
}

std::string abbreviateFile(const std::string& path)
{
    std::string result = path;
    // The path /src/orvane/newview/../qdcommon/a.cpp becomes newview/../qdcommon/a.cpp here and
    // qdcommon/a.cpp in the next step. Log::shouldLog looks files up in this short form, so file
    // level keys must use it.
    result = removePrefix(result, "orvane/");
    return removePrefix(result, "newview/../");
}

void setFatalFunction(const FatalFunction& function)
{
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    // Log::flush calls the function under the same mutex, so it cannot be replaced from another
    // thread during a flush.
    Globals::getInstance().getSettingsConfig()->mCrashFunction = function;
    logMutex->unlock();
}

std::string getFatalMessage()
{
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    // Copied under the mutex because Log::flush writes it there.
    std::string message = Globals::getInstance().mFatalMessage;
    logMutex->unlock();
    return message;
}

} // namespace QDError
