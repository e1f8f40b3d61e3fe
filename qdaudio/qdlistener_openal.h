#ifndef QD_QDLISTENER_OPENAL_H
#define QD_QDLISTENER_OPENAL_H

#include "qdlistener.h"

#include <AL/alc.h>

// The listener of the OpenAL engine: every change goes to OpenAL's listener.
// Vectors go unchanged: OpenAL's axes are right-handed like the world's, and
// one unit is one metre. The roll-off factor is applied by each positioned
// channel, since OpenAL keeps it per source.
class QDListener_OpenAL : public QDListener
{
public:
    explicit QDListener_OpenAL(ALCcontext* context);

    void init() override;
    void setPosition(const QDVector3& pos) override;
    void setVelocity(const QDVector3& vel) override;
    void orient(const QDVector3& up, const QDVector3& at) override;
    void translate(const QDVector3& offset) override;
    void setDopplerFactor(float factor) override;
    void setRolloffFactor(float factor) override;
    float getDopplerFactor() const override { return mDopplerFactor; }
    float getRolloffFactor() const override { return mRolloffFactor; }
    void commitDeferredChanges() override;

    // The engine makes its listener before its context; this pushes the
    // whole state once the context is there.
    void setContext(ALCcontext* context);

    // Position pushes made so far (tests count them).
    int getPositionPushes() const { return mPositionPushes; }

private:
    void pushPosition(const QDVector3& pos);
    void pushOrientation(const QDVector3& up, const QDVector3& at);

    ALCcontext* mContext;
    float mDopplerFactor = 1.f;
    float mRolloffFactor = 1.f;
    int mPositionPushes = 0;
};

#endif
