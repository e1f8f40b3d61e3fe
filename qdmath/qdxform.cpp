/*
 * Keeps local transforms finite and derives world transforms from the parent chain. The setters
 * record change bits, and updateMatrix uses them to decide whether the world box is rebuilt.
 * Parents must be updated before their children, because a child reads its parent's stored world
 * values.
 */
#include "qdxform.h"

#include <cmath>

#include "qderror.h"

void QDXform::setPosition(const QDVector3& pos)
{
    // Marked before the check, so a rejected or unchanged value also counts as a change.
    setChanged(TRANSLATED);
    if (pos.isFinite())
    {
        mPosition = pos;
    }
    else
    {
        mPosition.clear();
        warn("Non Finite in QDXform::setPosition(QDVector3)");
    }
}

void QDXform::setRotation(const QDQuaternion& rot)
{
    setChanged(ROTATED);
    if (rot.isFinite())
    {
        mRotation = rot;
    }
    else
    {
        mRotation.loadIdentity();
        warn("Non Finite in QDXform::setRotation");
    }
}

void QDXform::setScale(const QDVector3& scale)
{
    setChanged(SCALED);
    if (scale.isFinite())
    {
        mScale = scale;
    }
    else
    {
        mScale.set(1.f, 1.f, 1.f);
        warn("Non Finite in QDXform::setScale");
    }
}

void QDXform::warn(const char* message) const
{
    QD_LOG_WARN() << message;
}

// Follows parents until one is null, so a node without a parent returns itself and a cycle would
// never end.
QDXform* QDXform::getRoot()
{
    QDXform* node = this;
    while (node->mParent)
    {
        node = node->mParent;
    }
    return node;
}

const QDXform* QDXform::getRoot() const
{
    const QDXform* node = this;
    while (node->mParent)
    {
        node = node->mParent;
    }
    return node;
}

void QDXformMatrix::update()
{
    mWorldPosition = mPosition;
    if (mParent)
    {
        // The parent's scale stretches only the offset, never the child's own scale. With a parent
        // at x = 10 and scale 2, a child at x = 1 lands at 12, or at 11 with the flag off.
        if (mParent->getScaleChildOffset())
        {
            mWorldPosition.scaleVec(mParent->getScale());
        }
        mWorldPosition.rotVec(mParent->getWorldRotation());
        mWorldPosition += mParent->getWorldPosition();
        mWorldRotation = mRotation * mParent->getWorldRotation();
    }
    else
    {
        mWorldRotation = mRotation;
    }
}

void QDXformMatrix::updateMatrix(bool update_bounds)
{
    update();
    mWorldMatrix.initAll(mScale, mWorldRotation, mWorldPosition);

    // The change bits are left set, so call this before clearChanged.
    if (update_bounds && isChanged(MOVED))
    {
        const auto& m = mWorldMatrix.mMatrix;
        QDVector3 translation(m[3]);
        QDVector3 half;
        for (int a = 0; a < 3; ++a)
        {
            // Adds up how far the three scaled axes reach along one world axis. For scale (2, 1,
            // 1) turned 90 degrees about z, the half sizes are 0.5, 1 and 0.5.
            half.mV[a] = 0.5f * (std::fabs(m[0][a]) + std::fabs(m[1][a]) + std::fabs(m[2][a]));
        }
        mMin = translation - half;
        mMax = translation + half;
    }
}
