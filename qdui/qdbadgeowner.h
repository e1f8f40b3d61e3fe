#ifndef QD_QDBADGEOWNER_H
#define QD_QDBADGEOWNER_H

#include "qdbadge.h"
#include "qdhandle.h"

// Mix-in of views that carry a badge: makes it from a badge block and hands
// it to the nearest accepting holder above the owner.
class QDBadgeOwner
{
public:
    explicit QDBadgeOwner(QDHandle<QDView> owner_view) : mOwnerView(owner_view) {}

    // A block left at the skin defaults makes no badge.
    void initBadgeParams(const QDBadge::Params& p);
    void addBadgeToParentHolder();
    bool hasBadgeHolderParent() const { return mHasBadgeHolderParent; }
    QDBadge* getBadge() const { return mBadge; }

    void reshapeBadge(const QDRectBase<int>& rect);
    void setBadgeVisibility(bool visible);
    void setDrawBadgeAtTop(bool at_top);

private:
    QDBadge* createBadge(const QDBadge::Params& p);

    bool mHasBadgeHolderParent = false;
    // Owned by the view it is a child of.
    QDBadge* mBadge = nullptr;
    QDHandle<QDView> mOwnerView;
};

#endif
