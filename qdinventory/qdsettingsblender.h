/*
 * Holds three shared settings objects, the target being the one that changes. Callers either pass
 * a factor to update or pass seconds to applyTimeDelta, which in the timed class works out the
 * factor and calls update itself. Listeners added through setOnFinished are told from
 * triggerComplete. A blender must be owned by a shared_ptr, because that call hands out a pointer
 * to itself.
 */
#ifndef QD_QDSETTINGSBLENDER_H
#define QD_QDSETTINGSBLENDER_H

#include "qdsettingsbase.h"

#include <boost/signals2.hpp>

#include <memory>

// Moves a target settings object from initial settings to end settings by a
// blend factor, and announces when the end is reached.
class QDSettingsBlender : public std::enable_shared_from_this<QDSettingsBlender>
{
public:
    using ptr_t = std::shared_ptr<QDSettingsBlender>;
    using finish_signal_t = boost::signals2::signal<void(const ptr_t&)>;
    using connection_t = boost::signals2::connection;

    QDSettingsBlender(const QDSettingsBase::ptr_t& target, const QDSettingsBase::ptr_t& initsetting,
                      const QDSettingsBase::ptr_t& endsetting);
    virtual ~QDSettingsBlender() = default;

    virtual void reset(const QDSettingsBase::ptr_t& initsetting, const QDSettingsBase::ptr_t& endsetting,
                       QDSettingsBase::TrackPosition position = 0.0f);
    virtual void update(QDSettingsBase::BlendFactor blendf);
    // The plain blender has no clock, so it ignores time and reports no change.
    virtual bool applyTimeDelta(QDSettingsBase::Seconds) { return false; }
    virtual void setBlendFactor(QDSettingsBase::BlendFactor position);

    // Dropping the returned connection does not disconnect the listener; that takes an explicit
    // disconnect or the end of the blender.
    connection_t setOnFinished(const finish_signal_t::slot_type& onfinished)
    {
        return mFinishedSignal.connect(onfinished);
    }

    void triggerComplete();

    const QDSettingsBase::ptr_t& getTarget() const { return mTarget; }
    const QDSettingsBase::ptr_t& getInitial() const { return mInitial; }
    const QDSettingsBase::ptr_t& getEnd() const { return mEnd; }

protected:
    finish_signal_t mFinishedSignal;
    QDSettingsBase::ptr_t mTarget;
    QDSettingsBase::ptr_t mInitial;
    // Falls back to mInitial when no end is given, so it is null only if both are.
    QDSettingsBase::ptr_t mEnd;
};

// A blender whose factor follows the time fed to it over a fixed span.
class QDSettingsBlenderTimeDelta : public QDSettingsBlender
{
public:
    QDSettingsBlenderTimeDelta(const QDSettingsBase::ptr_t& target, const QDSettingsBase::ptr_t& initsetting,
                               const QDSettingsBase::ptr_t& endsetting, QDSettingsBase::Seconds blend_span);

    void reset(const QDSettingsBase::ptr_t& initsetting, const QDSettingsBase::ptr_t& endsetting,
               QDSettingsBase::TrackPosition position = 0.0f) override;
    bool applyTimeDelta(QDSettingsBase::Seconds timedelta) override;
    virtual void switchTrack(int, QDSettingsBase::TrackPosition) {}

    static QDSettingsBase::BlendFactor calculateBlend(QDSettingsBase::TrackPosition spanpos,
                                                      QDSettingsBase::TrackPosition spanlen);

    double getElapsed() const { return mElapsed; }

protected:
    float mSpanSeconds;
    // Must stay declared before mStartedAt, which the constructor initialises from it.
    double mUpdatedAt;
    // Time fed in through applyTimeDelta, not read from the clock; compared with mSpanSeconds to
    // find the end.
    double mElapsed = 0.0;
    double mStartedAt;
    // Smallest change of the factor that is worth a new blend.
    double mMinFactorStep;
    double mPreviousFactor = -1.0;
};

#endif
