/*
 * Limits outgoing traffic with token buckets that fill at a rate in bits per second and are
 * drained by sends. Both classes add credit lazily, from the time elapsed since the last charge,
 * so no timer is needed. Callers ask checkOverflow before sending and charge with throttleOverflow
 * afterwards; the charge is made even when it overflows, which leaves a debt to be waited off. The
 * group keeps one bucket per category, and its dynamicAdjust moves rate between categories
 * according to a smoothed history of the charged bits.
 */
#include "qdthrottle.h"

#include "qdmessagesystem.h"

#include <algorithm>

// Both tables are indexed by EThrottleCategory. A minimum may lie above the default, as for
// TC_LAND with 10000 against 4000.
const F32 gThrottleDefaultBPS[TC_EOF] = {100000.f, 4000.f, 4000.f, 4000.f, 4000.f, 4000.f, 100000.f};
const F32 gThrottleMinimumBPS[TC_EOF] = {10000.f, 10000.f, 4000.f, 4000.f, 20000.f, 10000.f, 10000.f};

namespace
{
F64 now_seconds(bool update = false)
{
    return QDMessageSystem::getMessageTimeSeconds(update);
}

constexpr F64 DYNAMIC_ADJUST_TIME = 1.0;
constexpr F32 CURRENT_PERIOD_WEIGHT = 0.25f;
constexpr F32 BUSY_PERCENT = 0.75f;
constexpr F32 IDLE_PERCENT = 0.70f;
constexpr F32 TRANSFER_PERCENT = 0.90f;
constexpr F32 RECOVER_PERCENT = 0.25f;
constexpr F32 MAX_MULTIPLE = 4.f;
} // namespace

QDThrottle::QDThrottle(F32 rate)
    : mLookaheadSecs(0.25f), mRate(rate), mAvailable(0.f), mLastSendTime(now_seconds(true))
{
}

void QDThrottle::setRate(F32 rate)
{
    const F64 now = now_seconds();
    // Credits the time so far at the old rate before switching. At 1000 bits per second, 0.1 s
    // adds 100 bits even if the new rate is 2000. The cap is applied at the next charge.
    mAvailable += mRate * F32(now - mLastSendTime);
    mLastSendTime = now;
    mRate = rate;
}

BOOL QDThrottle::checkOverflow(F32 amount) const
{
    const F32 trial = mAvailable + mRate * F32(now_seconds() - mLastSendTime);
    // A full bucket lets any amount through; otherwise an amount larger than the cap could never
    // go. At rate 1000 the cap is 250, so a full bucket passes 400 bits, while one holding 200
    // refuses 200 because the comparison is strict.
    if (trial >= mRate * mLookaheadSecs || trial > amount)
    {
        return FALSE;
    }
    return TRUE;
}

BOOL QDThrottle::throttleOverflow(F32 amount)
{
    const F64 now = now_seconds();
    mAvailable += mRate * F32(now - mLastSendTime);
    mLastSendTime = now;
    BOOL overflow = FALSE;
    if (mAvailable >= mRate * mLookaheadSecs)
    {
        mAvailable = mRate * mLookaheadSecs;
    }
    else
    {
        overflow = mAvailable > amount ? FALSE : TRUE;
    }
    // Charged in either case, so the balance can go negative: 250 minus 400 leaves -150, and at
    // rate 1000 the bucket is full again after 0.4 s.
    mAvailable -= amount;
    return overflow;
}

QDThrottleGroup::QDThrottleGroup()
{
    const F64 now = now_seconds();
    for (int i = 0; i < TC_EOF; ++i)
    {
        mThrottleTotal[i] = gThrottleDefaultBPS[i];
        mNominalBPS[i] = gThrottleDefaultBPS[i];
        mCurrentBPS[i] = mNominalBPS[i];
        // Buckets start full, with one second of their rate.
        mBitsAvailable[i] = mNominalBPS[i];
        mBitsSentThisPeriod[i] = 0.f;
        mBitsSentHistory[i] = 0.f;
        mLastSendTime[i] = now;
    }
    mDynamicAdjustTime = now;
}

BOOL QDThrottleGroup::checkOverflow(EThrottleCategory cat, F32 bits)
{
    const F32 rate = mCurrentBPS[cat];
    const F32 trial = mBitsAvailable[cat] + rate * F32(now_seconds() - mLastSendTime[cat]);
    if (trial >= rate)
    {
        // The time stamp stays as it is; the next charge adds the elapsed time again but clamps
        // the balance to the rate.
        mBitsAvailable[cat] = rate;
        return FALSE;
    }
    return trial > bits ? FALSE : TRUE;
}

BOOL QDThrottleGroup::throttleOverflow(EThrottleCategory cat, F32 bits)
{
    const F64 now = now_seconds();
    const F32 rate = mCurrentBPS[cat];
    mBitsAvailable[cat] += rate * F32(now - mLastSendTime[cat]);
    mLastSendTime[cat] = now;
    BOOL overflow = FALSE;
    if (mBitsAvailable[cat] >= rate)
    {
        mBitsAvailable[cat] = rate;
    }
    else
    {
        overflow = mBitsAvailable[cat] > bits ? FALSE : TRUE;
    }
    mBitsAvailable[cat] -= bits;
    mBitsSentThisPeriod[cat] += bits;
    return overflow;
}

