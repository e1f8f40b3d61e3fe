/*
 * Moves values between QDSD trees and parameter blocks. Reading walks the tree leaf by leaf:
 * submit() points mCurReadSD at the leaf and hands its name path to the block, which calls back
 * into the read function registered for the parameter's type. Writing goes the other way: the
 * block serialises itself, and each write function finds or creates the node for its path under
 * mWriteRootSD. Both pointers are borrowed for one call, so a parser serves one read or write at a
 * time. The last part lets a whole QDSD be a single parameter, also for parsers that handle only
 * strings.
 */
#include "qdsdparam.h"

#include <cstdint>

#include "qddate.h"
#include "qdformat.h"
#include "qduri.h"
#include "qduuid.h"

namespace
{
// Stands for every undefined leaf, so that presence-only parameters can
// recognise it.
const QDSD NO_VALUE_MARKER;

QDInitParam::Parser::parser_read_func_map_t sReadFuncs;
QDInitParam::Parser::parser_write_func_map_t sWriteFuncs;
QDInitParam::Parser::parser_inspect_func_map_t sInspectFuncs;
}

// Both pointers start null, so outside a read or write the value readers and the writers return
// false instead of following them.
QDParamSDParser::QDParamSDParser()
    : Parser(sReadFuncs, sWriteFuncs, sInspectFuncs), mCurReadSD(nullptr), mWriteRootSD(nullptr)
{
    // The tables are shared by the parser instances, so only a constructor that finds them empty
    // fills them.
    if (sReadFuncs.empty())
    {
        registerParserFuncs<QDInitParam::Flag>(&readFlag, &writeFlag);
        registerParserFuncs<std::int32_t>(&readS32, &writeTypedValue<std::int32_t>);
        // QDSD integers are signed and its reals are doubles, so uint32_t and float need writers
        // that convert first.
        registerParserFuncs<std::uint32_t>(&readU32, &writeU32Param);
        registerParserFuncs<float>(&readF32, &writeF32Param);
        registerParserFuncs<double>(&readF64, &writeTypedValue<double>);
        registerParserFuncs<bool>(&readBool, &writeTypedValue<bool>);
        registerParserFuncs<std::string>(&readString, &writeTypedValue<std::string>);
        registerParserFuncs<QDUUID>(&readUUID, &writeTypedValue<QDUUID>);
        registerParserFuncs<QDDate>(&readDate, &writeTypedValue<QDDate>);
        registerParserFuncs<QDURI>(&readURI, &writeTypedValue<QDURI>);
        registerParserFuncs<QDSD>(&readSDValue, &writeTypedValue<QDSD>);
    }
}

// Submits each leaf of sd to the block. An undefined leaf is submitted too, as the marker, but an
// empty map or array submits nothing.
void QDParamSDParser::readSD(const QDSD& sd, QDInitParam::BaseBlock& block, bool silent)
{
    mCurReadSD = nullptr;
    mNameStack.clear();
    setParseSilently(silent);
    QDParamSDParserUtilities::readSDValues(
        [this, &block](const QDSD& leaf, name_stack_t& stack) { submit(block, leaf, stack); }, sd, mNameStack);
    // The leaf belongs to the caller's sd, so the pointer must not outlive this call.
    mCurReadSD = nullptr;
}

void QDParamSDParser::submit(QDInitParam::BaseBlock& block, const QDSD& sd, name_stack_t& name_stack)
{
    // Has to be set before submitValue(), because the read functions called from there take their
    // value from it.
    mCurReadSD = &sd;
    block.submitValue(name_stack, *this, false);
}

// Adds to sd without clearing it first. writeNode() can give a node only while mWriteRootSD is
// set, that is, while the block serialises itself.
void QDParamSDParser::writeSDImpl(QDSD& sd, const QDInitParam::BaseBlock& block,
                                  const QDInitParam::predicate_rule_t rules,
                                  const QDInitParam::BaseBlock* diff_block)
{
    mNameStack.clear();
    mWriteRootSD = &sd;
    name_stack_t name_stack;
    block.serializeBlock(*this, name_stack, rules, diff_block);
    mWriteRootSD = nullptr;
}

