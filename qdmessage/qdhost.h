#ifndef QD_QDHOST_H
#define QD_QDHOST_H

#include <cstdint>
#include <ostream>
#include <string>

// IPv4 address (network byte order) from dotted-decimal text; 0 with a
// warning for anything else, except that "255.255.255.255" is the broadcast
// address.
std::uint32_t ip_string_to_u32(const char* ip_string);
// Dotted-decimal text of an address, in one static buffer.
char* u32_to_ip_string(std::uint32_t ip);

// One end of an exchange: an IPv4 address and a port, plus the URL of the
// untrusted-message capability of its region.
class QDHost
{
public:
    QDHost() : mPort(0), mIP(0) {}
    QDHost(std::uint32_t ipv4_addr, std::uint32_t port) : mPort(port), mIP(ipv4_addr) {}
    explicit QDHost(const std::string& ip_and_port);
    QDHost(const QDHost& rhs) = default;
    // Copies address and port only; the URL stays as it was.
    QDHost& operator=(const QDHost& rhs);

    void set(std::uint32_t ip, std::uint32_t port)
    {
        mIP = ip;
        mPort = port;
    }
    void setAddress(std::uint32_t ip) { mIP = ip; }
    void setPort(std::uint32_t port) { mPort = port; }
    bool setHostByName(const std::string& hostname);

    std::uint32_t getAddress() const { return mIP; }
    std::uint32_t getPort() const { return mPort; }
    bool isValid() const { return mIP != 0 && mPort != 0; }
    void invalidate()
    {
        mIP = 0;
        mPort = 0;
    }

    std::string getIPString() const;
    std::string getIPandPort() const;
    std::string getHostName() const;

    const std::string& getUntrustedMessageCap() const { return mUntrustedMessageCap; }
    void setUntrustedMessageCap(const std::string& url) { mUntrustedMessageCap = url; }

    friend bool operator==(const QDHost& lhs, const QDHost& rhs)
    {
        return lhs.mIP == rhs.mIP && lhs.mPort == rhs.mPort;
    }
    friend bool operator!=(const QDHost& lhs, const QDHost& rhs) { return !(lhs == rhs); }
    friend bool operator<(const QDHost& lhs, const QDHost& rhs)
    {
        return lhs.mIP < rhs.mIP || (lhs.mIP == rhs.mIP && lhs.mPort < rhs.mPort);
    }

private:
    std::uint32_t mPort;
    std::uint32_t mIP;
    std::string mUntrustedMessageCap;
};

std::ostream& operator<<(std::ostream& os, const QDHost& host);

#endif
