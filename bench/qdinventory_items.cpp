/*
 * Makes one shared set of items on first use and times turning it into text and QDSD and back
 * again. The write benchmarks walk the shared items directly, while the parse benchmarks first
 * prepare their input from them outside the timed loop. Parsing creates a new item for each
 * record, so allocation is included in those times.
 */
#include <benchmark/benchmark.h>

#include "qderrorcontrol.h"
#include "qdinventory.h"

#include <sstream>
#include <string>
#include <vector>

// Writing and reading 100,000 inventory items in the text form (an object
// contents file) and in the QDSD form (an inventory cache or a fetch reply).
namespace
{

constexpr int kItems = 100000;

// Puts the tag in byte 0 and n, high byte first, in the last four bytes: numbered(258, 3) has 3 in
// byte 0, 1 in byte 14 and 2 in byte 15. Different tags keep ids of different kinds apart even
// when n is equal.
QDUUID numbered(std::uint32_t n, std::uint8_t tag)
{
    QDUUID id;
    id.mData[0] = tag;
    id.mData[12] = std::uint8_t(n >> 24);
    id.mData[13] = std::uint8_t(n >> 16);
    id.mData[14] = std::uint8_t(n >> 8);
    id.mData[15] = std::uint8_t(n);
    return id;
}

std::vector<QDPointer<QDInventoryItem>> makeItems()
{
    // Every benchmark here reaches this through items(), so the log level is raised before any
    // timing starts.
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    std::vector<QDPointer<QDInventoryItem>> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
    {
        QDPermissions perm;
        perm.init(numbered(i % 50, 1), numbered(7, 2), QDUUID::null, QDUUID::null);
        // The conditional covers the whole first mask: items whose index divides by 3 lack
        // PERM_TRANSFER, the others get PERM_ALL.
        perm.initMasks(i % 3 ? PERM_ALL : PERM_ALL & ~PERM_TRANSFER, PERM_ALL, PERM_NONE, PERM_NONE, PERM_ALL);
        // The second id, from i / 100, is shared by 100 consecutive items, giving 1,000 distinct
        // values. The last argument reaches 1,700,099,999, which still fits a signed 32-bit int.
        items.push_back(new QDInventoryItem(numbered(i, 3), numbered(i / 100, 4), perm, numbered(i, 5),
                                            QDAssetType::AT_NOTECARD, QDInventoryType::IT_NOTECARD,
                                            "Item number " + std::to_string(i), "A description of the item",
                                            QDSaleInfo(), 0x10, 1700000000 + i));
    }
    return items;
}

const std::vector<QDPointer<QDInventoryItem>>& items()
{
    static const std::vector<QDPointer<QDInventoryItem>> sItems = makeItems();
    return sItems;
}

std::string writeText()
{
    std::ostringstream out;
    for (const auto& item : items())
    {
        item->exportLegacyStream(out, true);
    }
    return out.str();
}

void BM_ItemTextWrite(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(writeText());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemTextWrite)->Unit(benchmark::kMillisecond);

void BM_ItemTextParse(benchmark::State& state)
{
    const std::string text = writeText();
    for (auto _ : state)
    {
        std::istringstream in(text);
        std::string header;
        int read = 0;
        // getline takes the opening line of each record, and importLegacyStream reads on from
        // there. The loop ends when no further line can be read.
        while (std::getline(in, header))
        {
            QDPointer<QDInventoryItem> item = new QDInventoryItem;
            item->importLegacyStream(in);
            ++read;
        }
        // An import that stops short of its record's end, or runs into the next one, would shift
        // the header reads and usually change the count.
        if (read != kItems)
        {
            state.SkipWithError("item count differs");
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemTextParse)->Unit(benchmark::kMillisecond);

void BM_ItemQDSDWrite(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The array starts empty in each pass, so its growth is timed along with the conversions.
        QDSD all = QDSD::emptyArray();
        for (const auto& item : items())
        {
            all.append(item->asQDSD());
        }
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemQDSDWrite)->Unit(benchmark::kMillisecond);

void BM_ItemQDSDParse(benchmark::State& state)
{
    // The QDSD forms are built in advance, leaving only item creation and fromQDSD in the timed
    // loop.
    std::vector<QDSD> forms;
    forms.reserve(kItems);
    for (const auto& item : items())
    {
        forms.push_back(item->asQDSD());
    }
    for (auto _ : state)
    {
        for (const QDSD& sd : forms)
        {
            QDPointer<QDInventoryItem> item = new QDInventoryItem;
            item->fromQDSD(sd);
            benchmark::DoNotOptimize(item.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemQDSDParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