// Names the current leaf for messages: the path "a", "b" gives "sd[a][b]". Array elements have an
// empty name and show as "[]".
std::string QDParamSDParser::getCurrentElementName()
{
    std::string full_name = "sd";
    for (const auto& entry : mNameStack)
    {
        full_name += qdformat("[%s]", entry.first.c_str());
    }
    return full_name;
}

// Gives null when no write is under way. The range refers to the caller's own stack entries, so
// the flags that getSDWriteNode() clears stay cleared for later writes with that stack.
QDSD* QDParamSDParser::writeNode(name_stack_t& name_stack)
{
    if (!mWriteRootSD)
    {
        return nullptr;
    }
    name_stack_range_t range(name_stack.begin(), name_stack.end());
    return &QDParamSDParserUtilities::getSDWriteNode(*mWriteRootSD, range);
}

// Serves the types that QDSD can be assigned from directly. val_ptr carries no type, so T must be
// the type the function is registered for.
template <typename T>
bool QDParamSDParser::writeTypedValue(Parser& parser, const void* val_ptr, name_stack_t& name_stack)
{
    QDSD* node = static_cast<QDParamSDParser&>(parser).writeNode(name_stack);
    if (!node)
    {
        return false;
    }
    *node = *static_cast<const T*>(val_ptr);
    return true;
}

// A value above 2^31 - 1 is stored as the negative Integer with the same 32 bits: 4294967295
// becomes -1, and readU32() turns it back.
bool QDParamSDParser::writeU32Param(Parser& parser, const void* val_ptr, name_stack_t& name_stack)
{
    QDSD* node = static_cast<QDParamSDParser&>(parser).writeNode(name_stack);
    if (!node)
    {
        return false;
    }
    *node = static_cast<int>(*static_cast<const std::uint32_t*>(val_ptr));
    return true;
}

bool QDParamSDParser::writeF32Param(Parser& parser, const void* val_ptr, name_stack_t& name_stack)
{
    QDSD* node = static_cast<QDParamSDParser&>(parser).writeNode(name_stack);
    if (!node)
    {
        return false;
    }
    *node = static_cast<double>(*static_cast<const float*>(val_ptr));
    return true;
}

// A flag has no value, so creating the node is enough. A new node stays undefined, which
// readSDValues() later reports as the marker that readFlag() looks for.
bool QDParamSDParser::writeFlag(Parser& parser, const void*, name_stack_t& name_stack)
{
    return static_cast<QDParamSDParser&>(parser).writeNode(name_stack) != nullptr;
}

// Compares addresses, not contents: a flag is present only if its leaf was undefined. A leaf with
// any value, even true, is refused here.
bool QDParamSDParser::readFlag(Parser& parser, void*)
{
    return static_cast<QDParamSDParser&>(parser).mCurReadSD == &NO_VALUE_MARKER;
}

// Defines a reader that converts the current leaf with expr. It fails only when no leaf is set; a
// leaf of another kind goes through QDSD's own conversion.
#define QD_SDPARAM_READ(name, type, expr)                                                                      \
    bool QDParamSDParser::name(Parser& parser, void* val_ptr)                                                  \
    {                                                                                                          \
        const QDSD* sd = static_cast<QDParamSDParser&>(parser).mCurReadSD;                                           \
        if (!sd)                                                                                               \
        {                                                                                                      \
            return false;                                                                                      \
        }                                                                                                      \
        *static_cast<type*>(val_ptr) = (expr);                                                                 \
        return true;                                                                                           \
    }

QD_SDPARAM_READ(readS32, std::int32_t, sd->asInteger())
QD_SDPARAM_READ(readU32, std::uint32_t, static_cast<std::uint32_t>(sd->asInteger()))
QD_SDPARAM_READ(readF32, float, static_cast<float>(sd->asReal()))
QD_SDPARAM_READ(readF64, double, sd->asReal())
QD_SDPARAM_READ(readBool, bool, sd->asBoolean())
QD_SDPARAM_READ(readString, std::string, sd->asString())
QD_SDPARAM_READ(readUUID, QDUUID, sd->asUUID())
QD_SDPARAM_READ(readDate, QDDate, sd->asDate())
QD_SDPARAM_READ(readURI, QDURI, sd->asURI())
QD_SDPARAM_READ(readSDValue, QDSD, *sd)

