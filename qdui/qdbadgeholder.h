#ifndef QD_QDBADGEHOLDER_H
#define QD_QDBADGEHOLDER_H

class QDBadge;

// A view that takes the badges of views below it, when it accepts them.
class QDBadgeHolder
{
public:
    explicit QDBadgeHolder(bool accepts_badges) : mAcceptsBadges(accepts_badges) {}
    virtual ~QDBadgeHolder() = default;

    // False when this holder takes no badges or is not a view.
    virtual bool addBadge(QDBadge* badge);

    bool acceptsBadges() const { return mAcceptsBadges; }
    void setAcceptsBadges(bool accepts) { mAcceptsBadges = accepts; }

private:
    bool mAcceptsBadges;
};

#endif
