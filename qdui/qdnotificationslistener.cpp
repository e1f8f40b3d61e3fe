/*
 * Serves notification requests that arrive as QDSD events and hands the work to the
 * QDNotifications reference it was given. The constructor registers a handler under each operation
 * name; a handler reads its arguments from the event, and those that report back post to the pump
 * named in "reply". The answer to an added notification comes later, through the callback that
 * requestAdd leaves with it. Lasting state sits in mForwarders, one Forwarder per channel name,
 * which posts matching notifications to a pump and can answer them at once.
 */
#include "qdnotificationslistener.h"

#include "qderror.h"
#include "qdsdserialize.h"

namespace
{
// The values stay undefined, so the prototype names the keys a request must contain without giving
// a type for them.
QDSD requiredKeys(std::initializer_list<const char*> keys)
{
    QDSD prototype = QDSD::emptyMap();
    for (const char* key : keys)
    {
        prototype[key] = QDSD();
    }
    return prototype;
}

// Outside input: a request's substitutions and payload are maps or nothing.
QDSD mapOrNothing(const QDSD& value, const char* what)
{
    // Undefined passes without a warning because these arguments are optional. A string or an
    // array, say, is logged and becomes undefined, which leaves callers two cases to handle.
    if (value.isUndefined() || value.isMap())
    {
        return value;
    }
    QD_LOG_WARN("Notifications") << "Ignoring " << what << " that is not a map: " << value;
    return QDSD();
}
} // namespace

QDNotificationsListener::QDNotificationsListener(QDNotifications& notifications)
    : QDEventAPI("QDNotifications", "QDNotifications listener to (e.g.) pop up a notification", "op"),
      mNotifications(notifications)
{
    addMethod<QDNotificationsListener>(
        "requestAdd",
        "Add a notification with specified [\"name\"], [\"substitutions\"] and [\"payload\"].\n"
        "If optional [\"reply\"] specified, arrange to send user response on that QDEventPump.",
        &QDNotificationsListener::requestAdd);
    addMethod<QDNotificationsListener>("listChannels",
                                       "Post to [\"reply\"] a map of info on existing channels",
                                       &QDNotificationsListener::listChannels, requiredKeys({"reply"}));
    addMethod<QDNotificationsListener>(
        "listChannelNotifications",
        "Post to [\"reply\"] an array of info on notifications in channel [\"channel\"]",
        &QDNotificationsListener::listChannelNotifications, requiredKeys({"reply", "channel"}));
    addMethod<QDNotificationsListener>("respond",
                                       "Respond to notification [\"uuid\"] with data in [\"response\"]",
                                       &QDNotificationsListener::respond, requiredKeys({"uuid"}));
    addMethod<QDNotificationsListener>("cancel", "Cancel notification [\"uuid\"]",
                                       &QDNotificationsListener::cancel, requiredKeys({"uuid"}));
    addMethod<QDNotificationsListener>(
        "ignore",
        "Ignore future notification [\"name\"]\n(from <notification name= > in notifications.xml)\n"
        "according to boolean [\"ignore\"].\nIf [\"name\"] is omitted or undefined, [un]ignore all future "
        "notifications.\nNote that ignored notifications are not forwarded unless intercepted before\n"
        "the \"Ignore\" channel.",
        &QDNotificationsListener::ignore);
    // Only "channel" is required, since a request that turns forwarding off returns before "pump",
    // "types" or "respond" is read.
    addMethod<QDNotificationsListener>(
        "forward",
        "Forward to [\"pump\"] future notifications on channel [\"channel\"]\naccording to boolean "
        "[\"forward\"]. "
        "When enabled, only types matching\n[\"types\"] are forwarded, as follows:\nomitted or undefined: "
        "forward "
        "all notifications\nstring: forward only the specific named [sig]type\narray of string: forward any "
        "notification matching any named [sig]type.\nWhen boolean [\"respond\"] is true, we auto-respond to "
        "each "
        "forwarded\nnotification.",
        &QDNotificationsListener::forward, requiredKeys({"channel"}));
}

QDNotificationsListener::~QDNotificationsListener() = default;

