/*
 * Keeps, per joint, a rigged flag with bounds, and merges such entries singly or table by table. A
 * table owns its array: copying, resizing and destruction all go through clear(), which keeps
 * pointer and size in step. The update flag travels with copies but is not touched by merging or
 * resizing.
 */
#include "qdjointrigginginfo.h"

#include "qderror.h"

void QDJointRiggingInfo::merge(const QDJointRiggingInfo& other)
{
    if (!other.mIsRiggedTo)
    {
        return;
    }
    if (mIsRiggedTo)
    {
        // Both corners of the other entry go into both bounds, so the result holds even if they
        // are not in minimum, maximum order.
        mRiggedExtents[0].setMin(mRiggedExtents[0], other.mRiggedExtents[0]);
        mRiggedExtents[0].setMin(mRiggedExtents[0], other.mRiggedExtents[1]);
        mRiggedExtents[1].setMax(mRiggedExtents[1], other.mRiggedExtents[0]);
        mRiggedExtents[1].setMax(mRiggedExtents[1], other.mRiggedExtents[1]);
    }
    else
    {
        // Copied, not merged: a fresh entry's zero extents would stretch bounds of 2 to 3 into 0
        // to 3.
        mIsRiggedTo = true;
        mRiggedExtents[0] = other.mRiggedExtents[0];
        mRiggedExtents[1] = other.mRiggedExtents[1];
    }
}

// The member defaults give a null array and size 0 before the assignment runs, so its resize() has
// nothing stale to free.
QDJointRiggingInfoTab::QDJointRiggingInfoTab(const QDJointRiggingInfoTab& other)
    : mUpdateNeeded(other.mUpdateNeeded)
{
    *this = other;
}

QDJointRiggingInfoTab& QDJointRiggingInfoTab::operator=(const QDJointRiggingInfoTab& other)
{
    // A copy owns its own entries: sharing the array would free it twice.
    if (this != &other)
    {
        resize(other.mSize);
        for (int i = 0; i < mSize; ++i)
        {
            mEntries[i] = other.mEntries[i];
        }
        mUpdateNeeded = other.mUpdateNeeded;
    }
    return *this;
}

void QDJointRiggingInfoTab::clear()
{
    if (mEntries)
    {
        delete[] mEntries;
        mEntries = nullptr;
        mSize = 0;
    }
}

void QDJointRiggingInfoTab::resize(int n)
{
    if (n == mSize)
    {
        return;
    }
    clear();
    if (n > 0)
    {
        // The size is set only after the allocation succeeds, so a throwing new leaves a valid
        // empty table.
        mEntries = new QDJointRiggingInfo[n];
        mSize = n;
    }
}

void QDJointRiggingInfoTab::merge(const QDJointRiggingInfoTab& src)
{
    if (src.mSize > mSize)
    {
        resize(src.mSize);
    }
    const int count = src.mSize < mSize ? src.mSize : mSize;
    for (int i = 0; i < count; ++i)
    {
        mEntries[i].merge(src.mEntries[i]);
    }
}

void QDJointRiggingInfoTab::checkIndex(int i) const
{
    if (i < 0 || i >= mSize)
    {
        QD_LOG_ERROR() << "Joint rigging index " << i << " outside a table of " << mSize;
    }
}

QDJointRiggingInfo& QDJointRiggingInfoTab::operator[](int i)
{
    checkIndex(i);
    return mEntries[i];
}

const QDJointRiggingInfo& QDJointRiggingInfoTab::operator[](int i) const
{
    checkIndex(i);
    return mEntries[i];
}
