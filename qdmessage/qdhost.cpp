/*
 * Converts IPv4 addresses between text and the network-order number that QDHost stores, and looks
 * host names up through the system resolver. Text is parsed by ip_string_to_u32(), which the text
 * constructor and setHostByName() share. Printing goes through u32_to_ip_string() and its one
 * buffer, so a caller must copy the text before the next conversion.
 */
#include "qdhost.h"

#include "qderror.h"
#include "qdformat.h"
#include "qdstreamtools.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

std::uint32_t ip_string_to_u32(const char* ip_string)
{
    if (!ip_string)
    {
        return 0;
    }
    in_addr_t ip = inet_addr(ip_string);
    // inet_addr() returns INADDR_NONE for bad text and for the broadcast address alike, so only
    // the text can tell the two apart.
    if (ip == INADDR_NONE && std::strcmp(ip_string, "255.255.255.255") != 0)
    {
        QD_LOG_WARN() << "ip_string_to_u32() failed, Error: Invalid IP string '" << ip_string << "'";
        return 0;
    }
    return ip;
}

char* u32_to_ip_string(std::uint32_t ip)
{
    static char buffer[17];
    in_addr addr;
    addr.s_addr = ip;
    const char* text = inet_ntoa(addr);
    if (!text)
    {
        text = "(bad IP addr)";
    }
    std::strncpy(buffer, text, sizeof(buffer) - 1);
    // strncpy() writes no terminator when the source fills the space it is given.
    buffer[sizeof(buffer) - 1] = '\0';
    return buffer;
}

QDHost::QDHost(const std::string& ip_and_port) : mPort(0), mIP(0)
{
    std::string::size_type colon = ip_and_port.find(':');
    if (colon == std::string::npos)
    {
        mIP = ip_string_to_u32(ip_and_port.c_str());
        return;
    }
    mIP = ip_string_to_u32(ip_and_port.substr(0, colon).c_str());
    mPort = std::uint32_t(std::atol(ip_and_port.c_str() + colon + 1));
}

// Unlike this operator, the copy constructor takes the URL along too.
QDHost& QDHost::operator=(const QDHost& rhs)
{
    if (this != &rhs)
    {
        mIP = rhs.mIP;
        mPort = rhs.mPort;
    }
    return *this;
}

std::string QDHost::getIPString() const
{
    return u32_to_ip_string(mIP);
}

std::string QDHost::getIPandPort() const
{
    return qdformat("%s:%u", u32_to_ip_string(mIP), mPort);
}

std::string QDHost::getHostName() const
{
    if (mIP == 0)
    {
        QD_LOG_WARN() << "QDHost::getHostName() : Invalid IP address";
        return std::string();
    }
    hostent* he = gethostbyaddr(reinterpret_cast<const char*>(&mIP), sizeof(mIP), AF_INET);
    if (he)
    {
        return qd_safe_string(he->h_name);
    }
    QD_LOG_WARN() << "QDHost::getHostName() : Couldn't find host name for address " << mIP
                  << ", Error: " << h_errno;
    return std::string();
}

// Changes the address even on failure: it becomes whatever the text parses to, or 0. The port is
// kept.
bool QDHost::setHostByName(const std::string& hostname)
{
    hostent* he = gethostbyname(hostname.c_str());
    if (!he)
    {
        std::uint32_t ip = ip_string_to_u32(hostname.c_str());
        he = gethostbyaddr(reinterpret_cast<const char*>(&ip), sizeof(ip), AF_INET);
    }
    if (he && he->h_addr_list && he->h_addr_list[0] && he->h_length == int(sizeof(mIP)))
    {
        std::memcpy(&mIP, he->h_addr_list[0], sizeof(mIP));
        return true;
    }
    // Saved before the parse and the logging, which could change h_errno.
    int error = h_errno;
    mIP = ip_string_to_u32(hostname.c_str());
    switch (error)
    {
    case HOST_NOT_FOUND:
    case NO_ADDRESS:
        QD_LOG_WARN() << "QDHost::setAddress(): host not found";
        break;
    case TRY_AGAIN:
        QD_LOG_WARN() << "QDHost::setAddress(): try again";
        break;
    case NO_RECOVERY:
        QD_LOG_WARN() << "QDHost::setAddress(): unrecoverable error";
        break;
    default:
        QD_LOG_WARN() << "QDHost::setAddress(): unknown error - " << error;
        break;
    }
    return false;
}

std::ostream& operator<<(std::ostream& os, const QDHost& host)
{
    os << u32_to_ip_string(host.getAddress()) << ":" << host.getPort();
    return os;
}