BOOL QDThrottleGroup::dynamicAdjust()
{
    const F64 now = now_seconds();
    if (now - mDynamicAdjustTime < DYNAMIC_ADJUST_TIME)
    {
        return FALSE;
    }
    mDynamicAdjustTime = now;

    for (int i = 0; i < TC_EOF; ++i)
    {
        // The first traffic seeds the average directly; later periods count a quarter, so a
        // history of 4000 and a period of 8000 give 5000. The sums are not divided by the elapsed
        // time, so comparing them with a rate assumes about one call a second.
        if (mBitsSentHistory[i] == 0.f)
        {
            mBitsSentHistory[i] = mBitsSentThisPeriod[i];
        }
        else
        {
            mBitsSentHistory[i] =
                (1.f - CURRENT_PERIOD_WEIGHT) * mBitsSentHistory[i] + CURRENT_PERIOD_WEIGHT * mBitsSentThisPeriod[i];
        }
        mBitsSentThisPeriod[i] = 0.f;
    }

    bool busy[TC_EOF];
    bool idle[TC_EOF];
    bool over_nominal[TC_EOF];
    bool any_busy = false;
    F32 busy_nominal_sum = 0.f;
    for (int i = 0; i < TC_EOF; ++i)
    {
        const F32 c = mCurrentBPS[i];
        const F32 h = mBitsSentHistory[i];
        // At a rate of 4000 a category is busy from 3000 and idle below 2800 if it also has credit
        // left; in between it is neither. A busy category above its nominal rate both gives and
        // receives.
        busy[i] = h >= BUSY_PERCENT * c;
        idle[i] = h < IDLE_PERCENT * c && mBitsAvailable[i] > 0.f;
        over_nominal[i] = c > mNominalBPS[i];
        if (busy[i])
        {
            any_busy = true;
            busy_nominal_sum += mNominalBPS[i];
        }
    }

    if (any_busy)
    {
        F32 pool = 0.f;
        for (int i = 0; i < TC_EOF; ++i)
        {
            if (!idle[i] && !over_nominal[i])
            {
                continue;
            }
            // A giver keeps what it uses or its minimum, whichever is larger, plus a tenth of the
            // spare. An unused TC_ASSET at 100000 has 90000 spare, gives 81000 and keeps 19000.
            const F32 used = std::max(mBitsSentHistory[i], gThrottleMinimumBPS[i]);
            F32 spare = mCurrentBPS[i] - used;
            if (over_nominal[i])
            {
                spare = std::max(mCurrentBPS[i] - mNominalBPS[i], spare);
            }
            // Happens when the minimum is above the current rate; taking a negative share would
            // raise this rate and shrink the pool.
            if (spare < 0.f)
            {
                continue;
            }
            mCurrentBPS[i] -= TRANSFER_PERCENT * spare;
            pool += TRANSFER_PERCENT * spare;
        }
        F32 overflow = 0.f;
        for (int i = 0; i < TC_EOF; ++i)
        {
            if (!busy[i])
            {
                continue;
            }
            // Shares follow the nominal rates, and the sum is positive because at least one
            // category is busy.
            mCurrentBPS[i] += pool * (mNominalBPS[i] / busy_nominal_sum);
            const F32 ceiling = MAX_MULTIPLE * mNominalBPS[i];
            if (mCurrentBPS[i] > ceiling)
            {
                overflow += mCurrentBPS[i] - ceiling;
                mCurrentBPS[i] = ceiling;
            }
            // The floor comes after the ceiling and so wins where it is higher: TC_TASK has a
            // ceiling of 4 * 4000 = 16000 but a floor of 20000.
            if (mCurrentBPS[i] < gThrottleMinimumBPS[i])
            {
                mCurrentBPS[i] = gThrottleMinimumBPS[i];
            }
        }
        if (overflow > 0.f)
        {
            // Added after the loop, so this share can lift TC_TASK above its own ceiling.
            mCurrentBPS[TC_TASK] += overflow;
        }
    }
    else
    {
        // With nobody busy, rates drift back to nominal: 16000 against a nominal 4000 gives up
        // 3000 and becomes 13000. A giver stays above nominal, so it is not among the receivers
        // below.
        F32 pool = 0.f;
        for (int i = 0; i < TC_EOF; ++i)
        {
            if (mCurrentBPS[i] > mNominalBPS[i])
            {
                const F32 give = RECOVER_PERCENT * (mCurrentBPS[i] - mNominalBPS[i]);
                mCurrentBPS[i] -= give;
                pool += give;
            }
        }
        F32 starved_sum = 0.f;
        for (int i = 0; i < TC_EOF; ++i)
        {
            if (mCurrentBPS[i] < mNominalBPS[i])
            {
                starved_sum += mNominalBPS[i];
            }
        }
        // Guards the division; if no category is below nominal, the pool is not handed out.
        if (starved_sum > 0.f)
        {
            for (int i = 0; i < TC_EOF; ++i)
            {
                if (mCurrentBPS[i] < mNominalBPS[i])
                {
                    mCurrentBPS[i] += pool * (mNominalBPS[i] / starved_sum);
                }
            }
        }
    }
    return TRUE;
}
