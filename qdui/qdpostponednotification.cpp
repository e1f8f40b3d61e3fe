/*
 * Looks up the name behind an id, then raises the notification and disposes of the object. The
 * group and avatar routes both end in finish. The callbacks capture a raw this pointer, so the
 * connections decide whether a late answer can still reach the object.
 */
#include "qdpostponednotification.h"

#include "qdavatarname.h"
#include "qdavatarnamecache.h"
#include "qdcachename.h"
#include "qderror.h"
#include "qdinstantmessage.h"

QDPostponedNotification::~QDPostponedNotification()
{
    // Boost connections do not break by themselves, and a callback arriving later would use a
    // destroyed object.
    mAvatarNameCacheConnection.disconnect();
    mGroupNameConnection.disconnect();
}

void QDPostponedNotification::lookupName(const QDUUID& id, bool is_group)
{
    if (is_group)
    {
        if (gCacheName)
        {
            mGroupNameConnection =
                gCacheName->getGroup(id, [this](const QDUUID& group_id, const std::string& name, bool group)
                                     { onGroupNameCache(group_id, name, group); });
        }
        return;
    }
    fetchAvatarName(id);
}

void QDPostponedNotification::fetchAvatarName(const QDUUID& id)
{
    // A null sender never resolves; the object is released so that it does
    // not wait for ever.
    if (id.isNull())
    {
        QD_LOG_WARN("Notifications") << "Postponed notification without a sender is dropped";
        die();
        return;
    }
    // Drops an earlier lookup, whose answer would otherwise call finish as well.
    mAvatarNameCacheConnection.disconnect();
    mAvatarNameCacheConnection =
        QDAvatarNameCache::get(id, [this](const QDUUID& agent_id, const QDAvatarName& av_name)
                               { onAvatarNameCache(agent_id, av_name); });
}

void QDPostponedNotification::onAvatarNameCache(const QDUUID& id, const QDAvatarName& av_name)
{
    mAvatarNameCacheConnection.disconnect();
    std::string name = av_name.getCompleteName();
    if (name.empty())
    {
        QD_LOG_WARN("Notifications") << "Empty name received for Id: " << id;
        name = SYSTEM_FROM;
    }
    finish(name);
}

void QDPostponedNotification::onGroupNameCache(const QDUUID&, const std::string& name, bool)
{
    finish(name);
}

void QDPostponedNotification::finish(const std::string& name)
{
    // The order matters: modifyNotificationParams reads mName, and add needs the parameters it has
    // written.
    mName = name;
    modifyNotificationParams();
    QDNotifications::getInstance()->add(mParams);
    die();
}
