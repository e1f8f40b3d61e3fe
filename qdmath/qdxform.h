#ifndef QD_QDXFORM_H
#define QD_QDXFORM_H

#include <cstdint>

#include "qdmatrix4.h"
#include "qdquaternion.h"
#include "qdvector3.h"

// A node of a transform hierarchy: position, rotation and scale relative to
// the parent, and the world position and rotation derived from the chain.
class QDXform
{
public:
    enum : std::uint32_t
    {
        UNCHANGED = 0x00,
        TRANSLATED = 0x01,
        ROTATED = 0x02,
        SCALED = 0x04,
        MOVED = TRANSLATED | ROTATED | SCALED
    };

    QDXform() = default;
    virtual ~QDXform() = default;

    virtual bool isRoot() const { return mParent == nullptr; }
    virtual bool isRootEdit() const { return mParent == nullptr; }

    // The setters mark what changed and replace non-finite input by safe
    // values (zero, identity, one), logging a warning.
    void setPosition(const QDVector3& pos);
    void setPosition(float x, float y, float z) { setPosition(QDVector3(x, y, z)); }
    void setRotation(const QDQuaternion& rot);
    void setScale(const QDVector3& scale);
    void warn(const char* message) const;

    void setParent(QDXform* parent) { mParent = parent; }
    QDXform* getParent() const { return mParent; }
    QDXform* getRoot();
    const QDXform* getRoot() const;

    const QDVector3& getPosition() const { return mPosition; }
    const QDQuaternion& getRotation() const { return mRotation; }
    const QDVector3& getScale() const { return mScale; }
    const QDVector3& getWorldPosition() const { return mWorldPosition; }
    const QDQuaternion& getWorldRotation() const { return mWorldRotation; }

    void setScaleChildOffset(bool scale) { mScaleChildOffset = scale; }
    bool getScaleChildOffset() const { return mScaleChildOffset; }

    std::uint32_t getChanged() const { return mChanged; }
    bool isChanged(std::uint32_t bits) const { return (mChanged & bits) != 0; }
    void setChanged(std::uint32_t bits) { mChanged |= bits; }
    // For owners, once they have acted on what changed.
    void clearChanged(std::uint32_t bits) { mChanged &= ~bits; }

protected:
    QDVector3 mPosition;
    QDQuaternion mRotation;
    QDVector3 mScale{1.f, 1.f, 1.f};
    QDVector3 mWorldPosition;
    QDQuaternion mWorldRotation;
    QDXform* mParent = nullptr;
    std::uint32_t mChanged = UNCHANGED;
    bool mScaleChildOffset = false;
};

// A transform node with its cached world matrix and axis-aligned world box.
class QDXformMatrix : public QDXform
{
public:
    QDXformMatrix() = default;
    ~QDXformMatrix() override = default;

    // Recomputes the world position and rotation; the parent's must be
    // current.
    void update();
    // update, then the world matrix, then, when asked and the node moved,
    // rotated or was scaled, the world box of the unit cube.
    void updateMatrix(bool update_bounds = true);

    const QDMatrix4& getWorldMatrix() const { return mWorldMatrix; }
    void getMinMax(QDVector3& min, QDVector3& max) const
    {
        min = mMin;
        max = mMax;
    }
    const QDVector3& getMin() const { return mMin; }
    const QDVector3& getMax() const { return mMax; }

protected:
    QDMatrix4 mWorldMatrix;
    QDVector3 mMin;
    QDVector3 mMax;
};

#endif
