// The loopback asset capability as a program of its own, for the asset fetch
// benchmarks: serves ASSET_COUNT textures of ASSET_SIZE bytes whose ids are
// qdAssetBenchId(0 ..), writes its port on the first line of its output,
// answers each "accepted" line with the requests served so far, and ends
// when its input closes.
#include "qdassetcaptestserver.h"
#include "qdassetbenchids.h"

#include <iostream>
#include <string>

int main()
{
    qdtest::AssetCapTestServer server;
    for (int i = 0; i < QD_ASSET_BENCH_COUNT; ++i)
    {
        server.setAsset("texture", qdAssetBenchId(i), std::string(QD_ASSET_BENCH_SIZE, char('a' + i % 26)));
    }
    std::cout << server.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
        if (line == "accepted")
        {
            std::cout << server.requestCount() << std::endl;
        }
    }
    return 0;
}
