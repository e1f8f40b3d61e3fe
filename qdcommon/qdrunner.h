#ifndef QD_QDRUNNER_H
#define QD_QDRUNNER_H

#include <cstdint>
#include <memory>
#include <vector>

class QDRunner;

// A job that a QDRunner calls when it is due.
class QDRunnable
{
public:
    virtual ~QDRunnable() = default;
    virtual void run(QDRunner* runner, int64_t handle) = 0;
};

// Jobs due once at a time or every so many seconds, on the frame clock
// (QDFrameTimer::sTotalSeconds). Whoever owns the runner drives it by
// calling run(); it is used on the owning thread only.
class QDRunner
{
public:
    typedef std::shared_ptr<QDRunnable> run_ptr_t;

    enum ERunSchedule
    {
        RUN_IN,
        RUN_EVERY
    };

    struct QDRunInfo
    {
        QDRunInfo(int64_t handle, run_ptr_t runnable, ERunSchedule schedule, double next_run_after,
                  double increment);

        int64_t mHandle;
        run_ptr_t mRunnable;
        ERunSchedule mSchedule;
        double mNextRunAt;
        double mIncrement;
    };

    QDRunner();
    ~QDRunner();
    QDRunner(const QDRunner&) = delete;
    QDRunner& operator=(const QDRunner&) = delete;

    // Calls every job whose due time is strictly before the current frame
    // time, run-once jobs first; returns the number called.
    size_t run();

    // Schedules a job to run once after the given seconds (RUN_IN) or
    // repeatedly with that period (RUN_EVERY); returns its handle, or 0
    // when the job is null.
    int64_t addRunnable(run_ptr_t runnable, ERunSchedule schedule, double seconds);

    // Drops the job with this handle; the removed job, null when none.
    run_ptr_t removeRunnable(int64_t handle);

protected:
    std::vector<QDRunInfo> mRunOnce;
    std::vector<QDRunInfo> mRunEvery;
    int64_t mNextHandle;
};

#endif
