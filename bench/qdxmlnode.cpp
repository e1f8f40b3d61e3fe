/*
 * Compares three ways of reading the same generated XML file: bare expat, the QDXMLNode tree and
 * the QDXmlTree. The file is written to the temporary directory when a benchmark first asks for
 * its path, and all three then share it. Each iteration covers reading the file, parsing it and
 * freeing what was made, and the results are given as bytes per second.
 */
#include <benchmark/benchmark.h>

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "qdxmlnode.h"
#include "qdxmltree.h"

namespace
{

// A layout-like document of about 5 MB: panels of widgets with a handful of
// attributes each and some text.
const std::string& samplePath()
{
    // The initializer of a function-local static runs once, on the first call, so the document is
    // generated a single time and later calls just return its path.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        // The process id in the name keeps two runs at the same time from writing to one file.
        std::string file = std::string(tmp != nullptr ? tmp : "/tmp") + "/qdxmlnode_bench_" +
                           std::to_string(getpid()) + ".xml";
        std::ostringstream out;
        out << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<floater name=\"root\">\n";
        int i = 0;
        // The size is checked between panels, so the document ends with a complete panel a little
        // over 5,242,880 bytes.
        while (out.tellp() < 5 * 1024 * 1024)
        {
            out << " <panel name=\"panel" << i << "\" follows=\"left|top\" height=\"" << (i % 300)
                << "\" width=\"420\" layout=\"topleft\">\n";
            for (int j = 0; j < 8; ++j)
            {
                // The escaped ampersand gives the parsers an entity to decode in each label.
                out << "  <button name=\"button" << j << "\" label=\"Press &amp; hold " << j
                    << "\" left=\"" << j * 10 << "\" top=\"" << j * 20 << "\" enabled=\"true\"/>\n";
            }
            out << "  <text name=\"caption\" font=\"SansSerif\">Caption of panel " << i << "</text>\n </panel>\n";
            ++i;
        }
        out << "</floater>\n";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // any reader can get the path.
        std::ofstream(file, std::ios::binary) << out.str();
        std::atexit([] { std::remove(samplePath().c_str()); });
        return file;
    }();
    return path;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void XMLCALL countStart(void* user_data, const XML_Char*, const XML_Char**)
{
    // The pointer is the one given to XML_SetUserData, so it must point to a long that lives as
    // long as the parsing.
    ++*static_cast<long*>(user_data);
}

void XMLCALL ignoreEnd(void*, const XML_Char*)
{
}

void XMLCALL ignoreData(void*, const XML_Char*, int)
{
}

// The floor: expat with empty handlers over the same file, read whole.
void BM_ExpatAloneFile(benchmark::State& state)
{
    const std::string& path = samplePath();
    for (auto _ : state)
    {
        // Read inside the loop on purpose: the tree benchmarks are given a path, so their time
        // includes the file access as well.
        const std::string text = readAll(path);
        long elements = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &elements);
        XML_SetElementHandler(parser, countStart, ignoreEnd);
        XML_SetCharacterDataHandler(parser, ignoreData);
        // The final 1 marks this as the last piece of input, so expat also checks that the
        // document is complete.
        benchmark::DoNotOptimize(XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1));
        // A parser that has taken its final piece cannot go on to another document without a
        // reset; here each pass makes and frees its own.
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(elements);
    }
    // This extra read happens after the loop and only supplies the size, so it is not timed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(readAll(path).size()));
}

// Parsing and then releasing the whole tree, as every user of a node tree
// pays for both.
void BM_QDXMLNodeParseAndRelease(benchmark::State& state)
{
    const std::string& path = samplePath();
    for (auto _ : state)
    {
        QDXMLNodePtr root;
        benchmark::DoNotOptimize(QDXMLNode::parseFile(path, root, nullptr));
        // Dropping the pointer here puts the release of the tree inside the iteration.
        root = nullptr;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(readAll(path).size()));
}

// The read-only XML tree over the same file, released at the end too.
void BM_QDXmlTreeParseAndRelease(benchmark::State& state)
{
    const std::string& path = samplePath();
    for (auto _ : state)
    {
        // Declared inside the loop, so its destructor runs in each pass and is timed.
        QDXmlTree tree;
        benchmark::DoNotOptimize(tree.parseFile(path));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(readAll(path).size()));
}

} // namespace

BENCHMARK(BM_ExpatAloneFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDXMLNodeParseAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDXmlTreeParseAndRelease)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
