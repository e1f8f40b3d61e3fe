// The loopback HTTP test server as a program of its own, so that the HTTP
// benchmarks do not share their process with it. Writes its port on the
// first line of its output, answers each "accepted" line on its input with
// the count of connections accepted so far, and ends when its input closes.
#include "qdhttptestserver.h"

#include <iostream>
#include <string>

int main()
{
    qdtest::HttpTestServer server;
    std::cout << server.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
        if (line == "accepted")
        {
            std::cout << server.acceptedConnections() << std::endl;
        }
    }
    return 0;
}