// With "reply" present, the request's "reqid" travels inside the payload until the user answers,
// and NotificationResponder copies it into the message: a request with reqid 7 gets an answer with
// reqid 7, so the requester can pair the two.
void QDNotificationsListener::requestAdd(const QDSD& event) const
{
    const std::string name = event["name"].asString();
    if (!mNotifications.templateExists(name))
    {
        QD_LOG_WARN("Notifications") << "requestAdd of unknown notification '" << name << "'";
    }
    const QDSD substitutions = mapOrNothing(event["substitutions"], "substitutions");
    if (!event.has("reply"))
    {
        mNotifications.add(name, substitutions, mapOrNothing(event["payload"], "payload"));
        return;
    }
    QDSD payload = mapOrNothing(event["payload"], "payload");
    // The reqid needs a map to live in; a "reqid" the payload already held is overwritten.
    if (payload.isUndefined())
    {
        payload = QDSD::emptyMap();
    }
    payload["reqid"] = event["reqid"];
    const std::string reply = event["reply"].asString();
    // The pump name is captured by value because the callback may run after this request's event
    // and locals are gone.
    mNotifications.add(name, substitutions, payload,
                       [this, reply](const QDSD& notification, const QDSD& response)
                       { NotificationResponder(reply, notification, response); });
}

void QDNotificationsListener::NotificationResponder(const std::string& reply_pump, const QDSD& notification,
                                                    const QDSD& response) const
{
    QDSD message = QDSD::emptyMap();
    message["notification"] = notification;
    message["response"] = response;
    message["reqid"] = notification["payload"]["reqid"];
    QDEventPumps::getInstance()->obtain(reply_pump).post(message);
}

// Each channel becomes an entry under its own name, beside the stamped request id. "parent"
// repeats the first of "parents": a channel under A and B reports A, one without parents an empty
// string.
void QDNotificationsListener::listChannels(const QDSD& event) const
{
    QDSD reply;
    QDReqID(event).stamp(reply);
    QDNotificationChannel::instance_snapshot channels;
    for (QDNotificationChannel& channel : channels)
    {
        QDSD info = QDSD::emptyMap();
        QDSD parents = QDSD::emptyArray();
        for (const std::string& parent : channel.getParents())
        {
            parents.append(parent);
        }
        info["parents"] = parents;
        info["parent"] = channel.getParents().empty() ? std::string() : channel.getParents().front();
        reply[channel.getName()] = info;
    }
    QDEventPumps::getInstance()->obtain(event["reply"].asString()).post(reply);
}

void QDNotificationsListener::listChannelNotifications(const QDSD& event) const
{
    QDSD reply;
    QDReqID(event).stamp(reply);
    QDNotificationChannelPtr channel = mNotifications.getChannel(event["channel"].asString());
    // An unknown channel still gets a reply, but without "notifications"; an existing channel with
    // nothing in it yields an empty array, so the requester can tell the two apart.
    if (channel.notNull())
    {
        QDSD notifications = QDSD::emptyArray();
        for (const QDNotificationPtr& n : *channel)
        {
            notifications.append(asQDSD(n));
        }
        reply["notifications"] = notifications;
    }
    QDEventPumps::getInstance()->obtain(event["reply"].asString()).post(reply);
}

// An unknown uuid is dropped without a warning. The state and the shape of "response" are checked
// before respond() is called, so a refused request leaves the notification as it was.
void QDNotificationsListener::respond(const QDSD& event) const
{
    QDNotificationPtr n = mNotifications.find(event["uuid"].asUUID());
    if (!n)
    {
        return;
    }
    // Only a notification that still waits for its answer can be answered.
    if (n->isRespondedTo() || n->isCancelled())
    {
        QD_LOG_WARN("Notifications") << "Ignoring a response to notification " << n->id()
                                     << " that is no longer waiting for one";
        return;
    }
    const QDSD& response = event["response"];
    if (!response.isUndefined() && !response.isMap())
    {
        QD_LOG_WARN("Notifications") << "Ignoring a response that is not a map for notification " << n->id();
        return;
    }
    n->respond(response.isUndefined() ? QDSD::emptyMap() : response);
}

void QDNotificationsListener::cancel(const QDSD& event) const
{
    if (QDNotificationPtr n = mNotifications.find(event["uuid"].asUUID()))
    {
        mNotifications.cancel(n);
    }
}

// A missing "ignore" means true, so a request with only a name silences that notification, while
// "ignore" set to false without a name switches off the global setting.
void QDNotificationsListener::ignore(const QDSD& event) const
{
    const bool ignore = event.has("ignore") ? event["ignore"].asBoolean() : true;
    if (event["name"].isDefined())
    {
        const std::string name = event["name"].asString();
        // An unknown name would otherwise switch the stand-in alert for every
        // missing definition.
        if (!mNotifications.templateExists(name))
        {
            QD_LOG_WARN("Notifications") << "Cannot ignore unknown notification '" << name << "'";
            return;
        }
        QDNotificationTemplatePtr t = mNotifications.getTemplate(name);
        if (t && t->mForm)
        {
            t->mForm->setIgnored(ignore);
        }
        return;
    }
    mNotifications.setIgnoreAllNotifications(ignore);
}

