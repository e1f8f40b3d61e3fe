#ifndef QD_QDVIEWERTHROTTLE_H
#define QD_QDVIEWERTHROTTLE_H

#include "qdframetimer.h"

#include <vector>

// A split of the UDP bandwidth over the seven traffic categories, in
// kilobits (1024 bits) per second.
class QDViewerThrottleGroup
{
public:
    static constexpr int TC_EOF = 7;

    QDViewerThrottleGroup();
    explicit QDViewerThrottleGroup(const float settings[TC_EOF]);

    QDViewerThrottleGroup operator*(float frac) const;
    QDViewerThrottleGroup operator+(const QDViewerThrottleGroup& b) const;
    QDViewerThrottleGroup operator-(const QDViewerThrottleGroup& b) const;

    // Sends the split to the agent's region in "AgentThrottle".
    void sendToSim() const;
    void dump() const;

    float mRates[TC_EOF];
    float mRateSum;

private:
    void updateSum();
};

// Turns the user's bandwidth into the split sent to the region, and scales
// it down or up every five seconds by the measured packet loss.
class QDViewerThrottle
{
public:
    QDViewerThrottle();

    void load();
    void setMaxBandwidth(float kbits_per_second, int from_event = 0);
    void sendToSim() const;
    QDViewerThrottleGroup getThrottleGroup(float bandwidth_kbps) const;
    void updateDynamicThrottle();

    float getActiveRate() const { return mActiveRate; }
    float getRateScale() const { return mRateScale; }
    const QDViewerThrottleGroup& getActive() const { return mActive; }

    static const char* const sNames[QDViewerThrottleGroup::TC_EOF];

private:
    float mConfiguredRate = 0.f;
    float mActiveRate = 0.f;
    QDViewerThrottleGroup mActive;
    std::vector<QDViewerThrottleGroup> mPresetTable;
    QDFrameTimer mAdjustTimer;
    float mRateScale = 1.f;
};

extern QDViewerThrottle gViewerThrottle;

#endif
