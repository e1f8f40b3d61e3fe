/*
 * Creates a view's badge and parents it first to the owner, then to a holder further up.
 * initBadgeParams comes first, since the placing and updating methods do nothing without a badge.
 * addBadgeToParentHolder follows once the owner has its ancestors.
 */
#include "qdbadgeowner.h"

#include "qdbadgeholder.h"
#include "qduictrlfactory.h"

void QDBadgeOwner::initBadgeParams(const QDBadge::Params& p)
{
    if (p.equals(QDUICtrlFactory::getInstance()->getDefaultParams<QDBadge::Params>()))
    {
        return;
    }
    mBadge = createBadge(p);
    mHasBadgeHolderParent = false;
    if (QDView* owner = mOwnerView.get(); owner && mBadge)
    {
        mBadge->addToView(owner);
    }
}

QDBadge* QDBadgeOwner::createBadge(const QDBadge::Params& p)
{
    QDBadge::Params block(p);
    block.owner = mOwnerView.get();
    QDBadge* badge = QDUICtrlFactory::create<QDBadge>(block);
    return badge;
}

void QDBadgeOwner::addBadgeToParentHolder()
{
    QDView* owner = mOwnerView.get();
    if (!owner || !mBadge)
    {
        return;
    }
    // The search ends at the nearest accepting holder even if adding fails there; when no ancestor
    // accepts badges, the badge stays a child of the owner.
    for (QDView* ancestor = owner->getParent(); ancestor; ancestor = ancestor->getParent())
    {
        auto* holder = dynamic_cast<QDBadgeHolder*>(ancestor);
        if (holder && holder->acceptsBadges())
        {
            mHasBadgeHolderParent = holder->addBadge(mBadge);
            return;
        }
    }
}

void QDBadgeOwner::reshapeBadge(const QDRectBase<int>& rect)
{
    if (mBadge)
    {
        mBadge->setShape(rect, false);
    }
}

void QDBadgeOwner::setBadgeVisibility(bool visible)
{
    if (mBadge)
    {
        mBadge->setVisible(visible);
    }
}

void QDBadgeOwner::setDrawBadgeAtTop(bool at_top)
{
    if (mBadge)
    {
        mBadge->setDrawAtTop(at_top);
    }
}
