/*
 * Measures how fast one QDSD tree is written to and read from notation, binary, XML and JSON text,
 * with plain jsoncpp and RapidJSON runs as yardsticks. The tree is built on first use and kept,
 * and the text of each form is made from it once and kept, so the timed loops start from ready
 * input. runWriter and runReader hold the timed loop for most of the QDSD forms; JSON parsing and
 * the library runs have loops of their own. Speed is counted in bytes of the serialised text, so a
 * compact form can show fewer bytes per second and still finish a tree sooner.
 */
#include <benchmark/benchmark.h>

#include <json/json.h>
#include <rapidjson/document.h>

#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "qdsd.h"
#include "qdsdjson.h"
#include "qdsdserialize.h"
#include "qduuid.h"

// Throughput of each serialised form on a dense inventory-like document
// (short keys, ids, nested maps, many small numbers and short names), beside
// jsoncpp and RapidJSON reading the same document's JSON text. Every reader
// also frees what it built inside the timed loop.
namespace
{
// 400 folders of 50 items give 20,000 items. The parse checks compare against kFolders, so the
// tree and the checks change together.
constexpr int kFolders = 400;
constexpr int kItemsPerFolder = 50;

// Kind and number form the seed text, for example "folder2", so an item's parent_id and its
// folder's folder_id come from the same text.
QDUUID idOf(const char* kind, int i)
{
    return QDUUID::generateNewID(std::string(kind) + std::to_string(i));
}

// The values follow from folder and i alone, with remainders for variety. Folder 2, item 3 gives
// the seeds "item103" and "asset95", sale_price 13, sale_type 3, flags 393, everyone_mask 0x8000
// because 3 is odd, and "(No Description)" because 3 divides by 3.
QDSD inventoryItem(int folder, int i)
{
    QDSD permissions;
    permissions["base_mask"] = 0x7fffffff;
    permissions["owner_mask"] = 0x7fffffff;
    permissions["group_mask"] = 0;
    permissions["everyone_mask"] = i % 2 ? 0x8000 : 0;
    permissions["next_owner_mask"] = 0x82000;
    permissions["creator_id"] = idOf("creator", i % 97);
    permissions["owner_id"] = idOf("owner", 1);
    permissions["last_owner_id"] = idOf("owner", i % 5);
    permissions["group_id"] = QDUUID::null;
    permissions["is_owner_group"] = false;

    QDSD sale;
    sale["sale_price"] = 10 + i % 90;
    sale["sale_type"] = i % 4;

    QDSD item;
    item["item_id"] = idOf("item", folder * kItemsPerFolder + i);
    item["parent_id"] = idOf("folder", folder);
    // Items can share an asset: item 1 of folder 0 and item 0 of folder 31 both come to 31.
    item["asset_id"] = idOf("asset", i * 31 + folder);
    item["type"] = i % 24;
    item["inv_type"] = i % 20;
    item["flags"] = (i * 131) % 4096;
    item["name"] = "Item " + std::to_string(i);
    item["desc"] = i % 3 ? std::string() : std::string("(No Description)");
    item["created_at"] = 1600000000 + folder * 1000 + i;
    item["permissions"] = permissions;
    item["sale_info"] = sale;
    return item;
}

// Built once, on the first call, and shared as const by the writers and the text makers, so they
// work on the same data.
const QDSD& sampleTree()
{
    static const QDSD tree = [] {
        QDSD folders = QDSD::emptyArray();
        for (int f = 0; f < kFolders; ++f)
        {
            QDSD folder;
            folder["folder_id"] = idOf("folder", f);
            // Twenty folders share a parent: folder 45 goes under folder 2, and folder 0 names
            // itself as parent.
            folder["parent_id"] = idOf("folder", f / 20);
            folder["name"] = "Folder " + std::to_string(f);
            // Every eighth folder gets 0, 8 or 16 and the others -1, so negative numbers are in
            // the data too.
            folder["type_default"] = f % 8 ? -1 : f % 24;
            folder["version"] = f * 7 % 100;
            // The reference fills the list in place inside folder, so it must be complete before
            // folder is appended below.
            QDSD& items = folder["items"];
            items = QDSD::emptyArray();
            for (int i = 0; i < kItemsPerFolder; ++i)
            {
                items.append(inventoryItem(f, i));
            }
            folders.append(folder);
        }
        QDSD root;
        root["agent_id"] = idOf("owner", 1);
        root["folders"] = folders;
        return root;
    }();
    return tree;
}

// Compares just the folder count, which keeps the check cheap inside the timed loops; it says
// nothing about the items within.
bool complete(const QDSD& value)
{
    return value["folders"].size() == kFolders;
}

template <class Writer> std::string textOf(Writer write)
{
    std::ostringstream out;
    write(sampleTree(), out);
    return out.str();
}

// The text is made on the first call. Callers receive a copy of it, which they take before their
// timed loop starts.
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
        // An empty indentation makes jsoncpp write without line breaks and padding, so the byte
        // count holds no layout whitespace.
        builder["indentation"] = "";
        return Json::writeString(builder, QdsdToJson(sampleTree()));
    }();
    return text;
}

// Times write on the shared tree. The tree is fetched before the loop, so building it on first use
// is not timed; a fresh stream each round means the growth of its buffer is.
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
    // The size of the last round stands for all rounds, since each one writes the same tree.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// An input stream over a text without copying it, as jsoncpp reads its input.
class TextStreamBuf : public std::streambuf
{
public:
    // Sets up just the read area over the caller's characters, so text must outlive the buffer and
    // stay unchanged.
    explicit TextStreamBuf(const std::string& text)
    {
        // setg takes non-const pointers; the default streambuf functions do not write through
        // them.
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
        // A new value each round, so a failed parse cannot pass the check with the previous
        // round's tree.
        QDSD value;
        benchmark::DoNotOptimize(read(value, in));
        if (!complete(value))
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
    // The temporary string lives until runReader returns, so the reference it takes stays valid
    // for the whole loop.
    runReader(state, xmlText(),
              [](QDSD& value, std::istream& in) { return QDSDSerialize::fromXMLEmbedded(value, in, true); });
}

// Each round converts the tree to a Json::Value and then writes that; BM_JsoncppWrite times the
// writing without the conversion.
void BM_JSONFormat(benchmark::State& state)
{
    runWriter(state, [](const QDSD& sd, std::ostream& out) {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        out << Json::writeString(builder, QdsdToJson(sd));
    });
}

// Times both steps, text to Json::Value and Json::Value to QDSD. The gap to BM_JsoncppParse is
// mostly the second step.
void BM_JSONParse(benchmark::State& state)
{
    const std::string text = jsonText();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state)
    {
        Json::Value root;
        std::string errors;
        // The result is not looked at here: a failed parse shows up when complete() finds the
        // wrong folder count.
        reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        const QDSD value = QdsdFromJson(root);
        if (!complete(value))
        {
            state.SkipWithError("parse failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_JsoncppWrite(benchmark::State& state)
{
    // Converted ahead of the loop, so the rounds time jsoncpp's writer alone.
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
// The upper reference: RapidJSON's in-memory DOM with its pooled allocator.
void BM_RapidJsonParse(benchmark::State& state)
{
    const std::string text = jsonText();
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        // The parse error must be tested first, because looking up "folders" is valid only on a
        // document that parsed to an object.
        if (document.HasParseError() || document["folders"].Size() != kFolders)
        {
            state.SkipWithError("parse failed");
        }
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
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
