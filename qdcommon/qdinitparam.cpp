/*
 * Registers, reads, writes, checks and merges parameters through one table per block class,
 * without knowing their value types. A block's constructor calls init() before its members are
 * built; on the class's first construction those members then add themselves to the table with
 * addParam(). Afterwards each operation walks the table, turns a stored handle, the byte offset
 * within the block, into a Param and calls the descriptor's function for it. News travels the
 * other way: setProvided() finds the enclosing block from the parameter's own offset and calls
 * paramChanged() on it.
 */
#include "qdinitparam.h"

#include "qderror.h"
#include "qdformat.h"
#include "qdstring.h"

#include <algorithm>

namespace
{
// Parameters keep their offset in 23 bits.
constexpr std::ptrdiff_t sMaxParamOffset = std::ptrdiff_t(1) << 23;

void registrationError()
{
    QD_LOG_ERROR() << "Attempted to register param with block defined for parent class, make sure to derive from "
                      "QDInitParam::Block<YOUR_CLASS, PARAM_BLOCK_BASE_CLASS>";
}
}

namespace QDInitParam
{
namespace
{
// Whether the block also takes the parameter without a name.
bool isUnnamedParam(const BlockDescriptor& block_data, param_handle_t handle)
{
    return std::any_of(block_data.mUnnamedParams.begin(), block_data.mUnnamedParams.end(),
                       [handle](const ParamDescriptorPtr& unnamed) { return unnamed->mParamHandle == handle; });
}
} // namespace

bool startsWithNumber(const std::string& text)
{
    std::size_t i = 0;
    const auto skip_blanks = [&text, &i]()
    {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        {
            ++i;
        }
    };
    skip_blanks();
    // One plus may come before one minus, not after it: "+-5" and " - 7" count as numbers, "-+5"
    // and ".5" do not.
    if (i < text.size() && text[i] == '+')
    {
        ++i;
    }
    if (i < text.size() && text[i] == '-')
    {
        ++i;
    }
    skip_blanks();
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

predicate_rule_t default_parse_rules()
{
    // As bits this is 0xAAAAAAAA & ~0xFFFF0000 = 0x0000AAAA. The clear upper half tells
    // serializeBlock() not to write a Flag for a block that yielded nothing.
    return predicate_rule_t(PROVIDED) && !predicate_rule_t(EMPTY);
}

Parser::Parser(parser_read_func_map_t& read_map, parser_write_func_map_t& write_map,
               parser_inspect_func_map_t& inspect_map)
    : mParseSilently(false), mParserReadFuncs(&read_map), mParserWriteFuncs(&write_map),
      mParserInspectFuncs(&inspect_map)
{
}

Parser::~Parser() = default;

const std::string& Parser::getCurrentFileName()
{
    return QDStringUtil::null;
}

void Parser::parserWarning(const std::string& message)
{
    if (!mParseSilently)
    {
        QD_LOG_WARN() << message;
    }
}

void Parser::parserError(const std::string& message)
{
    // Errors come from documents, which must not end the process.
    if (!mParseSilently)
    {
        QD_LOG_WARN() << message;
    }
}

ParamDescriptor::ParamDescriptor(param_handle_t handle, merge_func_t merge_func, deserialize_func_t deserialize_func,
                                 serialize_func_t serialize_func, validation_func_t validation_func,
                                 inspect_func_t inspect_func, std::int32_t min_count, std::int32_t max_count)
    : mParamHandle(handle), mMergeFunc(merge_func), mDeserializeFunc(deserialize_func),
      mSerializeFunc(serialize_func), mValidationFunc(validation_func), mInspectFunc(inspect_func),
      mMinCount(min_count), mMaxCount(max_count)
{
}

void BlockDescriptor::aggregateBlockData(BlockDescriptor& src_block_data)
{
    // insert() keeps a name that is already there. The descriptors are shared with the base class,
    // and their handles hold here too, since both classes measure from the same BaseBlock part.
    mNamedParams.insert(src_block_data.mNamedParams.begin(), src_block_data.mNamedParams.end());
    mUnnamedParams.insert(mUnnamedParams.end(), src_block_data.mUnnamedParams.begin(),
                          src_block_data.mUnnamedParams.end());
    mValidationList.insert(mValidationList.end(), src_block_data.mValidationList.begin(),
                           src_block_data.mValidationList.end());
    mAllParams.insert(mAllParams.end(), src_block_data.mAllParams.begin(), src_block_data.mAllParams.end());
}

void BlockDescriptor::addParam(ParamDescriptorPtr param, const std::string& name)
{
    mAllParams.push_back(param);
    // mMaxParamOffset is the size of the class that owns the table. A handle at or past it points
    // to a parameter of a further derived class that has no Block of its own.
    if (param->mParamHandle >= static_cast<param_handle_t>(mMaxParamOffset))
    {
        registrationError();
    }
    if (name.empty())
    {
        mUnnamedParams.push_back(param);
    }
    else
    {
        // A name used again goes to the newer parameter, so a derived class can take over a name
        // of its base. The older one stays in mAllParams and still merges.
        mNamedParams[name] = param;
    }
    if (param->mValidationFunc)
    {
        mValidationList.emplace_back(param->mParamHandle, param->mValidationFunc);
    }
}

Param::Param(BaseBlock* enclosing_block) : mEnclosingBlockOffsetLow(0), mEnclosingBlockOffsetHigh(0), mIsProvided(0)
{
    const std::ptrdiff_t offset = reinterpret_cast<const char*>(this) - reinterpret_cast<const char*>(enclosing_block);
    if (offset < 0 || offset >= sMaxParamOffset)
    {
        QD_LOG_ERROR() << "Param offset " << offset << " does not fit its block";
    }
    // The 23 bits are split to fit the bit-fields: offset 70000 is 0x11170, stored as low 0x1170
    // and high 1, and enclosingBlock() joins them again.
    mEnclosingBlockOffsetLow = static_cast<std::uint32_t>(offset) & 0xFFFF;
    mEnclosingBlockOffsetHigh = (static_cast<std::uint32_t>(offset) >> 16) & 0x7F;
}

BaseBlock& Param::enclosingBlock() const
{
    const std::ptrdiff_t offset = (static_cast<std::ptrdiff_t>(mEnclosingBlockOffsetHigh) << 16) |
                                  static_cast<std::ptrdiff_t>(mEnclosingBlockOffsetLow);
    return *reinterpret_cast<BaseBlock*>(const_cast<char*>(reinterpret_cast<const char*>(this)) - offset);
}

void Param::setProvided(bool is_provided)
{
    // The bit is set before the block hears of it. When the block is itself the value of a
    // parameter, its paramChanged() passes a provided mark on to the next block, so the mark
    // climbs to the outermost one.
    mIsProvided = is_provided ? 1 : 0;
    enclosingBlock().paramChanged(*this, is_provided);
}

BaseBlock::BaseBlock() : mValidated(false), mBlockProvided(false)
{
}

BaseBlock::~BaseBlock() = default;

BlockDescriptor& BaseBlock::getBlockDescriptor()
{
    static BlockDescriptor sBlockDescriptor;
    return sBlockDescriptor;
}

void BaseBlock::init(BlockDescriptor& descriptor, BlockDescriptor& base_descriptor, std::size_t block_size)
{
    // Set on each construction, not just the first, because the parameter members take their
    // block's address from here to work out their offsets.
    descriptor.mCurrentBlockPtr = this;
    descriptor.mMaxParamOffset = block_size;
    switch (descriptor.mInitializationState)
    {
    case BlockDescriptor::UNINITIALIZED:
        // The base class's constructor has already run, so its table is filled and can be copied
        // before this class adds its own parameters.
        descriptor.aggregateBlockData(base_descriptor);
        descriptor.mInitializationState = BlockDescriptor::INITIALIZING;
        break;
    case BlockDescriptor::INITIALIZING:
        // This is the second construction: the first one has registered the parameters, so from
        // here on nothing is added.
        descriptor.mInitializationState = BlockDescriptor::INITIALIZED;
        break;
    case BlockDescriptor::INITIALIZED:
        break;
    }
}

void BaseBlock::paramChanged(const Param&, bool user_provided)
{
    // New input makes an earlier successful validation worthless. Withdrawing a parameter changes
    // neither flag.
    if (user_provided)
    {
        mValidated = false;
        mBlockProvided = true;
    }
}

param_handle_t BaseBlock::getHandleFromParam(const Param* param) const
{
    // A member lies behind the BaseBlock part, so its handle is not 0, which getParamFromHandle()
    // and ChoiceBlock use for "none".
    return reinterpret_cast<const char*>(param) - reinterpret_cast<const char*>(this);
}

void BaseBlock::addSynonym(Param& param, const std::string& synonym)
{
    BlockDescriptor& block_data = mostDerivedBlockDescriptor();
    // Takes effect only while the table is being filled, and only after the parameter itself was
    // registered: the loop below finds nothing for an unknown handle.
    if (block_data.mInitializationState != BlockDescriptor::INITIALIZING)
    {
        return;
    }
    const param_handle_t handle = getHandleFromParam(&param);
    if (handle >= static_cast<param_handle_t>(block_data.mMaxParamOffset))
    {
        registrationError();
    }
    for (const ParamDescriptorPtr& descriptor : block_data.mAllParams)
    {
        if (descriptor->mParamHandle == handle)
        {
            if (synonym.empty())
            {
                block_data.mUnnamedParams.push_back(descriptor);
            }
            else
            {
                block_data.mNamedParams[synonym] = descriptor;
            }
            return;
        }
    }
}

bool BaseBlock::submitValue(name_stack_t& name_stack, Parser& p, bool silent)
{
    // The range refers to the caller's own stack, so marks cleared while reading are still clear
    // for the caller's next value.
    name_stack_range_t range(name_stack.begin(), name_stack.end());
    if (!deserializeBlock(p, range, true))
    {
        if (!silent)
        {
            p.parserWarning(qdformat("Failed to parse parameter \"%s\"", p.getCurrentElementName().c_str()));
        }
        return false;
    }
    return true;
}

bool BaseBlock::deserializeBlock(Parser& p, name_stack_range_t& name_stack_range, bool)
{
    BlockDescriptor& block_data = mostDerivedBlockDescriptor();
    const bool names_left = name_stack_range.first != name_stack_range.second;
    const bool new_name = names_left ? name_stack_range.first->second : true;

    if (names_left)
    {
        auto found = block_data.mNamedParams.find(name_stack_range.first->first);
        if (found != block_data.mNamedParams.end())
        {
            const ParamDescriptorPtr& descriptor = found->second;
            Param* paramp = getParamFromHandle(descriptor->mParamHandle);
            name_stack_range_t rest(std::next(name_stack_range.first), name_stack_range.second);
            if (paramp && descriptor->mDeserializeFunc &&
                descriptor->mDeserializeFunc(*paramp, p, rest, new_name))
            {
                // Marks the name as no longer new, so that the next value under the same entry
                // goes to the same element of a Multiple of blocks instead of appending another.
                name_stack_range.first->second = false;
                return true;
            }
            // A name that matched is final: the unnamed parameters are not tried after it.
            return false;
        }
    }

    // Unnamed parameters get all the remaining names and are tried in registration order; the
    // first that accepts the value ends the search.
    for (const ParamDescriptorPtr& descriptor : block_data.mUnnamedParams)
    {
        Param* paramp = getParamFromHandle(descriptor->mParamHandle);
        if (paramp && descriptor->mDeserializeFunc &&
            descriptor->mDeserializeFunc(*paramp, p, name_stack_range, new_name))
        {
            return true;
        }
    }

    if (!names_left)
    {
        Flag no_value;
        return p.readValue(no_value);
    }
    return false;
}

bool BaseBlock::serializeBlock(Parser& p, name_stack_t& name_stack, const predicate_rule_t rule,
                               const BaseBlock* diff_block) const
{
    // Only PROVIDED is known here. A provided block gives 0xAAAAAAAA, which meets the default rule
    // 0x0000AAAA; an unprovided one gives 0x55555555, which shares no bit with it.
    if (!rule.check(QDPredicate::make_predicate(PROVIDED, isProvided())))
    {
        return false;
    }

    const BlockDescriptor& block_data = mostDerivedBlockDescriptor();
    bool serialized = false;

    for (const ParamDescriptorPtr& descriptor : block_data.mUnnamedParams)
    {
        const Param* paramp = getParamFromHandle(descriptor->mParamHandle);
        if (!paramp || !descriptor->mSerializeFunc ||
            !rule.check(QDPredicate::make_predicate(PROVIDED, paramp->anyProvided())))
        {
            continue;
        }
        const Param* diff_param = diff_block ? diff_block->getParamFromHandle(descriptor->mParamHandle) : nullptr;
        serialized |= descriptor->mSerializeFunc(*paramp, p, name_stack, rule, diff_param);
    }

    for (const auto& [name, descriptor] : block_data.mNamedParams)
    {
        const Param* paramp = getParamFromHandle(descriptor->mParamHandle);
        if (!paramp || !descriptor->mSerializeFunc ||
            !rule.check(QDPredicate::make_predicate(PROVIDED, paramp->anyProvided())))
        {
            continue;
        }
        const bool also_unnamed = isUnnamedParam(block_data, descriptor->mParamHandle);
        if (also_unnamed)
        {
            continue;
        }
        const Param* diff_param = diff_block ? diff_block->getParamFromHandle(descriptor->mParamHandle) : nullptr;
        name_stack.emplace_back(name, true);
        serialized |= descriptor->mSerializeFunc(*paramp, p, name_stack, rule, diff_param);
        name_stack.pop_back();
    }

    // The upper half holds the combinations with EMPTY set. A rule that admits one gets a Flag, so
    // that a block without output still leaves a trace.
    if (!serialized && (rule.bits() & 0xFFFF0000u) != 0)
    {
        serialized |= p.writeValue(Flag(), name_stack);
    }
    return serialized;
}

bool BaseBlock::inspectBlock(Parser& p, name_stack_t name_stack, std::int32_t, std::int32_t) const
{
    const BlockDescriptor& block_data = mostDerivedBlockDescriptor();
    for (const ParamDescriptorPtr& descriptor : block_data.mUnnamedParams)
    {
        const Param* paramp = getParamFromHandle(descriptor->mParamHandle);
        if (paramp && descriptor->mInspectFunc)
        {
            name_stack.emplace_back(std::string(), true);
            descriptor->mInspectFunc(*paramp, p, name_stack, descriptor->mMinCount, descriptor->mMaxCount);
            name_stack.pop_back();
        }
    }
    for (const auto& [name, descriptor] : block_data.mNamedParams)
    {
        const Param* paramp = getParamFromHandle(descriptor->mParamHandle);
        if (!paramp || !descriptor->mInspectFunc)
        {
            continue;
        }
        const bool also_unnamed = isUnnamedParam(block_data, descriptor->mParamHandle);
        name_stack.emplace_back(name, !also_unnamed);
        descriptor->mInspectFunc(*paramp, p, name_stack, descriptor->mMinCount, descriptor->mMaxCount);
        name_stack.pop_back();
    }
    return true;
}

bool BaseBlock::validateBlock(bool emit_errors) const
{
    // Only success is remembered; a failed block is checked again on each call.
    if (mValidated)
    {
        return true;
    }
    const BlockDescriptor& block_data = mostDerivedBlockDescriptor();
    for (const auto& [handle, validate] : block_data.mValidationList)
    {
        const Param* paramp = getParamFromHandle(handle);
        if (!validate(paramp))
        {
            if (emit_errors)
            {
                std::string name;
                // Descriptors hold no name, so it is looked up for the message; a parameter that
                // is only unnamed is reported with an empty one.
                for (const auto& [param_name, descriptor] : block_data.mNamedParams)
                {
                    if (descriptor->mParamHandle == handle)
                    {
                        name = param_name;
                        break;
                    }
                }
                QD_LOG_WARN() << "Invalid param \"" << name << "\"";
            }
            return false;
        }
    }
    mValidated = true;
    return true;
}

bool BaseBlock::mergeBlock(BlockDescriptor& block_data, const BaseBlock& other, bool overwrite)
{
    bool some_param_changed = false;
    // Both blocks must be of the class that owns the table, since one handle is applied to both.
    // The list also covers parameters without a name.
    for (const ParamDescriptorPtr& descriptor : block_data.mAllParams)
    {
        Param* paramp = getParamFromHandle(descriptor->mParamHandle);
        const Param* other_paramp = other.getParamFromHandle(descriptor->mParamHandle);
        if (paramp && other_paramp && descriptor->mMergeFunc)
        {
            some_param_changed |= descriptor->mMergeFunc(*paramp, *other_paramp, overwrite);
        }
    }
    return some_param_changed;
}
}
