#ifndef QD_QDLEAPLISTENER_H
#define QD_QDLEAPLISTENER_H

#include "qdeventapi.h"
#include "qdevents.h"
#include "qdsd.h"

#include <boost/function.hpp>

#include <map>
#include <string>
#include <utility>

// The command pump of one ZURU child: requests with "op" "newpump",
// "listen", "stoplistening", "ping", "getAPIs", "getAPI", "getFeatures" or
// "getFeature" connect the child to the viewer's pumps and describe the
// viewer's event APIs.
class QDZuruListener : public QDEventAPI
{
    QD_LOG_CLASS(QDZuruListener);

public:
    // Attaches a listener of the given name to a pump so that its events
    // reach the child, decorated with the pump's name.
    using ConnectFunc = boost::function<QDBoundListener(QDEventPump&, const std::string&)>;

    explicit QDZuruListener(const ConnectFunc& connect);
    ~QDZuruListener() override;

    // The features beyond the baseline protocol: none.
    static QDSD getFeatures();

private:
    void newpump(const QDSD& request);
    void listen(const QDSD& request);
    void stoplistening(const QDSD& request);
    void ping(const QDSD& request) const;
    void getAPIs(const QDSD& request) const;
    void getAPI(const QDSD& request) const;
    void getFeatures(const QDSD& request) const;
    void getFeature(const QDSD& request) const;

    void saveListener(const std::string& pump_name, const std::string& listener_name,
                      const QDBoundListener& listener);

    // Whether the forwards made here lead from pump "from" to pump "to".
    bool forwardsReach(const std::string& from, const std::string& to) const;

    using ListenerKey = std::pair<std::string, std::string>;
    using ListenersMap = std::map<ListenerKey, QDBoundListener>;

    ConnectFunc mConnect;
    ListenersMap mListeners;
    // The destination of each forwarding listener, by (source, listener).
    std::map<ListenerKey, std::string> mForwards;
};

#endif
