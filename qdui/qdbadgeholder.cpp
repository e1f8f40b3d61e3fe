/*
 * Cross-casts the holder to its view and parents the badge there.
 */
#include "qdbadgeholder.h"

#include "qdbadge.h"

bool QDBadgeHolder::addBadge(QDBadge* badge)
{
    auto* view = dynamic_cast<QDView*>(this);
    return badge && view && mAcceptsBadges && badge->addToView(view);
}
