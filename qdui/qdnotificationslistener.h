#ifndef QD_QDNOTIFICATIONSLISTENER_H
#define QD_QDNOTIFICATIONSLISTENER_H

#include <map>
#include <memory>
#include <string>

#include <boost/signals2.hpp>

#include "qdeventapi.h"
#include "qdnotifications.h"
#include "qdsd.h"

// The notifications event API on the pump "QDNotifications": other
// components and child processes raise, list, answer, cancel, ignore and
// forward notifications by posting requests. Requests come from outside the
// program: a bad one is a warning and changes nothing.
class QDNotificationsListener : public QDEventAPI
{
public:
    explicit QDNotificationsListener(QDNotifications& notifications);
    ~QDNotificationsListener() override;

    void requestAdd(const QDSD& event) const;
    void listChannels(const QDSD& event) const;
    void listChannelNotifications(const QDSD& event) const;
    void respond(const QDSD& event) const;
    void cancel(const QDSD& event) const;
    void ignore(const QDSD& event) const;
    void forward(const QDSD& event);

    // The record of one notification as this API posts it.
    static QDSD asQDSD(const QDNotificationPtr& notification);

    void NotificationResponder(const std::string& reply_pump, const QDSD& notification,
                               const QDSD& response) const;

    class Forwarder : public boost::signals2::trackable
    {
    public:
        Forwarder(QDNotifications& notifications, const std::string& channel);

        bool handle(const QDSD& event) const;
        bool matchType(const QDSD& filter, const std::string& type) const;

        QDNotifications& mNotifications;
        std::string mPumpName;
        QDSD mTypes;
        bool mRespond = false;
    };

private:
    std::map<std::string, std::shared_ptr<Forwarder>> mForwarders;
    QDNotifications& mNotifications;
};

#endif
