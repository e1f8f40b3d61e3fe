/*
 * Times the life of a templated message: building it, zero-coding it, reading it back and
 * expanding coded bytes, with memcpy as the baseline and template parsing on its own. The message
 * benchmarks share one message system, made on first use from a small built-in template, and take
 * its builder and reader. Names are looked up once in the string table, and the same pointers
 * serve both building and reading. The coding benchmarks use a seeded random body instead of a
 * built message.
 */
#include <benchmark/benchmark.h>

#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdhost.h"
#include "qdmessagestringtable.h"
#include "qdmessagesystem.h"
#include "qdquaternion.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qdtemplateparser.h"
#include "qduuid.h"
#include "qdvector3.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Building and reading a typical multi-block message of about 200 bytes,
// zero-coding beside memcpy of the same bytes, and parsing the installed
// template file.
namespace
{
// The block and field names here must match the strings in names(), and buildMessage fills the
// blocks in this order. ObjectData is Variable, so it may repeat, and Name is a variable-length
// field with a one-byte length.
const char* const kTemplates = R"(version 2.0
{ ObjectMotion Medium 9 NotTrusted Zerocoded
  { AgentData Single { AgentID QDUUID } { SessionID QDUUID } }
  { RegionData Single { RegionHandle U64 } { TimeDilation U16 } }
  { ObjectData Variable
    { LocalID U32 } { State U8 } { Position QDVector3 } { Rotation QDQuaternion } { Flags U32 }
    { Name Variable 1 } }
}
)";

// Holds pointers obtained from the message string table, which owns the text.
struct Names
{
    const char* message;
    const char* agent_data;
    const char* agent_id;
    const char* session_id;
    const char* region_data;
    const char* region_handle;
    const char* time_dilation;
    const char* object_data;
    const char* local_id;
    const char* state;
    const char* position;
    const char* rotation;
    const char* flags;
    const char* name;
};

const Names& names()
{
    static const Names sNames = []
    {
        QDMessageStringTable* table = QDMessageStringTable::getInstance();
        // Values are matched to the fields of Names by position. All of them are const char*, so a
        // swapped pair would compile without complaint and address the wrong field.
        return Names{table->getString("ObjectMotion"), table->getString("AgentData"),
                     table->getString("AgentID"),      table->getString("SessionID"),
                     table->getString("RegionData"),   table->getString("RegionHandle"),
                     table->getString("TimeDilation"), table->getString("ObjectData"),
                     table->getString("LocalID"),      table->getString("State"),
                     table->getString("Position"),     table->getString("Rotation"),
                     table->getString("Flags"),        table->getString("Name")};
    }();
    return sNames;
}

// Created once and never deleted, so the references handed out, and the builder and reader
// obtained through them, remain valid until the process ends.
QDMessageSystem& messageSystem()
{
    static QDMessageSystem* sSystem = []
    {
        QDError::setDefaultLevel(QDError::LEVEL_WARN);
        auto* system = new QDMessageSystem(0);
        // The template is loaded before the handler is set, so that ObjectMotion is already known
        // when it is named.
        system->loadTemplateText(kTemplates);
        system->setHandlerFuncFast(names().message, null_message_callback);
        // Points the system's own getters at the template reader; BM_ReadBack reads its fields
        // through them.
        system->setCurrentReader(&system->getTemplateReader());
        gMessageSystem = system;
        return system;
    }();
    return *sSystem;
}

// Leaves a complete message in the builder, ready for its own buildMessage to write out.
// newMessage starts over, so this can be called again for every packet.
void buildMessage(QDTemplateMessageBuilder& builder, const QDUUID& id)
{
    const Names& n = names();
    builder.newMessage(n.message);
    builder.nextBlock(n.agent_data);
    builder.addUUID(n.agent_id, id);
    builder.addUUID(n.session_id, id);
    builder.nextBlock(n.region_data);
    builder.addU64(n.region_handle, 0x0003E80000041000ull);
    builder.addU16(n.time_dilation, 65535);
    for (U32 i = 0; i < 4; ++i)
    {
        // Called on every turn with the same name; each call opens another ObjectData block, so
        // the packet carries four.
        builder.nextBlock(n.object_data);
        builder.addU32(n.local_id, 1000 + i);
        builder.addU8(n.state, 0);
        builder.addVector3(n.position, QDVector3(128.f + i, 64.5f, 22.25f));
        builder.addQuat(n.rotation, QDQuaternion(0.f, 0.f, 0.7071f, 0.7071f));
        builder.addU32(n.flags, 0x10000000u);
        builder.addString(n.name, "Object");
    }
}

