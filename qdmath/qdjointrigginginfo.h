#ifndef QD_QDJOINTRIGGINGINFO_H
#define QD_QDJOINTRIGGINGINFO_H

#include "qdvector4a.h"

// Whether any vertex of a mesh is bound to one joint, and the bounds of
// those vertices.
class alignas(16) QDJointRiggingInfo
{
public:
    QDJointRiggingInfo() : mRiggedExtents{QD_V4A_ZERO, QD_V4A_ZERO} {}

    bool isRiggedTo() const { return mIsRiggedTo; }
    void setIsRiggedTo(bool rigged) { mIsRiggedTo = rigged; }
    // Minimum and maximum.
    QDVector4a* getRiggedExtents() { return mRiggedExtents; }
    const QDVector4a* getRiggedExtents() const { return mRiggedExtents; }

    // Folds a rigged entry into this one.
    void merge(const QDJointRiggingInfo& other);

private:
    QDVector4a mRiggedExtents[2];
    bool mIsRiggedTo = false;
};

// The rigging entries of a face or object, indexed by joint number.
class QDJointRiggingInfoTab
{
public:
    QDJointRiggingInfoTab() = default;
    ~QDJointRiggingInfoTab() { clear(); }
    QDJointRiggingInfoTab(const QDJointRiggingInfoTab& other);
    QDJointRiggingInfoTab& operator=(const QDJointRiggingInfoTab& other);

    void clear();
    // n fresh entries; the old entries are kept only when n is the current
    // size. Zero or a negative size leaves an empty table.
    void resize(int n);
    // Widens each entry by the rigged entries of src, first taking src's size
    // (and dropping this table's entries) when src is larger.
    void merge(const QDJointRiggingInfoTab& src);

    int size() const { return mSize; }
    // The index must lie below size(): an index outside is fatal.
    QDJointRiggingInfo& operator[](int i);
    const QDJointRiggingInfo& operator[](int i) const;

    bool needsUpdate() const { return mUpdateNeeded; }
    void setNeedsUpdate(bool update) { mUpdateNeeded = update; }

private:
    void checkIndex(int i) const;

    QDJointRiggingInfo* mEntries = nullptr;
    int mSize = 0;
    bool mUpdateNeeded = true;
};

#endif
