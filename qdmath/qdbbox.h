#ifndef QD_QDBBOX_H
#define QD_QDBBOX_H

#include "qdquaternion.h"
#include "qdvector3.h"

// An oriented bounding box: extents in its own axes, placed in agent
// coordinates by a position and a rotation. Local to agent is p·R + position.
class QDBBox
{
public:
    QDBBox() = default;
    // Stores the placement and extents; the box still counts as empty, so the
    // first point added replaces both corners.
    QDBBox(const QDVector3& pos_agent, const QDQuaternion& rot, const QDVector3& min_local,
           const QDVector3& max_local)
        : mMinLocal(min_local), mMaxLocal(max_local), mPosAgent(pos_agent), mRotation(rot), mEmpty(true)
    {
    }

    const QDVector3& getPositionAgent() const { return mPosAgent; }
    const QDQuaternion& getRotation() const { return mRotation; }
    const QDVector3& getMinLocal() const { return mMinLocal; }
    const QDVector3& getMaxLocal() const { return mMaxLocal; }
    void setMinLocal(const QDVector3& v) { mMinLocal = v; }
    void setMaxLocal(const QDVector3& v) { mMaxLocal = v; }
    bool isEmpty() const { return mEmpty; }

    QDVector3 getCenterLocal() const { return (mMinLocal + mMaxLocal) * 0.5f; }
    QDVector3 getCenterAgent() const { return localToAgent(getCenterLocal()); }
    QDVector3 getExtentLocal() const { return mMaxLocal - mMinLocal; }

    // The rotated corners, not the agent-space minimum and maximum.
    QDVector3 getMinAgent() const { return localToAgent(mMinLocal); }
    QDVector3 getMaxAgent() const { return localToAgent(mMaxLocal); }

    void addPointLocal(const QDVector3& p);
    void addBBoxAgent(const QDBBox& other);

    // A box with the identity rotation at this box's position that holds
    // this box (and always the position itself).
    QDBBox getAxisAligned() const;

    QDVector3 localToAgent(const QDVector3& p) const;
    QDVector3 agentToLocal(const QDVector3& p) const;
    QDVector3 localToAgentBasis(const QDVector3& v) const;
    QDVector3 agentToLocalBasis(const QDVector3& v) const;

    // Bounds included; the empty flag is not consulted.
    bool containsPointAgent(const QDVector3& p) const;

    QDVector3 mMinLocal;
    QDVector3 mMaxLocal;
    QDVector3 mPosAgent;
    QDQuaternion mRotation;
    bool mEmpty = true;
};

// An axis-aligned minimum and maximum, both set by the caller first.
class QDBBoxLocal
{
public:
    QDBBoxLocal() = default;
    QDBBoxLocal(const QDVector3& min, const QDVector3& max) : mMin(min), mMax(max) {}

    const QDVector3& getMin() const { return mMin; }
    const QDVector3& getMax() const { return mMax; }
    void set(const QDVector3& min, const QDVector3& max)
    {
        mMin = min;
        mMax = max;
    }

    void addPoint(const QDVector3& p);

    QDVector3 mMin;
    QDVector3 mMax;
};

#endif
