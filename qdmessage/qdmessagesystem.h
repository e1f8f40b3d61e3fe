#ifndef QD_QDMESSAGESYSTEM_H
#define QD_QDMESSAGESYSTEM_H

#include <cstdint>

// The UDP message system: circuits, templates, the packet ring and the
// socket through which the client talks to region simulators. This holds
// the UDP port it listens on, which HTTP requests announce to the servers
// so that replies over UDP find the client. Main thread only.
class QDMessageSystem
{
public:
    explicit QDMessageSystem(std::int32_t port);

    QDMessageSystem(const QDMessageSystem&) = delete;
    QDMessageSystem& operator=(const QDMessageSystem&) = delete;

    // The UDP port the system listens on.
    std::int32_t getListenPort() const { return mPort; }

private:
    std::int32_t mPort;
};

// The one message system of the program; null until it is started.
extern QDMessageSystem* gMessageSystem;

#endif
