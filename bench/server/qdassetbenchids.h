#ifndef QD_ASSETBENCHIDS_H
#define QD_ASSETBENCHIDS_H

#include <cstdio>
#include <string>

// The assets the asset benchmark server holds and the benchmark asks for.
constexpr int QD_ASSET_BENCH_COUNT = 1000;
constexpr int QD_ASSET_BENCH_SIZE = 1024;

inline std::string qdAssetBenchId(int i)
{
    char text[40];
    std::snprintf(text, sizeof(text), "a55e7000-0000-4000-8000-%012d", i);
    return text;
}

#endif
