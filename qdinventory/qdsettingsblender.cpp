/*
 * Drives a target settings object between two others. Each new factor puts the initial settings
 * back into the target and then blends towards the end, so the result depends on the factor alone
 * and not on earlier steps. The timed form turns elapsed seconds into that factor. On completion
 * the end settings are copied in and the finished signal is fired.
 */
#include "qdsettingsblender.h"

#include "qddate.h"
#include "qderror.h"

#include <algorithm>
#include <cmath>

QDSettingsBlender::QDSettingsBlender(const QDSettingsBase::ptr_t& target, const QDSettingsBase::ptr_t& initsetting,
                                     const QDSettingsBase::ptr_t& endsetting)
    : mTarget(target), mInitial(initsetting), mEnd(endsetting)
{
    // The target is overwritten at once, before any factor is set.
    if (mInitial && mTarget)
    {
        mTarget->replaceSettings(mInitial->getSettings());
    }
    // Without an end, the blend runs from the initial settings to themselves.
    if (!mEnd)
    {
        mEnd = mInitial;
    }
}

void QDSettingsBlender::reset(const QDSettingsBase::ptr_t& initsetting, const QDSettingsBase::ptr_t& endsetting,
                              QDSettingsBase::TrackPosition)
{
    // A null start is only logged. The target then keeps its content and setBlendFactor does
    // nothing to it until a start is set.
    if (!initsetting)
    {
        QD_LOG_WARN("BLENDER") << "Reseting blender with empty initial setting. Expect badness in the future.";
    }
    mInitial = initsetting;
    mEnd = endsetting ? endsetting : mInitial;
    if (mTarget && mInitial)
    {
        mTarget->replaceSettings(mInitial->getSettings());
    }
}

void QDSettingsBlender::setBlendFactor(QDSettingsBase::BlendFactor blendf_in)
{
    float blendf = float(blendf_in);
    // Completing does not end the call; the blend below still runs, with the factor clamped to 1.
    if (blendf >= 1.0f)
    {
        triggerComplete();
    }
    blendf = std::clamp(blendf, 0.0f, 1.0f);
    if (!mTarget)
    {
        QD_LOG_WARN("BLENDER") << "No target for settings blender.";
        return;
    }
    // Without initial settings there is nothing to blend from; the target
    // keeps what it holds.
    if (!mInitial)
    {
        return;
    }
    // Needed because blend works on what the target holds. From 0 to 10, two calls with 0.5 would
    // otherwise give 5 and then 7.5.
    mTarget->replaceSettings(mInitial->getSettings());
    mTarget->blend(mEnd, QDSettingsBase::BlendFactor(blendf));
}

void QDSettingsBlender::update(QDSettingsBase::BlendFactor blendf)
{
    setBlendFactor(blendf);
    if (mTarget && (mTarget->isDirty() || mTarget->isVeryDirty()))
    {
        mTarget->updateSettings();
    }
}

void QDSettingsBlender::triggerComplete()
{
    if (mTarget && mEnd)
    {
        mTarget->replaceSettings(mEnd->getSettings());
    }
    // Keeps the blender alive if a handler drops the last outside reference. It throws unless a
    // shared_ptr owns the object, so completion cannot be triggered from a constructor.
    const ptr_t hold = shared_from_this();
    if (mTarget && (mTarget->isDirty() || mTarget->isVeryDirty()))
    {
        mTarget->updateSettings();
    }
    mFinishedSignal(hold);
}

QDSettingsBlenderTimeDelta::QDSettingsBlenderTimeDelta(const QDSettingsBase::ptr_t& target,
                                                       const QDSettingsBase::ptr_t& initsetting,
                                                       const QDSettingsBase::ptr_t& endsetting,
                                                       QDSettingsBase::Seconds blend_span)
    : QDSettingsBlender(target, initsetting, endsetting), mSpanSeconds(float(blend_span)),
      mUpdatedAt(QDDate::now().secondsSinceEpoch()), mStartedAt(mUpdatedAt),
      mMinFactorStep(1.1920928955078125e-07)
{
}

// Restarts the clock but keeps the span given at construction.
void QDSettingsBlenderTimeDelta::reset(const QDSettingsBase::ptr_t& initsetting,
                                       const QDSettingsBase::ptr_t& endsetting, QDSettingsBase::TrackPosition position)
{
    QDSettingsBlender::reset(initsetting, endsetting, position);
    mElapsed = 0.0;
    // Real factors start at 0, so -1 makes the first one count as a change.
    mPreviousFactor = -1.0;
    mUpdatedAt = QDDate::now().secondsSinceEpoch();
    mStartedAt = mUpdatedAt;
}

// Positions past the span wrap: 15 in a span of 10 gives 0.5. The span must not be 0.
QDSettingsBase::BlendFactor QDSettingsBlenderTimeDelta::calculateBlend(QDSettingsBase::TrackPosition spanpos,
                                                                       QDSettingsBase::TrackPosition spanlen)
{
    return std::fmod(double(spanpos), double(spanlen)) / double(spanlen);
}

// Adds the time and applies the new factor; 2.5 seconds into a span of 10 give 0.25. True means
// the target was updated by a blend step, so finishing also returns false.
bool QDSettingsBlenderTimeDelta::applyTimeDelta(QDSettingsBase::Seconds timedelta)
{
    mElapsed += timedelta;
    if (mElapsed > double(mSpanSeconds))
    {
        triggerComplete();
        return false;
    }
    const QDSettingsBase::BlendFactor blendf = calculateBlend(float(mElapsed), mSpanSeconds);
    // Too small a step is skipped, but the time stays in mElapsed, so small steps add up until one
    // counts.
    if (std::fabs(mPreviousFactor - blendf) < mMinFactorStep)
    {
        return false;
    }
    mPreviousFactor = blendf;
    update(blendf);
    return true;
}
