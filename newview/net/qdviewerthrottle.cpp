/*
 * Splits one bandwidth figure into seven per-channel rates and sends them to the simulator. Preset
 * groups are found by their total, and a bandwidth between two totals is blended from its
 * neighbours. load takes the configured rate from the settings and starts at the top scale;
 * updateDynamicThrottle then moves that scale with packet loss and resends. Rates inside a group
 * are in kilobits per second, while mConfiguredRate and mActiveRate are in bits per second.
 */
#include "qdviewerthrottle.h"

#include "qdagent.h"
#include "qddatapacker.h"
#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdsettingsgroups.h"
#include "qdviewerstats.h"

#include <algorithm>

QDViewerThrottle gViewerThrottle;

const char* const QDViewerThrottle::sNames[QDViewerThrottleGroup::TC_EOF] = {
    "Resend", "Land", "Wind", "Cloud", "Task", "Texture", "Asset"};

namespace
{

// Columns follow sNames, and rows rise by total: 50, 300, 500 and 1000. getThrottleGroup takes the
// first row above the bandwidth, so a row out of order would give it the wrong neighbours.
const float PRESETS[4][QDViewerThrottleGroup::TC_EOF] = {
    {5, 10, 3, 3, 10, 10, 9},
    {30, 40, 9, 9, 86, 86, 40},
    {50, 70, 14, 14, 136, 136, 80},
    {100, 100, 20, 20, 310, 310, 140},
};

constexpr float MIN_BANDWIDTH = 50.f;
constexpr float MAX_BANDWIDTH = 6000.f;
constexpr float STEP_FRACTION = 0.1f;
constexpr float TIGHTEN_THROTTLE_THRESHOLD = 3.f;
constexpr float EASE_THROTTLE_THRESHOLD = 0.5f;
constexpr float DYNAMIC_UPDATE_SECS = 5.f;
constexpr float MIN_FRACTIONAL = 0.2f;
constexpr float MAX_FRACTIONAL = 1.5f;
constexpr float BITS_PER_KBIT = 1024.f;

} // namespace

QDViewerThrottleGroup::QDViewerThrottleGroup() : mRates{}, mRateSum(0.f)
{
}

QDViewerThrottleGroup::QDViewerThrottleGroup(const float settings[TC_EOF]) : mRateSum(0.f)
{
    std::copy(settings, settings + TC_EOF, mRates);
    updateSum();
}

// Keeps mRateSum equal to the sum of mRates, which getThrottleGroup relies on; code that changes
// mRates has to call this afterwards.
void QDViewerThrottleGroup::updateSum()
{
    mRateSum = 0.f;
    for (float rate : mRates)
    {
        mRateSum += rate;
    }
}

QDViewerThrottleGroup QDViewerThrottleGroup::operator*(float frac) const
{
    QDViewerThrottleGroup result;
    for (int i = 0; i < TC_EOF; ++i)
    {
        result.mRates[i] = mRates[i] * frac;
    }
    result.updateSum();
    return result;
}

QDViewerThrottleGroup QDViewerThrottleGroup::operator+(const QDViewerThrottleGroup& b) const
{
    QDViewerThrottleGroup result;
    for (int i = 0; i < TC_EOF; ++i)
    {
        result.mRates[i] = mRates[i] + b.mRates[i];
    }
    result.updateSum();
    return result;
}

QDViewerThrottleGroup QDViewerThrottleGroup::operator-(const QDViewerThrottleGroup& b) const
{
    QDViewerThrottleGroup result;
    for (int i = 0; i < TC_EOF; ++i)
    {
        result.mRates[i] = mRates[i] - b.mRates[i];
    }
    result.updateSum();
    return result;
}

void QDViewerThrottleGroup::sendToSim() const
{
    QD_LOG_INFO() << "Sending throttle settings, total BW " << mRateSum;
    QDMessageSystem* msg = gMessageSystem;
    if (!msg)
    {
        return;
    }
    msg->newMessageFast(_PREHASH_AgentThrottle);
    msg->nextBlockFast(_PREHASH_AgentData);
    msg->addUUIDFast(_PREHASH_AgentID, gAgentID);
    msg->addUUIDFast(_PREHASH_SessionID, gAgentSessionID);
    msg->addU32Fast(_PREHASH_CircuitCode, msg->getOurCircuitCode());
    msg->nextBlockFast(_PREHASH_Throttle);
    msg->addU32Fast(_PREHASH_GenCounter, 0);

    // Seven floats of four bytes take 28 of the 32 bytes, and only the packed size is sent. A rate
    // of 10 goes out as 10240.
    U8 buffer[32];
    QDDataPackerBinaryBuffer packer(buffer, sizeof(buffer));
    for (int i = 0; i < TC_EOF; ++i)
    {
        packer.packF32(mRates[i] * BITS_PER_KBIT, "Throttle");
    }
    msg->addBinaryDataFast(_PREHASH_Throttles, buffer, packer.getCurrentSize());
    gAgent.sendReliableMessage();
}

