#ifndef QD_QDTRACERECORDING_H
#define QD_QDTRACERECORDING_H

#include "qdpointer.h"
#include "qdtimer.h"
#include "qdtrace.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <thread>

// Stopwatch controls shared by every recording class. The public controls
// call the handle hooks according to the play state.
class QDStopWatchControlsMixinCommon
{
public:
    enum EPlayState
    {
        STATE_STOPPED = 0,
        STATE_PAUSED = 1,
        STATE_RUNNING = 2
    };

    virtual ~QDStopWatchControlsMixinCommon() = default;

    virtual void handleStart() = 0;
    virtual void handleStop() = 0;
    virtual void handleReset() = 0;

    void start();
    void stop();
    void pause();
    void resume();
    void restart();
    // Clears the values; never changes the play state.
    void reset();
    void setPlayState(EPlayState state);

    EPlayState getPlayState() const { return static_cast<EPlayState>(mPlayState); }
    bool isStarted() const { return mPlayState == STATE_RUNNING; }
    bool isPaused() const { return mPlayState == STATE_PAUSED; }
    bool isStopped() const { return mPlayState == STATE_STOPPED; }

protected:
    QDStopWatchControlsMixinCommon() = default;
    QDStopWatchControlsMixinCommon(const QDStopWatchControlsMixinCommon&) = default;
    QDStopWatchControlsMixinCommon& operator=(const QDStopWatchControlsMixinCommon&) = default;

private:
    std::int32_t mPlayState = STATE_STOPPED;
};

template <typename DERIVED> class QDStopWatchControlsMixin : public QDStopWatchControlsMixinCommon
{
public:
    // Stops this one and lets other continue, in the state this one had, from
    // the values carried over from this one.
    virtual void splitTo(DERIVED& other)
    {
        EPlayState state = getPlayState();
        stop();
        other.handleReset();
        handleSplitTo(other);
        other.setPlayState(state);
    }

    virtual void splitFrom(DERIVED& other) { other.handleSplitTo(static_cast<DERIVED&>(*this)); }

    virtual void handleSplitTo(DERIVED&) {}
};

// A counted pointer whose target is copied before it is written while shared.
template <typename T> class QDCopyOnWritePointer
{
public:
    QDCopyOnWritePointer() = default;
    explicit QDCopyOnWritePointer(T* pointer) : mPointer(pointer) {}

    const T* get() const { return mPointer.get(); }
    const T* operator->() const { return mPointer.get(); }
    const T& operator*() const { return *mPointer; }
    bool notNull() const { return mPointer.notNull(); }

    T* write()
    {
        makeUnique();
        return mPointer.get();
    }

    void setStayUnique(bool stay)
    {
        makeUnique();
        mStayUnique = stay;
    }
    bool getStayUnique() const { return mStayUnique; }

private:
    void makeUnique()
    {
        if (mPointer.notNull() && mPointer->getNumRefs() > 1)
            mPointer = new T(*mPointer);
    }

    QDPointer<T> mPointer;
    bool mStayUnique = false;
};

namespace QDTrace
{

// Facet readings of a block timer statistic, defined with the block timers.
template <> class StatType<TimeBlockAccumulator::CallCountFacet>;
template <> class StatType<TimeBlockAccumulator::SelfTimeFacet>;

// The values of every statistic over the time it ran on its thread.
class Recording : public QDStopWatchControlsMixin<Recording>
{
public:
    explicit Recording(EPlayState state = STATE_STOPPED);
    Recording(const Recording& other);
    Recording& operator=(const Recording& other);
    ~Recording() override;

    // Brings the running time and the thread's values up to now; afterwards a
    // running recording is the innermost one of its thread.
    void update();

    void handleStart() override;
    void handleStop() override;
    void handleReset() override;
    void handleSplitTo(Recording& other) override;

    // Running time, as accumulated so far (not updated).
    double getDuration() const { return mElapsedSeconds; }
    const AccumulatorBufferGroup& getBuffers() const { return *mBuffers; }

    bool hasValue(const StatType<CountAccumulator>& stat);
    bool hasValue(const StatType<SampleAccumulator>& stat);
    bool hasValue(const StatType<EventAccumulator>& stat);
    bool hasValue(const StatType<MemAccumulator>& stat);

    double getSum(const StatType<CountAccumulator>& stat);
    double getPerSec(const StatType<CountAccumulator>& stat);
    std::int32_t getSampleCount(const StatType<CountAccumulator>& stat);

    double getMin(const StatType<SampleAccumulator>& stat);
    double getMax(const StatType<SampleAccumulator>& stat);
    double getMean(const StatType<SampleAccumulator>& stat);
    double getLastValue(const StatType<SampleAccumulator>& stat);
    std::int32_t getSampleCount(const StatType<SampleAccumulator>& stat);

    double getSum(const StatType<EventAccumulator>& stat);
    double getMin(const StatType<EventAccumulator>& stat);
    double getMax(const StatType<EventAccumulator>& stat);
    double getMean(const StatType<EventAccumulator>& stat);
    double getStandardDeviation(const StatType<EventAccumulator>& stat);
    double getLastValue(const StatType<EventAccumulator>& stat);
    std::int32_t getSampleCount(const StatType<EventAccumulator>& stat);

