#include <benchmark/benchmark.h>

#include <json/json.h>

#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "qddate.h"
#include "qdsd.h"
#include "qdsdjson.h"
#include "qdsdserialize.h"
#include "qduuid.h"

// Throughput of each serialised form on one ~10 MB tree, beside jsoncpp
// reading and writing the same tree's JSON text.
namespace
{
const QDSD& sampleTree()
{
    static const QDSD tree = [] {
        QDSD array = QDSD::emptyArray();
        std::string text;
        for (int i = 0; i < 420; ++i)
        {
            text += char('a' + (i * 7) % 26);
        }
        for (int i = 0; i < 20000; ++i)
        {
            QDSD entry;
            entry["id"] = QDUUID::generateNewID(std::to_string(i));
            entry["name"] = text + std::to_string(i);
            entry["count"] = i * 37 - 5000;
            entry["weight"] = i * 0.731;
            QDDate date;
            date.secondsSinceEpoch(1.7e9 + i * 61.25);
            entry["when"] = date;
            QDSD& small = entry["parts"];
            small.append(i);
            small.append(i / 3.0);
            small.append(std::string("part"));
            array.append(entry);
        }
        return array;
    }();
    return tree;
}

template <class Writer> std::string textOf(Writer write)
{
    std::ostringstream out;
    write(sampleTree(), out);
    return out.str();
}

std::string notationText()
{
    static const std::string text = textOf([](const QDSD& sd, std::ostream& out) { out << sd; });
    return text;
}

std::string binaryText()
{
    static const std::string text = textOf(QDSDSerialize::toBinary);
    return text;
}

std::string xmlText()
{
    static const std::string text = textOf(QDSDSerialize::toXML);
    return text;
}

std::string jsonText()
{
    static const std::string text = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return Json::writeString(builder, QdsdToJson(sampleTree()));
    }();
    return text;
}

template <class Writer> void runWriter(benchmark::State& state, Writer write)
{
    const QDSD& tree = sampleTree();
    size_t size = 0;
    for (auto _ : state)
    {
        std::ostringstream out;
        write(tree, out);
        size = size_t(out.tellp());
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// An input stream over a text without copying it, as jsoncpp reads its input.
class TextStreamBuf : public std::streambuf
{
public:
    explicit TextStreamBuf(const std::string& text)
    {
        char* start = const_cast<char*>(text.data());
        setg(start, start, start + text.size());
    }
};

template <class Reader> void runReader(benchmark::State& state, const std::string& text, Reader read)
{
    for (auto _ : state)
    {
        TextStreamBuf buffer(text);
        std::istream in(&buffer);
        QDSD value;
        benchmark::DoNotOptimize(read(value, in));
        if (value.size() != 20000)
        {
            state.SkipWithError("parse failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_NotationFormat(benchmark::State& state)
{
    runWriter(state, [](const QDSD& sd, std::ostream& out) { out << sd; });
}

void BM_NotationParse(benchmark::State& state)
{
    const std::string text = notationText();
    runReader(state, text, [&](QDSD& value, std::istream& in) {
        return QDSDSerialize::fromNotation(value, in, int64_t(text.size()));
    });
}

void BM_BinaryFormat(benchmark::State& state)
{
    runWriter(state, QDSDSerialize::toBinary);
}

void BM_BinaryParse(benchmark::State& state)
{
    const std::string text = binaryText();
    runReader(state, text, [&](QDSD& value, std::istream& in) {
        return QDSDSerialize::fromBinary(value, in, int64_t(text.size()));
    });
}

void BM_XMLFormat(benchmark::State& state)
{
    runWriter(state, QDSDSerialize::toXML);
}

void BM_XMLParse(benchmark::State& state)
{
    runReader(state, xmlText(),
              [](QDSD& value, std::istream& in) { return QDSDSerialize::fromXMLEmbedded(value, in, true); });
}

void BM_JSONFormat(benchmark::State& state)
{
    runWriter(state, [](const QDSD& sd, std::ostream& out) {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        out << Json::writeString(builder, QdsdToJson(sd));
    });
}

void BM_JSONParse(benchmark::State& state)
{
    const std::string text = jsonText();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state)
    {
        Json::Value root;
        std::string errors;
        reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        const QDSD value = QdsdFromJson(root);
        if (value.size() != 20000)
        {
            state.SkipWithError("parse failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_JsoncppWrite(benchmark::State& state)
{
    const Json::Value root = QdsdToJson(sampleTree());
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    size_t size = 0;
    for (auto _ : state)
    {
        const std::string text = Json::writeString(builder, root);
        size = text.size();
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_JsoncppParse(benchmark::State& state)
{
    const std::string text = jsonText();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state)
    {
        Json::Value root;
        std::string errors;
        benchmark::DoNotOptimize(reader->parse(text.data(), text.data() + text.size(), &root, &errors));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
} // namespace

BENCHMARK(BM_NotationFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotationParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncppWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncppParse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