void QDViewerThrottleGroup::dump() const
{
    for (int i = 0; i < TC_EOF; ++i)
    {
        QD_LOG_DEBUG("Throttle") << QDViewerThrottle::sNames[i] << ": " << mRates[i];
    }
    QD_LOG_DEBUG("Throttle") << "Total: " << mRateSum;
}

QDViewerThrottle::QDViewerThrottle()
{
    for (const auto& preset : PRESETS)
    {
        mPresetTable.emplace_back(preset);
    }
    mAdjustTimer.start();
}

// Resets the scale to 1.5, dropping any earlier tightening: a setting of 500 gives an active rate
// worth 750 kilobits. Nothing is sent from here.
void QDViewerThrottle::load()
{
    mConfiguredRate = gSavedSettings.getF32("ThrottleBandwidthKBPS") * BITS_PER_KBIT;
    mRateScale = MAX_FRACTIONAL;
    mActiveRate = mConfiguredRate * mRateScale;
    mActive = getThrottleGroup(mActiveRate / BITS_PER_KBIT);
    mActive.dump();
}

void QDViewerThrottle::sendToSim() const
{
    mActive.sendToSim();
}

// Blends the two presets around the bandwidth: 400 lies halfway between 300 and 500, so Resend
// becomes 40 and Texture 111. Above 1000 the last step is extended: 1500 has weight 1 and gives
// Resend 150 and Texture 484.
QDViewerThrottleGroup QDViewerThrottle::getThrottleGroup(float bandwidth_kbps) const
{
    const float clamped = std::clamp(bandwidth_kbps, MIN_BANDWIDTH, MAX_BANDWIDTH);
    auto next =
        std::find_if(mPresetTable.begin(), mPresetTable.end(),
                     [clamped](const QDViewerThrottleGroup& preset) { return clamped < preset.mRateSum; });
    // Guards the step back to a previous preset, which the first one does not have.
    if (next == mPresetTable.begin())
    {
        return *next;
    }
    if (next != mPresetTable.end())
    {
        const QDViewerThrottleGroup& prev = *(next - 1);
        const QDViewerThrottleGroup delta = *next - prev;
        const float weight = (clamped - prev.mRateSum) / delta.mRateSum;
        return prev + delta * weight;
    }
    const QDViewerThrottleGroup& last = mPresetTable.back();
    const QDViewerThrottleGroup delta = last - mPresetTable[mPresetTable.size() - 2];
    const float weight = (clamped - last.mRateSum) / delta.mRateSum;
    return last + delta * weight;
}

// A nonzero from_event skips the write, and load then takes the rate from the setting, not from
// the argument. Without a region the new rates are loaded but not sent.
void QDViewerThrottle::setMaxBandwidth(float kbits_per_second, int from_event)
{
    if (!from_event)
    {
        gSavedSettings.setF32("ThrottleBandwidthKBPS", kbits_per_second);
    }
    gViewerThrottle.load();
    if (gAgent.getRegion())
    {
        gViewerThrottle.sendToSim();
    }
}

// Acts at most once in five seconds. Loss above 3 percent lowers the scale by 0.1, loss of 0.5 or
// less raises it, and the band between leaves it alone, which keeps the rate from swinging back
// and forth. With 500 configured, one tightening takes the scale from 1.5 to 1.4 and the rate from
// 750 to 700 kilobits.
void QDViewerThrottle::updateDynamicThrottle()
{
    if (mAdjustTimer.getElapsedTimeF32() < DYNAMIC_UPDATE_SECS)
    {
        return;
    }
    mAdjustTimer.reset();

    const float loss = static_cast<float>(
        QDViewerStats::getInstance()->getRecording().getMean(QDStatViewer::PACKETS_LOST_PERCENT));
    if (loss > TIGHTEN_THROTTLE_THRESHOLD)
    {
        if (mRateScale <= MIN_FRACTIONAL || mActiveRate / BITS_PER_KBIT <= MIN_BANDWIDTH)
        {
            return;
        }
        mRateScale = std::max(MIN_FRACTIONAL, mRateScale - STEP_FRACTION);
        mActiveRate = mConfiguredRate * mRateScale;
        mActive = getThrottleGroup(mActiveRate / BITS_PER_KBIT);
        mActive.sendToSim();
        QD_LOG_INFO() << "Tightening network throttle to " << mActiveRate;
    }
    else if (loss <= EASE_THROTTLE_THRESHOLD)
    {
        if (mRateScale >= MAX_FRACTIONAL || mActiveRate / BITS_PER_KBIT >= MAX_BANDWIDTH)
        {
            return;
        }
        mRateScale = std::min(MAX_FRACTIONAL, mRateScale + STEP_FRACTION);
        mActiveRate = mConfiguredRate * mRateScale;
        mActive = getThrottleGroup(mActiveRate / BITS_PER_KBIT);
        mActive.sendToSim();
        QD_LOG_INFO() << "Easing network throttle to " << mActiveRate;
    }
}
