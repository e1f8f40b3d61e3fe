/*
 * Decides when a watched file must be read again, from its existence and modification time.
 * checkAndReload(), called directly or by the timer, runs loadFile() only if Impl::check() reports
 * a change. The new time is recorded as loaded only after loadFile() succeeds, so a failed load of
 * a newer file is tried again at a later check.
 */
#include "qdlivefile.h"

#include "qdeventtimer.h"
#include "qdfile.h"
#include "qdframetimer.h"

#include <cstdint>

#include <sys/stat.h>

namespace
{

class LiveFileEventTimer : public QDEventTimer
{
public:
    LiveFileEventTimer(QDLiveFile& file, float refresh_period) : QDEventTimer(refresh_period), mLiveFile(file)
    {
    }

    bool tick() override
    {
        mLiveFile.checkAndReload();
        return false;
    }

private:
    QDLiveFile& mLiveFile;
};

} // namespace

struct QDLiveFile::Impl
{
    Impl(const std::string& filename, float refresh_period)
        : mRefreshPeriod(refresh_period), mFilename(filename)
    {
    }

    bool check();

    // Lets the very first check go ahead without waiting for a refresh period to pass.
    bool mForceCheck = true;
    float mRefreshPeriod;
    QDFrameTimer mRefreshTimer;
    std::string mFilename;
    std::int64_t mLastModTime = 0;
    std::int64_t mLastStatTime = 0;
    bool mLastExists = false;
    // The timer refers back to the QDLiveFile that owns it through Impl, so the two end together.
    std::unique_ptr<LiveFileEventTimer> mEventTimer;
};

bool QDLiveFile::Impl::check()
{
    if (!mForceCheck && mRefreshTimer.getElapsedTimeF32() < mRefreshPeriod)
    {
        return false;
    }
    mForceCheck = false;
    mRefreshTimer.reset();

    struct stat stat_data;
    if (QDFile::stat(mFilename, &stat_data) != 0)
    {
        // A deletion is reported once; further checks return false until the file is back.
        if (!mLastExists)
        {
            return false;
        }
        mLastExists = false;
        QD_LOG_DEBUG() << "detected deleted file '" << mFilename << "'";
    }
    else
    {
        const std::int64_t modTime = stat_data.st_mtime;
        // A file that reappears counts as changed whatever its time. Otherwise only a later time
        // does: after loading time 100, 100 and 90 are ignored and 101 is reported.
        if (mLastExists)
        {
            if (modTime <= mLastModTime)
            {
                mLastStatTime = modTime;
                return false;
            }
            QD_LOG_DEBUG() << "detected updated file '" << mFilename << "'";
        }
        else
        {
            QD_LOG_DEBUG() << "detected created file '" << mFilename << "'";
        }
        mLastExists = true;
        mLastStatTime = modTime;
    }
    QD_LOG_INFO() << "detected file change '" << mFilename << "'";
    return true;
}

QDLiveFile::QDLiveFile(const std::string& filename, float refresh_period)
    : mImpl(std::make_unique<Impl>(filename, refresh_period))
{
}

QDLiveFile::~QDLiveFile() = default;

bool QDLiveFile::checkAndReload()
{
    if (mImpl->check() && loadFile())
    {
        mImpl->mLastModTime = mImpl->mLastStatTime;
        changed();
        return true;
    }
    return false;
}

std::string QDLiveFile::filename() const
{
    return mImpl->mFilename;
}

void QDLiveFile::addToEventTimer()
{
    mImpl->mEventTimer = std::make_unique<LiveFileEventTimer>(*this, mImpl->mRefreshPeriod);
}
