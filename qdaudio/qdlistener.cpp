/*
 * Keeps the listener's state in plain members without calling any sound library; the Doppler and
 * roll-off setters ignore their argument.
 */
#include "qdlistener.h"

QDListener::QDListener()
{
    // Inside a constructor this runs QDListener's own init, so a derived class has to call its
    // override itself.
    init();
}

void QDListener::init()
{
    mPosition.clear();
    mVelocity.clear();
    mListenAt.set(0.f, 0.f, -1.f);
    mListenUp.set(0.f, 1.f, 0.f);
}

void QDListener::set(const QDVector3& pos, const QDVector3& vel, const QDVector3& up, const QDVector3& at)
{
    mPosition = pos;
    mVelocity = vel;
    setPosition(pos);
    setVelocity(vel);
    orient(up, at);
}

void QDListener::setPosition(const QDVector3& pos)
{
    mPosition = pos;
}

void QDListener::setVelocity(const QDVector3& vel)
{
    mVelocity = vel;
}

void QDListener::orient(const QDVector3& up, const QDVector3& at)
{
    mListenUp = up;
    mListenAt = at;
}

void QDListener::translate(const QDVector3& offset)
{
    mPosition += offset;
}

void QDListener::setDopplerFactor(float)
{
}

void QDListener::setRolloffFactor(float)
{
}
