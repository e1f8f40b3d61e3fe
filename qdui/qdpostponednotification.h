#ifndef QD_QDPOSTPONEDNOTIFICATION_H
#define QD_QDPOSTPONEDNOTIFICATION_H

#include <string>

#include <boost/signals2.hpp>

#include "qdmortician.h"
#include "qdnotifications.h"

class QDAvatarName;

// A notification that is raised only once its sender's name is known. The
// raising code makes a subclass, fills mParams and calls lookupName; the
// object adds the notification when the name arrives and then dies.
class QDPostponedNotification : public QDMortician
{
public:
    QDPostponedNotification() = default;
    ~QDPostponedNotification() override;

    void lookupName(const QDUUID& id, bool is_group);

    QDNotification::Params mParams;
    std::string mName;

protected:
    // Writes the resolved name into the parameter block.
    virtual void modifyNotificationParams() = 0;

private:
    void fetchAvatarName(const QDUUID& id);
    void onAvatarNameCache(const QDUUID& id, const QDAvatarName& av_name);
    void onGroupNameCache(const QDUUID& id, const std::string& name, bool is_group);
    void finish(const std::string& name);

    boost::signals2::connection mAvatarNameCacheConnection;
    boost::signals2::connection mGroupNameConnection;
};

#endif
