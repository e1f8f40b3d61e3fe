// Spell-checking a text of 10,000 words with the installed en_US hunspell
// dictionary: words per second, and suggestions for misspelled words.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qddir.h"
#include "qdspellcheck.h"
#include "qdtemphome.h"

namespace
{
constexpr int WORDS = 10000;

// A deterministic text: ordinary words with about one in eight misspelled.
std::vector<std::string> sampleText()
{
    static const char* const words[] = {
        "the",      "quick",   "brown",     "fox",      "jumps",     "over",    "lazy",     "dog",
        "receive",  "recieve", "separate",  "seperate", "definitely", "definately", "world", "virtual",
        "region",   "avatar",  "inventory", "texture",  "shadows",   "running", "quickly",  "thinking",
        "occurred", "occured", "language",  "langauge", "beautiful", "beutiful", "island",  "mountain"};
    std::vector<std::string> text;
    text.reserve(WORDS);
    std::uint32_t state = 12345;
    for (int i = 0; i < WORDS; ++i)
    {
        // A linear congruential step, wrapping at 32 bits as unsigned arithmetic does. The fixed
        // seed gives the same text on each run, so timings can be compared.
        state = state * 1103515245u + 12345u;
        // The low bits of such a sequence repeat after short periods, so the upper half does the
        // choosing. The first state is 3554416254; shifted by 16 it is 54236, which leaves 28
        // modulo the 32 words and picks "beautiful".
        text.emplace_back(words[(state >> 16) % (sizeof(words) / sizeof(words[0]))]);
    }
    return text;
}

// The checker with the English dictionary; null when this machine has no
// such dictionary. The caller provides a temporary home for the user folder.
QDSpellChecker* englishChecker()
{
    const char* source = std::getenv("QD_TEST_SOURCE_DIR");
    // Without the variable the path is relative to the working directory: "./newview".
    gDirUtilp->initAppDirs("Vantomere", std::string(source ? source : ".") + "/newview");
    // The directories are set before the old checker is dropped, so that the one handed out below
    // is not left over from earlier directories, such as those of the other benchmark.
    QDSpellChecker::deleteSingleton();
    QDSpellChecker::setUseSpellCheck("English (United States)");
    // Whether spell checking is on after the request decides the result, so callers must test for
    // null before use.
    return QDSpellChecker::getUseSpellCheck() ? QDSpellChecker::getInstance() : nullptr;
}

void BM_CheckWords(benchmark::State& state)
{
    qdtest::TempHome home;
    QDSpellChecker* checker = englishChecker();
    if (!checker)
    {
        state.SkipWithError("no en_US dictionary (set QD_TEST_SOURCE_DIR to the source tree)");
        return;
    }
    const std::vector<std::string> text = sampleText();
    for (auto _ : state)
    {
        int wrong = 0;
        for (const std::string& word : text)
        {
            // Counting the misses gives the loop a result that depends on every answer, which is
            // then kept from being optimized away.
            wrong += checker->checkSpelling(word) ? 0 : 1;
        }
        benchmark::DoNotOptimize(wrong);
    }
    // One iteration checks the whole text, so the rates count words and not passes.
    state.SetItemsProcessed(state.iterations() * WORDS);
    state.counters["words/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * WORDS), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckWords)->Unit(benchmark::kMillisecond);

void BM_SuggestMisspelled(benchmark::State& state)
{
    qdtest::TempHome home;
    QDSpellChecker* checker = englishChecker();
    if (!checker)
    {
        state.SkipWithError("no en_US dictionary (set QD_TEST_SOURCE_DIR to the source tree)");
        return;
    }
    const char* const misspelled[] = {"recieve", "seperate", "definately", "occured", "langauge", "beutiful"};
    std::vector<std::string> suggestions;
    std::size_t index = 0;
    for (auto _ : state)
    {
        // One iteration asks for one word, so the time is per lookup, averaged over the six in
        // turn. The 6 must match the length of the array above.
        checker->getSuggestions(misspelled[index++ % 6], suggestions);
        benchmark::DoNotOptimize(suggestions.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SuggestMisspelled)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
