#ifndef QD_QDTHROTTLE_H
#define QD_QDTHROTTLE_H

#include "qdmessagetypes.h"

// Traffic categories of a circuit's throttle group, in the order the agent's
// throttle settings travel.
enum EThrottleCategory
{
    TC_RESEND = 0,
    TC_LAND,
    TC_WIND,
    TC_CLOUD,
    TC_TASK,
    TC_TEXTURE,
    TC_ASSET,
    TC_EOF
};

extern const F32 gThrottleDefaultBPS[TC_EOF];
extern const F32 gThrottleMinimumBPS[TC_EOF];

// A token bucket in bits on the message clock; holds at most a quarter
// second of its rate.
class QDThrottle
{
public:
    explicit QDThrottle(F32 rate = 1000.f);

    void setRate(F32 rate);
    F32 getRate() const { return mRate; }
    F32 getAvailable() const { return mAvailable; }
    // TRUE: wait. Changes nothing.
    BOOL checkOverflow(F32 amount) const;
    // Charges a send made now; TRUE when it overflowed.
    BOOL throttleOverflow(F32 amount);

private:
    F32 mLookaheadSecs;
    F32 mRate;
    F32 mAvailable;
    F64 mLastSendTime;
};

// One bucket per category, holding at most one second each, with spare
// bandwidth moved from idle categories to busy ones once a second.
class QDThrottleGroup
{
public:
    QDThrottleGroup();

    BOOL checkOverflow(EThrottleCategory cat, F32 bits);
    BOOL throttleOverflow(EThrottleCategory cat, F32 bits);
    BOOL dynamicAdjust();

    F32 getCurrentBPS(EThrottleCategory cat) const { return mCurrentBPS[cat]; }
    F32 getAvailable(EThrottleCategory cat) const { return mBitsAvailable[cat]; }
    F32 getNominalBPS(EThrottleCategory cat) const { return mNominalBPS[cat]; }

    // Test hooks for the adjustment's inputs.
    void setSentHistory(EThrottleCategory cat, F32 bits) { mBitsSentHistory[cat] = bits; }
    void setSentThisPeriod(EThrottleCategory cat, F32 bits) { mBitsSentThisPeriod[cat] = bits; }
    void setAvailable(EThrottleCategory cat, F32 bits) { mBitsAvailable[cat] = bits; }

private:
    F32 mThrottleTotal[TC_EOF];
    F32 mNominalBPS[TC_EOF];
    F32 mCurrentBPS[TC_EOF];
    F32 mBitsAvailable[TC_EOF];
    F32 mBitsSentThisPeriod[TC_EOF];
    F32 mBitsSentHistory[TC_EOF];
    F64 mLastSendTime[TC_EOF];
    F64 mDynamicAdjustTime;
};

#endif
