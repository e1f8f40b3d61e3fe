/*
 * Grows oriented boxes from points and other boxes, and converts points and directions between a
 * box's own axes and agent coordinates. Vectors are rows multiplied from the left, so local to
 * agent rotates first and then translates, and the way back undoes these steps in reverse order.
 * The empty flag steers the growing: the first point added to an empty box replaces both corners.
 */
#include "qdbbox.h"

#include "qdmatrix4.h"

namespace
{

// A NaN coordinate fails both comparisons and never replaces a bound.
void growBounds(QDVector3& min, QDVector3& max, const QDVector3& p)
{
    for (int i = 0; i < 3; ++i)
    {
        if (p.mV[i] < min.mV[i])
        {
            min.mV[i] = p.mV[i];
        }
        if (max.mV[i] < p.mV[i])
        {
            max.mV[i] = p.mV[i];
        }
    }
}

} // namespace

void QDBBox::addPointLocal(const QDVector3& p)
{
    if (mEmpty)
    {
        mMinLocal = p;
        mMaxLocal = p;
        mEmpty = false;
        return;
    }
    growBounds(mMinLocal, mMaxLocal, p);
}

// An empty box takes over the other's placement first, so its corners arrive unturned. The other's
// own empty flag is not looked at.
void QDBBox::addBBoxAgent(const QDBBox& other)
{
    if (mEmpty)
    {
        mPosAgent = other.mPosAgent;
        mRotation = other.mRotation;
        mMinLocal.clear();
        mMaxLocal.clear();
    }

    QDMatrix4 other_to_this(other.mRotation);
    other_to_this.translate(other.mPosAgent);
    other_to_this.translate(-mPosAgent);
    other_to_this.rotate(~mRotation);

    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i pick the maximum on X, Y and Z: i = 5 gives maximum X, minimum Y,
        // maximum Z.
        QDVector3 corner((i & 1) ? other.mMaxLocal.mV[VX] : other.mMinLocal.mV[VX],
                         (i & 2) ? other.mMaxLocal.mV[VY] : other.mMinLocal.mV[VY],
                         (i & 4) ? other.mMaxLocal.mV[VZ] : other.mMinLocal.mV[VZ]);
        addPointLocal(corner * other_to_this);
    }
}

QDBBox QDBBox::getAxisAligned() const
{
    QDBBox aligned(mPosAgent, QDQuaternion::DEFAULT, QDVector3(), QDVector3());
    // Without this, addBBoxAgent would adopt this box's rotation. The zero extents then count as a
    // point: an unrotated local X range of 1 to 2 yields 0 to 2.
    aligned.mEmpty = false;
    aligned.addBBoxAgent(*this);
    return aligned;
}

QDVector3 QDBBox::localToAgent(const QDVector3& p) const
{
    QDMatrix4 m(mRotation);
    m.translate(mPosAgent);
    return p * m;
}

QDVector3 QDBBox::agentToLocal(const QDVector3& p) const
{
    QDMatrix4 m;
    m.translate(-mPosAgent);
    m.rotate(~mRotation);
    return p * m;
}

QDVector3 QDBBox::localToAgentBasis(const QDVector3& v) const
{
    return v * QDMatrix4(mRotation);
}

QDVector3 QDBBox::agentToLocalBasis(const QDVector3& v) const
{
    return v * QDMatrix4(~mRotation);
}

bool QDBBox::containsPointAgent(const QDVector3& p) const
{
    QDVector3 l = agentToLocal(p);
    for (int i = 0; i < 3; ++i)
    {
        // A negated test, so that a NaN coordinate counts as outside.
        if (!(mMinLocal.mV[i] <= l.mV[i] && l.mV[i] <= mMaxLocal.mV[i]))
        {
            return false;
        }
    }
    return true;
}

void QDBBoxLocal::addPoint(const QDVector3& p)
{
    growBounds(mMin, mMax, p);
}
