#ifndef QD_QDLISTENER_H
#define QD_QDLISTENER_H

#include "qdvector3.h"

// Where the world is heard from: position, velocity and orientation (a
// forward vector "at" and an up vector) in global coordinates, in metres.
// A back end derives from it and hands every change to its library.
class QDListener
{
public:
    QDListener();
    virtual ~QDListener() = default;

    virtual void init();
    // Stores position and velocity, then calls setPosition, setVelocity and
    // orient in turn.
    virtual void set(const QDVector3& pos, const QDVector3& vel, const QDVector3& up, const QDVector3& at);
    virtual void setPosition(const QDVector3& pos);
    virtual void setVelocity(const QDVector3& vel);
    virtual void orient(const QDVector3& up, const QDVector3& at);
    virtual void translate(const QDVector3& offset);
    virtual void setDopplerFactor(float factor);
    virtual void setRolloffFactor(float factor);
    virtual QDVector3 getPosition() const { return mPosition; }
    virtual QDVector3 getAt() const { return mListenAt; }
    virtual QDVector3 getUp() const { return mListenUp; }
    virtual float getDopplerFactor() const { return 1.f; }
    virtual float getRolloffFactor() const { return 1.f; }
    // Lets the back end apply what changed this frame.
    virtual void commitDeferredChanges() {}

    QDVector3 getVelocity() const { return mVelocity; }

protected:
    QDVector3 mPosition;
    QDVector3 mVelocity;
    QDVector3 mListenAt;
    QDVector3 mListenUp;
};

#endif