    // Memory statistics read in kilobytes.
    double getMin(const StatType<MemAccumulator>& stat);
    double getMax(const StatType<MemAccumulator>& stat);
    double getMean(const StatType<MemAccumulator>& stat);
    double getLastValue(const StatType<MemAccumulator>& stat);

    // Block timers: seconds spent in closed (or updated) scopes of the block,
    // nested blocks included; the self-time facet excludes them; the
    // call-count facet counts the closed scopes.
    bool hasValue(const StatType<TimeBlockAccumulator>& stat);
    double getSum(const StatType<TimeBlockAccumulator>& stat);
    double getSum(const StatType<TimeBlockAccumulator::SelfTimeFacet>& stat);
    std::uint64_t getSum(const StatType<TimeBlockAccumulator::CallCountFacet>& stat);

private:
    friend class PeriodicRecording;

    template <typename ACC> struct Sides
    {
        const ACC* mStored;
        const ACC* mActive;
    };
    template <typename ACC> Sides<ACC> sides(const StatType<ACC>& stat);

    // The recorder holding this recording's partial group, when it still
    // exists and belongs to the calling thread.
    ThreadRecorder* activeRecorder() const;
    // Ends this recording's entry in its thread recorder.
    void detachFromRecorder();
    // Moves the values written since the last bring-up into the stored
    // buffers, so that copies and appends of a running recording carry them.
    void bringBuffersUpToDate();
    void attachTo(ThreadRecorder* recorder);

    QDTimer mSamplingTimer;
    double mElapsedSeconds = 0.0;
    QDCopyOnWritePointer<AccumulatorBufferGroup> mBuffers;
    AccumulatorBufferGroup* mActiveBuffers = nullptr;
    ThreadRecorder* mActiveRecorder = nullptr;
    std::weak_ptr<void> mActiveRecorderLifetime;
    std::thread::id mActiveThread;
};

// A ring of recordings, one per period.
class PeriodicRecording : public QDStopWatchControlsMixin<PeriodicRecording>
{
public:
    static constexpr std::size_t ALL_PERIODS = std::numeric_limits<std::size_t>::max();

    // With 0 periods the ring grows by one period at every nextPeriod().
    explicit PeriodicRecording(std::size_t num_periods, EPlayState state = STATE_STOPPED);
    PeriodicRecording(const PeriodicRecording&) = delete;
    PeriodicRecording& operator=(const PeriodicRecording&) = delete;
    ~PeriodicRecording() override;

    void nextPeriod();

    std::size_t getNumPeriods() const { return mRecordingPeriods.size(); }
    std::size_t getCurrentPeriod() const { return mCurPeriod; }
    std::size_t getNumRecordedPeriods() const { return mNumRecordedPeriods; }
    // Finished periods plus the current one while it is not running.
    std::size_t getNumUsablePeriods() const;

    Recording& getCurRecording() { return mRecordingPeriods[mCurPeriod]; }
    Recording& getLastRecording();
    Recording& getPrevRecording(std::size_t offset);
    double getDuration() const;

    void appendRecording(Recording& recording);
    void appendPeriodicRecording(PeriodicRecording& other);

    double getPeriodMin(const StatType<SampleAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);
    double getPeriodMax(const StatType<SampleAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);
    double getPeriodMean(const StatType<SampleAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);
    double getPeriodMedian(const StatType<SampleAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);

    double getPeriodMin(const StatType<EventAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);
    double getPeriodMax(const StatType<EventAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);
    double getPeriodMean(const StatType<EventAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);

    double getPeriodMin(const StatType<MemAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);
    double getPeriodMax(const StatType<MemAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);
    double getPeriodMean(const StatType<MemAccumulator>& stat, std::size_t num_periods = ALL_PERIODS);

    double getPeriodMedianPerSec(const StatType<CountAccumulator>& stat,
                                 std::size_t num_periods = ALL_PERIODS);

    void handleStart() override;
    void handleStop() override;
    void handleReset() override;
    void handleSplitTo(PeriodicRecording& other) override;

private:
    template <typename ACC> double periodMin(const StatType<ACC>& stat, std::size_t num_periods);
    template <typename ACC> double periodMax(const StatType<ACC>& stat, std::size_t num_periods);
    template <typename ACC> double periodMean(const StatType<ACC>& stat, std::size_t num_periods);
    std::size_t periodsToVisit(std::size_t num_periods) const;

    std::deque<Recording> mRecordingPeriods;
    bool mAutoResize;
    std::size_t mCurPeriod = 0;
    std::size_t mNumRecordedPeriods = 0;
};

// Accepted periods kept apart from potential ones; extend() accepts the
// potential periods.
class ExtendablePeriodicRecording : public QDStopWatchControlsMixin<ExtendablePeriodicRecording>
{
public:
    ExtendablePeriodicRecording();

    void extend();

    PeriodicRecording& getAcceptedRecording() { return mAcceptedRecording; }
    PeriodicRecording& getPotentialRecording() { return mPotentialRecording; }

    void handleStart() override;
    void handleStop() override;
    void handleReset() override;
    void handleSplitTo(ExtendablePeriodicRecording& other) override;

private:
    PeriodicRecording mAcceptedRecording;
    PeriodicRecording mPotentialRecording;
};

// The calling thread's frame recording: 200 periods, running, made on the
// first call and destroyed when the thread ends.
PeriodicRecording& get_frame_recording();

} // namespace QDTrace

#endif
