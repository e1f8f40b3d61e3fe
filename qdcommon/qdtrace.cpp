/*
 * Defines the statistics' common base and the memory counting behind claim_alloc() and
 * disclaim_alloc(). Each change is handed as a small function to the accumulator buffer, which
 * applies it to the slot the statistic reserved.
 */
#include "qdtrace.h"

namespace QDTrace
{

MemStatHandle gTraceMemStat("QDTrace");

StatBase::StatBase(const char* name, const char* description)
    : mName(name ? name : ""), mDescription(description ? description : "")
{
}

StatBase::~StatBase() = default;

namespace detail
{
void claim_bytes(MemStatHandle& stat, std::size_t bytes)
{
    // Read once here and captured, so the update carries its own time.
    double now = QDTimer::getTotalSeconds();
    double b = static_cast<double>(bytes);
    AccumulatorBuffer<MemAccumulator>::write(stat.getIndex(),
                                             [b, now](MemAccumulator& acc) { acc.claim(b, now); });
}

void disclaim_bytes(MemStatHandle& stat, std::size_t bytes)
{
    double now = QDTimer::getTotalSeconds();
    double b = static_cast<double>(bytes);
    AccumulatorBuffer<MemAccumulator>::write(stat.getIndex(),
                                             [b, now](MemAccumulator& acc) { acc.disclaim(b, now); });
}
} // namespace detail

} // namespace QDTrace