#undef QD_SDPARAM_READ

namespace QDParamSDParserUtilities
{
// Goes depth first. Each name is pushed before its child and popped after it, so the stack returns
// as it came. A map with key "a" holding the array 1, 2 gives two calls, both with the path "a",
// "" and with the values 1 and 2.
void readSDValues(read_sd_cb_t cb, const QDSD& sd, QDInitParam::Parser::name_stack_t& stack)
{
    if (sd.isMap())
    {
        for (auto it = sd.beginMap(); it != sd.endMap(); ++it)
        {
            stack.emplace_back(it->first, true);
            readSDValues(cb, it->second, stack);
            stack.pop_back();
        }
    }
    else if (sd.isArray())
    {
        for (auto it = sd.beginArray(); it != sd.endArray(); ++it)
        {
            stack.emplace_back(std::string(), true);
            readSDValues(cb, *it, stack);
            stack.pop_back();
        }
    }
    else if (sd.isUndefined())
    {
        cb(NO_VALUE_MARKER, stack);
    }
    else
    {
        cb(sd, stack);
    }
}

QDSD& getSDWriteNode(QDSD& root, QDInitParam::Parser::name_stack_range_t& name_stack_range)
{
    QDSD* node = &root;
    for (auto it = name_stack_range.first; it != name_stack_range.second; ++it)
    {
        if (!it->first.empty())
        {
            node = &(*node)[it->first];
        }
        else
        {
            // A node of another kind is replaced by an empty array, and its former value is lost.
            if (!node->isArray())
            {
                *node = QDSD::emptyArray();
            }
            const std::size_t size = node->size();
            // With two elements present, a new entry takes index 2 and extends the array, while an
            // old entry takes index 1. An old entry on an empty array takes index 0.
            const std::size_t index = it->second ? size : (size ? size - 1 : 0);
            node = &(*node)[index];
        }
        // Later values under this entry now land in the same element instead of each adding
        // another one.
        it->second = false;
    }
    return *node;
}
}

namespace QDInitParam
{
// With no names left, the value read replaces the whole of mValue; otherwise the remaining names
// address a node inside it.
bool ParamValue<QDSD, false>::deserializeBlock(Parser& p, name_stack_range_t& name_stack_range, bool)
{
    if (name_stack_range.first == name_stack_range.second && p.readValue<QDSD>(mValue))
    {
        return true;
    }
    // For an empty range this is mValue itself, so a reader that yields only strings can still set
    // it.
    QDSD& node = QDParamSDParserUtilities::getSDWriteNode(mValue, name_stack_range);
    // Keep the leaf's own type when the reader can give it.
    QDSD leaf;
    if (p.readValue<QDSD>(leaf))
    {
        node = leaf;
        return true;
    }
    std::string text;
    if (p.readValue<std::string>(text))
    {
        node = text;
        return true;
    }
    return false;
}

// A parser that can write a QDSD gets the value whole; any other gets one string per leaf, so the
// leaf types are not kept.
bool ParamValue<QDSD, false>::serializeBlock(Parser& p, name_stack_t& name_stack, const predicate_rule_t,
                                             const BaseBlock*) const
{
    if (p.canWriteValue<QDSD>())
    {
        p.writeValue<QDSD>(mValue, name_stack);
        return true;
    }
    // The walk pushes and pops names, so it works on a copy and leaves the caller's stack alone.
    name_stack_t stack = name_stack;
    QDParamSDParserUtilities::readSDValues(
        [&p](const QDSD& sd, name_stack_t& leaf_stack) { serializeElement(p, sd, leaf_stack); }, mValue, stack);
    return true;
}

bool ParamValue<QDSD, false>::serializeElement(Parser& p, const QDSD& sd, name_stack_t& name_stack)
{
    return p.writeValue<std::string>(sd.asString(), name_stack);
}
}