// Leaving out "forward" counts as switching it on. A further request for the same channel reuses
// its Forwarder and replaces all three settings: after types "a", a request without "types"
// forwards every type.
void QDNotificationsListener::forward(const QDSD& event)
{
    const std::string channel = event["channel"].asString();
    if (event.has("forward") && !event["forward"].asBoolean())
    {
        // Destroying the Forwarder also disconnects it from the channel, because it derives from
        // boost::signals2::trackable. Erasing a channel that has no entry does nothing.
        mForwarders.erase(channel);
        return;
    }
    std::shared_ptr<Forwarder>& forwarder = mForwarders[channel];
    if (!forwarder)
    {
        forwarder = std::make_shared<Forwarder>(mNotifications, channel);
    }
    forwarder->mPumpName = event["pump"].asString();
    forwarder->mTypes = event["types"];
    forwarder->mRespond = event["respond"].asBoolean();
}

// The fields below replace entries of the same name in the base record. Listed and forwarded
// notifications both pass through here and so share one layout.
QDSD QDNotificationsListener::asQDSD(const QDNotificationPtr& notification)
{
    QDSD record = notification->asQDSD(false);
    record["summary"] = notification->summarize();
    record["id"] = notification->id();
    record["type"] = notification->getType();
    record["message"] = notification->getMessage();
    record["label"] = notification->getLabel();
    return record;
}

QDNotificationsListener::Forwarder::Forwarder(QDNotifications& notifications, const std::string& channel)
    : mNotifications(notifications)
{
    QDNotificationChannelPtr target = mNotifications.getChannel(channel);
    if (target.notNull())
    {
        // boost::bind matters here: signals2 finds the trackable object among the bound arguments.
        // A lambda holding the pointer would hide it, and the slot would outlive an erased
        // Forwarder.
        target->connectPassedFilterImpl(
            QDNotificationChannelBase::Slot(boost::bind(&Forwarder::handle, this, boost::placeholders::_1)));
    }
}

// Returns true only after the notification was both posted and answered here; delete events,
// unknown ids, types that don't match and plain forwarding return false.
bool QDNotificationsListener::Forwarder::handle(const QDSD& event) const
{
    QD_LOG_INFO("QDNotificationsListener") << "handle(" << event << ")";
    if (event["sigtype"].asString() == "delete")
    {
        QD_LOG_INFO("QDNotificationsListener") << "ignoring delete";
        return false;
    }
    QDNotificationPtr n = mNotifications.find(event["id"].asUUID());
    if (!n)
    {
        QD_LOG_INFO("QDNotificationsListener") << event["id"] << " not found";
        return false;
    }
    if (!matchType(mTypes, n->getType()))
    {
        QD_LOG_INFO("QDNotificationsListener") << "didn't match types " << mTypes;
        return false;
    }
    QD_LOG_INFO("QDNotificationsListener") << "sending via '" << mPumpName << "'";
    // Posting comes before respond(), so the record shows the notification as it was before the
    // automatic answer.
    QDEventPumps::getInstance()->obtain(mPumpName).post(QDNotificationsListener::asQDSD(n));
    if (mRespond)
    {
        QD_LOG_INFO("QDNotificationsListener") << "should respond";
        n->respond(QDSD::emptyMap());
        // A fresh lookup by id shows whether the answer removed the notification; one that is
        // still registered is cancelled so that it doesn't linger.
        if (QDNotificationPtr still = mNotifications.find(event["id"].asUUID()))
        {
            QD_LOG_INFO("QDNotificationsListener") << "respond() didn't clear, canceling";
            mNotifications.cancel(still);
        }
    }
    return mRespond;
}

// An undefined filter accepts every type, but an empty array accepts none. The comparison is
// exact: ["a", "b"] accepts "b" and not "ab".
bool QDNotificationsListener::Forwarder::matchType(const QDSD& filter, const std::string& type) const
{
    if (filter.isUndefined())
    {
        return true;
    }
    if (filter.isArray())
    {
        for (auto it = filter.beginArray(); it != filter.endArray(); ++it)
        {
            if (it->asString() == type)
            {
                return true;
            }
        }
        return false;
    }
    return filter.asString() == type;
}
