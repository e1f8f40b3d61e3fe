/*
 * Checks how a host is parsed from text, printed, copied, assigned and ordered. Parsing runs in
 * the constructor, so a LogCapture has to exist before the host does if its warning is to be seen.
 * In these cases a host is valid only when address and port are both nonzero.
 */
#include "qdhost.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>
#include <sstream>

TEST(QDHostTest, ParsesAddressAndPortText)
{
    struct Case
    {
        const char* text;
        const char* address;
        std::uint32_t port;
        bool valid;
        bool warns;
    };
    const Case cases[] = {
        {"10.1.2.3:13005", "10.1.2.3", 13005, true, false},
        {"10.1.2.3", "10.1.2.3", 0, false, false},
        {":13005", "0.0.0.0", 13005, false, true},
        {"255.255.255.255:5", "255.255.255.255", 5, true, false},
        {"10.1.2.3:13005:7", "10.1.2.3", 13005, true, false},
        {"10.1.2.3:70000", "10.1.2.3", 70000, true, false},
        {"localhost:80", "0.0.0.0", 80, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        qdtest::LogCapture log;
        QDHost host{std::string(c.text)};
        EXPECT_EQ(c.address, host.getIPString());
        EXPECT_EQ(c.port, host.getPort());
        EXPECT_EQ(c.valid, host.isValid());
        EXPECT_EQ(c.warns, log.contains(QDError::LEVEL_WARN, "ip_string_to_u32() failed, Error: Invalid IP string '"));
    }
    QDHost host(std::string("10.1.2.3:13005"));
    EXPECT_EQ("10.1.2.3:13005", host.getIPandPort());
    std::ostringstream out;
    out << host;
    EXPECT_EQ("10.1.2.3:13005", out.str());
}

TEST(QDHostTest, AssignmentKeepsTheUrlCopyCarriesIt)
{
    QDHost source(inet_addr("10.0.0.1"), 7);
    source.setUntrustedMessageCap("https://cap.example/x");
    QDHost copy(source);
    EXPECT_EQ("https://cap.example/x", copy.getUntrustedMessageCap());

    QDHost target(inet_addr("10.0.0.2"), 9);
    // Equality looks past the URL: source and target compare equal although only source has one.
    target = source;
    EXPECT_EQ(source, target);
    EXPECT_EQ("", target.getUntrustedMessageCap());
    target.invalidate();
    EXPECT_FALSE(target.isValid());
    EXPECT_EQ(0u, target.getAddress());
}

TEST(QDHostTest, OrdersByStoredAddressThenPort)
{
    QDHost a(1, 5);
    QDHost b(1, 6);
    QDHost c(2, 1);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(c < a);
    EXPECT_FALSE(a < a);
    EXPECT_NE(a, b);
}

TEST(QDHostTest, LookupsOfBadAddresses)
{
    qdtest::LogCapture log;
    QDHost none;
    EXPECT_EQ("", none.getHostName());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDHost::getHostName() : Invalid IP address"));

    QDHost host;
    EXPECT_TRUE(host.setHostByName("127.0.0.1"));
    EXPECT_EQ("127.0.0.1", host.getIPString());
}
