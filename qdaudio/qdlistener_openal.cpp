/*
 * Mirrors the listener's state into OpenAL. Position, velocity and orientation are stored through
 * the base class first and then pushed, but pushes reach OpenAL only while a context is set. Until
 * then the state just builds up in the members, and setContext sends it in one go.
 */
#include "qdlistener_openal.h"

#include <AL/al.h>

QDListener_OpenAL::QDListener_OpenAL(ALCcontext* context) : mContext(context)
{
    init();
}

void QDListener_OpenAL::init()
{
    QDListener::init();
    mDopplerFactor = 1.f;
    mRolloffFactor = 1.f;
}

void QDListener_OpenAL::setContext(ALCcontext* context)
{
    mContext = context;
    if (mContext)
    {
        alListener3f(AL_POSITION, mPosition.mV[VX], mPosition.mV[VY], mPosition.mV[VZ]);
        alListener3f(AL_VELOCITY, mVelocity.mV[VX], mVelocity.mV[VY], mVelocity.mV[VZ]);
        pushOrientation(mListenUp, mListenAt);
        alDopplerFactor(mDopplerFactor);
    }
}

void QDListener_OpenAL::pushPosition(const QDVector3& pos)
{
    // Counted before the context check, so the number also grows when nothing is sent.
    ++mPositionPushes;
    if (mContext)
    {
        alListener3f(AL_POSITION, pos.mV[VX], pos.mV[VY], pos.mV[VZ]);
    }
}

void QDListener_OpenAL::pushOrientation(const QDVector3& up, const QDVector3& at)
{
    if (mContext)
    {
        // AL_ORIENTATION takes the forward vector first and then up, the reverse of this method's
        // parameter order.
        const ALfloat orientation[6] = {at.mV[VX], at.mV[VY], at.mV[VZ], up.mV[VX], up.mV[VY], up.mV[VZ]};
        alListenerfv(AL_ORIENTATION, orientation);
    }
}

void QDListener_OpenAL::setPosition(const QDVector3& pos)
{
    QDListener::setPosition(pos);
    pushPosition(mPosition);
}

void QDListener_OpenAL::setVelocity(const QDVector3& vel)
{
    QDListener::setVelocity(vel);
    if (mContext)
    {
        alListener3f(AL_VELOCITY, mVelocity.mV[VX], mVelocity.mV[VY], mVelocity.mV[VZ]);
    }
}

void QDListener_OpenAL::orient(const QDVector3& up, const QDVector3& at)
{
    QDListener::orient(up, at);
    pushOrientation(up, at);
}

void QDListener_OpenAL::translate(const QDVector3& offset)
{
    QDListener::translate(offset);
    pushPosition(mPosition);
}

void QDListener_OpenAL::setDopplerFactor(float factor)
{
    // The value is kept as given, so the getter returns what was set, while OpenAL accepts no
    // negative factor: -2 is stored as -2 but sent here as 0.
    mDopplerFactor = factor;
    if (mContext)
    {
        alDopplerFactor(factor < 0.f ? 0.f : factor);
    }
}

void QDListener_OpenAL::setRolloffFactor(float factor)
{
    if (factor != mRolloffFactor)
    {
        // A small move and back makes every source pick up the new factor at
        // once.
        pushPosition(QDVector3(mPosition.mV[VX], mPosition.mV[VY], mPosition.mV[VZ] - 0.1f));
        pushPosition(mPosition);
    }
    mRolloffFactor = factor;
}

void QDListener_OpenAL::commitDeferredChanges()
{
    if (mContext)
    {
        alcProcessContext(mContext);
    }
}
