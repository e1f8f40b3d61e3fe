/*
 * Keeps run-once and repeating jobs in two lists and calls the due ones by the frame clock. run()
 * first collects the due entries in a local list and only then calls them, so a job may add or
 * remove jobs on the same runner while it runs. Handles count up from 1, which leaves 0 to mean a
 * refused null job.
 */
#include "qdrunner.h"

#include "qdframetimer.h"

#include <utility>

QDRunner::QDRunInfo::QDRunInfo(int64_t handle, run_ptr_t runnable, ERunSchedule schedule,
                               double next_run_after, double increment)
    : mHandle(handle), mRunnable(std::move(runnable)), mSchedule(schedule), mNextRunAt(next_run_after),
      mIncrement(increment)
{
}

QDRunner::QDRunner() : mNextHandle(1)
{
}

QDRunner::~QDRunner()
{
    mRunOnce.clear();
    mRunEvery.clear();
}

size_t QDRunner::run()
{
    const double now = QDFrameTimer::sTotalSeconds;
    std::vector<QDRunInfo> run_now;

    auto keep_end = mRunOnce.begin();
    for (auto it = mRunOnce.begin(); it != mRunOnce.end(); ++it)
    {
        if (it->mNextRunAt < now)
        {
            run_now.push_back(std::move(*it));
        }
        else
        {
            if (keep_end != it)
            {
                *keep_end = std::move(*it);
            }
            ++keep_end;
        }
    }
    mRunOnce.erase(keep_end, mRunOnce.end());

    for (QDRunInfo& info : mRunEvery)
    {
        if (info.mNextRunAt < now)
        {
            // Counted from now, not from the missed due time, so a late frame causes one call and
            // no burst: due at 10 with period 5 and seen at 17, the job is next due at 22.
            info.mNextRunAt = now + info.mIncrement;
            run_now.push_back(info);
        }
    }

    // A job that an earlier one removes during this pass is still called, as run_now holds its own
    // reference.
    for (QDRunInfo& info : run_now)
    {
        info.mRunnable->run(this, info.mHandle);
    }
    return run_now.size();
}

int64_t QDRunner::addRunnable(run_ptr_t runnable, ERunSchedule schedule, double seconds)
{
    if (!runnable)
    {
        return 0;
    }
    int64_t handle = mNextHandle++;
    double next_run = QDFrameTimer::sTotalSeconds + seconds;
    QDRunInfo info(handle, std::move(runnable), schedule, next_run, seconds);
    if (schedule == RUN_EVERY)
    {
        mRunEvery.push_back(std::move(info));
    }
    else
    {
        mRunOnce.push_back(std::move(info));
    }
    return handle;
}

QDRunner::run_ptr_t QDRunner::removeRunnable(int64_t handle)
{
    for (auto* list : {&mRunOnce, &mRunEvery})
    {
        for (auto it = list->begin(); it != list->end(); ++it)
        {
            if (it->mHandle == handle)
            {
                // Copied before the erase destroys the entry and its pointer.
                run_ptr_t runnable = it->mRunnable;
                list->erase(it);
                return runnable;
            }
        }
    }
    return run_ptr_t();
}
