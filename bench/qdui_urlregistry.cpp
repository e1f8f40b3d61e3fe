// Link detection over chat-like text: lines without any link sign, lines
// with web, location and resident links, and a mix of both as a chat log
// holds them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qdtemphome.h"
#include "qdurlregistry.h"

namespace
{
std::vector<std::string> chatLines(bool with_links)
{
    static const char* const plain[] = {
        "hey everyone, how is it going today?",
        "anyone seen the new build on the sandbox? looks great",
        "brb, need to grab some coffee",
        "lol that was the funniest thing I have seen all week",
        "can someone help me with this script, it keeps failing at the loop",
    };
    static const char* const linked[] = {
        "check this out http://example.com/page?item=42&sort=asc it is neat",
        "meet me at vantomere://Sandbox%20Island/128/64/22 in five minutes",
        "ask vantomere:///app/agent/12345678-1234-1234-1234-123456789abc/about about the party",
        "the docs are at https://www.vantomere.com/help/scripting. read them",
        "mail me at someone@example.org or join "
        "vantomere:///app/group/aaaaaaaa-1234-1234-1234-123456789abc/about",
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i)
    {
        lines.emplace_back(with_links && i % 3 == 0 ? linked[i % 5] : plain[i % 5]);
    }
    return lines;
}

// Every link of every line, as the text base cuts them.
void scan(benchmark::State& state, bool with_links)
{
    qdtest::TempHome home;
    QDUrlRegistry& registry = *QDUrlRegistry::getInstance();
    const std::vector<std::string> lines = chatLines(with_links);
    std::size_t bytes = 0;
    for (const std::string& line : lines)
    {
        // Summed once before the timing; one iteration scans this many bytes.
        bytes += line.size();
    }
    for (auto _ : state)
    {
        for (const std::string& line : lines)
        {
            // A working copy, because the loop cuts it down and the next iteration needs the full
            // line again. The copying is part of the measured time.
            std::string rest = line;
            QDUrlMatch match;
            while (registry.findUrl(rest, match, QDUrlRegistryNullCallback, false))
            {
                // The end is taken as the index of the link's last character, so the search goes
                // on one past it. A link that closes a line of 40 characters ends at 39, next is
                // 40, and the loop stops without another search.
                const std::size_t next = std::size_t(match.getEnd()) + 1;
                if (next >= rest.size())
                {
                    break;
                }
                // Positions in a match count from the start of the text searched, so cutting the
                // front off lets the next round use them unchanged.
                rest = rest.substr(next);
            }
            benchmark::DoNotOptimize(match);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void BM_UrlMatchPlainChat(benchmark::State& state)
{
    scan(state, false);
}
BENCHMARK(BM_UrlMatchPlainChat)->Unit(benchmark::kMicrosecond);

void BM_UrlMatchChatWithLinks(benchmark::State& state)
{
    scan(state, true);
}
BENCHMARK(BM_UrlMatchChatWithLinks)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