void BM_BuildAndPack(benchmark::State& state)
{
    QDMessageSystem& system = messageSystem();
    QDTemplateMessageBuilder& builder = system.getTemplateBuilder();
    const QDUUID id("01234567-89ab-cdef-0123-456789abcdef");
    U8 buffer[8192];
    U32 bytes = 0;
    for (auto _ : state)
    {
        buildMessage(builder, id);
        U32 length = builder.buildMessage(buffer, sizeof(buffer), 0);
        // The pointer and length are new locals in each pass, so nothing compressMessage does to
        // them carries over into the next.
        U8* out = buffer;
        builder.compressMessage(out, length);
        benchmark::DoNotOptimize(out);
        // Recorded after the compression step, whereas BM_ReadBack reports the length straight
        // from the builder.
        bytes = length;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packet_bytes"] = bytes;
}
BENCHMARK(BM_BuildAndPack);

void BM_ReadBack(benchmark::State& state)
{
    QDMessageSystem& system = messageSystem();
    QDTemplateMessageBuilder& builder = system.getTemplateBuilder();
    // The packet is built once, before timing, and is not zero-coded, so the loop measures reading
    // alone.
    buildMessage(builder, QDUUID("01234567-89ab-cdef-0123-456789abcdef"));
    U8 buffer[8192];
    const U32 length = builder.buildMessage(buffer, sizeof(buffer), 0);
    QDTemplateMessageReader& reader = system.getTemplateReader();
    const QDHost sender(0x0100007F, 13000);
    const Names& n = names();
    for (auto _ : state)
    {
        // Each pass validates the packet before reading it, and the getters below then work on the
        // message just read.
        reader.validateMessage(buffer, static_cast<S32>(length), sender);
        reader.readMessage(buffer, sender);
        QDUUID agent;
        QDUUID session;
        U64 handle = 0;
        U16 dilation = 0;
        system.getUUIDFast(n.agent_data, n.agent_id, agent);
        system.getUUIDFast(n.agent_data, n.session_id, session);
        system.getU64Fast(n.region_data, n.region_handle, handle);
        system.getU16Fast(n.region_data, n.time_dilation, dilation);
        // The number of blocks comes from the packet itself, here the four that buildMessage
        // added. The getters above take no index because their blocks are Single.
        const S32 count = system.getNumberOfBlocksFast(n.object_data);
        for (S32 i = 0; i < count; ++i)
        {
            U32 local_id = 0;
            U8 object_state = 0;
            QDVector3 position;
            QDQuaternion rotation;
            U32 flags = 0;
            // The field variables are declared inside the loop, so constructing the string for
            // each block is timed.
            std::string name;
            system.getU32Fast(n.object_data, n.local_id, local_id, i);
            system.getU8Fast(n.object_data, n.state, object_state, i);
            system.getVector3Fast(n.object_data, n.position, position, i);
            system.getQuatFast(n.object_data, n.rotation, rotation, i);
            system.getU32Fast(n.object_data, n.flags, flags, i);
            system.getStringFast(n.object_data, n.name, name, i);
            benchmark::DoNotOptimize(name);
        }
        benchmark::DoNotOptimize(handle);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packet_bytes"] = length;
}
BENCHMARK(BM_ReadBack);

// A 1200-byte body typical of object updates: small numbers and padding, so
// that about a third of the bytes are zeros in short runs.
std::vector<U8> sampleBody()
{
    // The first 6 bytes stay zero and the 1,200 after them are random, 1,206 in all.
    std::vector<U8> body(6 + 1200);
    std::mt19937 random(7);
    for (std::size_t i = 6; i < body.size(); ++i)
    {
        const U32 roll = random() % 100;
        // Rolls 0 to 34 give a zero, about 420 of the 1,200 bytes. The other branch yields 1 to
        // 255, so it never adds a zero of its own.
        body[i] = roll < 35 ? 0 : static_cast<U8>(1 + random() % 255);
    }
    return body;
}

void BM_ZeroCode(benchmark::State& state)
{
    QDMessageSystem& system = messageSystem();
    QDTemplateMessageBuilder& builder = system.getTemplateBuilder();
    // Makes ObjectMotion, which the template declares Zerocoded, the current message before
    // compressMessage is called.
    builder.newMessage(names().message);
    std::vector<U8> body = sampleBody();
    for (auto _ : state)
    {
        // Starts again from the uncoded body in every pass.
        U8* out = body.data();
        U32 length = static_cast<U32>(body.size());
        builder.compressMessage(out, length);
        benchmark::DoNotOptimize(out);
    }
    // Counts uncoded bytes, as BM_ZeroExpand and BM_MemcpySameBytes do, so the three rates can be
    // compared directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ZeroCode);

void BM_ZeroExpand(benchmark::State& state)
{
    QDMessageSystem& system = messageSystem();
    QDTemplateMessageBuilder& builder = system.getTemplateBuilder();
    builder.newMessage(names().message);
    std::vector<U8> body = sampleBody();
    U8* coded = body.data();
    U32 coded_length = static_cast<U32>(body.size());
    builder.compressMessage(coded, coded_length);
    // Takes its own copy of the coded bytes, so the loop depends neither on body nor on the
    // builder's storage.
    const std::vector<U8> packet(coded, coded + coded_length);
    std::vector<U8> out(8192);
    for (auto _ : state)
    {
        const S32 size =
            qdZeroCodeExpand(packet.data(), static_cast<S32>(packet.size()), out.data(), static_cast<S32>(out.size()));
        benchmark::DoNotOptimize(size);
    }
    // Uses the size of the expanded body, not that of the shorter or longer coded packet.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ZeroExpand);

void BM_MemcpySameBytes(benchmark::State& state)
{
    const std::vector<U8> body = sampleBody();
    std::vector<U8> out(body.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), body.data(), body.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as observed, so that it cannot skip or merge
        // the copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_MemcpySameBytes);

// Returns the text of the first candidate that opens: the directory named by the environment
// variable, if set, then the working directory and its two nearest parents. The result is empty
// when none opens.
std::string installedTemplate()
{
    std::vector<std::string> candidates;
    if (const char* source = std::getenv("QD_TEST_SOURCE_DIR"))
    {
        candidates.push_back(std::string(source) + "/newview/app_settings/message_template.msg");
    }
    for (const char* up : {".", "..", "../.."})
    {
        candidates.push_back(std::string(up) + "/newview/app_settings/message_template.msg");
    }
    for (const std::string& path : candidates)
    {
        // Binary mode keeps the bytes as stored, so the size used for the throughput matches the
        // file.
        std::ifstream file(path, std::ios::binary);
        if (file)
        {
            std::ostringstream text;
            text << file.rdbuf();
            return text.str();
        }
    }
    return std::string();
}

void BM_ParseTemplateFile(benchmark::State& state)
{
    const std::string text = installedTemplate();
    if (text.empty())
    {
        state.SkipWithError("no installed message_template.msg (set QD_TEST_SOURCE_DIR)");
        // Returns before the timed loop, so a missing file is reported as an error instead of a
        // time for parsing nothing.
        return;
    }
    // Set here because this benchmark does not go through messageSystem(), which otherwise does
    // it.
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    for (auto _ : state)
    {
        // Both objects are new in each pass, so splitting the text into tokens is timed together
        // with parsing them.
        QDTemplateTokenizer tokens(text);
        QDTemplateParser parser(tokens);
        benchmark::DoNotOptimize(parser.getVersion());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseTemplateFile)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
