/*
 * Lets a class declare typed, named parameters as data members and have them read, written,
 * inspected, checked and merged. Building a block first calls BaseBlock::init(), then each
 * member's constructor, which adds a descriptor to the class's table while that is being filled. A
 * Parser then feeds values in: deserializeBlock() picks a parameter by name, the descriptor's
 * static function casts it back to its real type and stores the value, and setProvided() reports
 * upwards through the enclosing blocks. Parameters are found by handles, byte offsets from the
 * start of a block, so a block can be copied without repairing pointers.
 */
#ifndef QD_QDINITPARAM_H
#define QD_QDINITPARAM_H

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qderror.h"

// Rules over a small set of boolean predicates. A value of predicates is the
// set of combinations (one bit each, 32 in all) that it is consistent with; a
// rule accepts a value when the two sets share a combination.
namespace QDPredicate
{
// Bit n of a set stands for the combination in which predicate k is true when bit k of n is set.
// For k = 0 that is every odd n, giving 0xAAAAAAAA; for k = 4 it is n from 16 to 31, giving
// 0xFFFF0000. k must lie between 0 and 4.
inline constexpr std::uint32_t predicateMask(int k)
{
    constexpr std::uint32_t masks[5] = {0xAAAAAAAAu, 0xCCCCCCCCu, 0xF0F0F0F0u, 0xFF00FF00u, 0xFFFF0000u};
    return masks[k];
}

template <typename ENUM>
class Value
{
public:
    Value() = default;
    Value(ENUM e, bool value = true) { set(e, value); }

    void set(ENUM e, bool value = true)
    {
        const int k = static_cast<int>(e);
        const std::uint32_t mask = predicateMask(k);
        const unsigned shift = 1u << k;
        // Combinations that already agree stay, and the others move to the partner that differs in
        // predicate k alone, so a later call replaces an earlier one. Setting k = 0 to false turns
        // 0xFFFFFFFF into 0x55555555, and setting it to true then gives 0xAAAAAAAA.
        if (value)
        {
            mFlags = (mFlags & mask) | ((mFlags & ~mask) << shift);
        }
        else
        {
            mFlags = (mFlags & ~mask) | ((mFlags & mask) >> shift);
        }
    }

    std::uint32_t flags() const { return mFlags; }

private:
    // All 32 combinations are open until set() narrows them, so a predicate that was not set
    // counts as possibly true and possibly false.
    std::uint32_t mFlags = 0xFFFFFFFFu;
};

template <typename ENUM>
class Rule
{
public:
    Rule() = default;
    // Not explicit, so a bare predicate can stand where a rule is expected; the operators below
    // then combine rules as sets.
    Rule(ENUM e) : mRule(predicateMask(static_cast<int>(e))) {}
    explicit Rule(std::uint32_t bits) : mRule(bits) {}

    // For the rule "provided and not empty", 0x0000AAAA, a value known to be provided and empty is
    // 0xAAAA0000 and fails, while one known just to be provided is 0xAAAAAAAA and passes.
    bool check(const Value<ENUM>& value) const { return (mRule & value.flags()) != 0; }

    // Whether the rule's combinations for the predicate are all clear or all set.
    bool isAllOrNone(ENUM e) const
    {
        const std::uint32_t mask = predicateMask(static_cast<int>(e));
        const std::uint32_t bits = mRule & mask;
        return bits == 0 || bits == mask;
    }

    std::uint32_t bits() const { return mRule; }

    // Complement, intersection and union of the accepted combinations: !PROVIDED is 0x55555555. As
    // overloads, && and || evaluate both sides.
    Rule operator!() const { return Rule(~mRule); }
    Rule operator&&(const Rule& other) const { return Rule(mRule & other.mRule); }
    Rule operator||(const Rule& other) const { return Rule(mRule | other.mRule); }

private:
    std::uint32_t mRule = 0xFFFFFFFFu;
};

template <typename ENUM>
Value<ENUM> make_predicate(ENUM e, bool value)
{
    return Value<ENUM>(e, value);
}
}

namespace QDInitParam
{
class BaseBlock;
class Param;
class Parser;

// The value of a parameter that is given by its mere presence.
struct Flag
{
    bool operator==(const Flag&) const { return true; }
};

enum ESerializePredicates
{
    // The values are the k of predicateMask(), so they must stay within 0 to 4; a sixth predicate
    // would need sets of 64 bits.
    PROVIDED = 0,
    REQUIRED = 1,
    VALID = 2,
    HAS_DEFAULT_VALUE = 3,
    EMPTY = 4
};

using predicate_rule_t = QDPredicate::Rule<ESerializePredicates>;
using predicate_value_t = QDPredicate::Value<ESerializePredicates>;

// Provided and not empty.
predicate_rule_t default_parse_rules();

// One shared default-constructed object per type.
template <typename T>
const T& defaultValue()
{
    // Built on first use and kept to the end of the program, so parameters may bind references to
    // it as default arguments.
    static const T sDefault{};
    return sDefault;
}

// Equality used against reference values; types without == never compare equal.
template <typename T>
struct ParamCompare
{
    static bool equals(const T& a, const T& b)
    {
        if constexpr (std::equality_comparable<T>)
        {
            return a == b;
        }
        else
        {
            // Such a value thus counts as changed against a reference and is written even if it is
            // the same.
            return false;
        }
    }
};

using name_stack_t = std::vector<std::pair<std::string, bool>>;
using name_stack_range_t = std::pair<name_stack_t::iterator, name_stack_t::iterator>;
using possible_values_t = std::vector<std::string>;
using param_handle_t = std::ptrdiff_t;

// Named constants of a value type; the default type declares none.
template <typename T>
struct TypeValues
{
    static bool valueNamesExist() { return false; }
    static bool getValueFromName(const std::string&, T&) { return false; }
    static std::string calcValueName(const T&) { return std::string(); }
    static const possible_values_t* getPossibleValues() { return nullptr; }
};

// Base of TypeValues specialisations that declare names: the derived class
// provides static declareValues(), which calls declare() once per name.
template <typename T, typename DERIVED = TypeValues<T>>
class TypeValuesHelper
{
public:
    using name_value_map_t = std::map<std::string, T>;

    // Declaring a name twice keeps the last value. One value may have several names.
    static void declare(const std::string& name, const T& value) { valueNames()[name] = value; }

    static bool valueNamesExist() { return !valueNames().empty(); }

    static bool getValueFromName(const std::string& name, T& value)
    {
        const name_value_map_t& names = valueNames();
        auto found = names.find(name);
        if (found == names.end())
        {
            return false;
        }
        value = found->second;
        return true;
    }

    static std::string calcValueName(const T& value)
    {
        // The map is sorted, so of several names for one value the alphabetically first is
        // returned; an empty string means none fits.
        for (const auto& entry : valueNames())
        {
            if (ParamCompare<T>::equals(entry.second, value))
            {
                return entry.first;
            }
        }
        return std::string();
    }

    static const possible_values_t* getPossibleValues()
    {
        static possible_values_t sValues;
        // Once filled, the list is not rebuilt, so names declared later would be missing from it.
        // The returned pointer stays valid, and the texts are in alphabetical order.
        if (sValues.empty())
        {
            for (const auto& entry : valueNames())
            {
                sValues.push_back(entry.first);
            }
        }
        return &sValues;
    }

private:
    static name_value_map_t& valueNames()
    {
        static name_value_map_t sNames;
        static bool sDeclared = false;
        if (!sDeclared)
        {
            // Set before the call, since declareValues() uses declare(), which comes back to this
            // function; set afterwards, it would recurse without end.
            sDeclared = true;
            DERIVED::declareValues();
        }
        return sNames;
    }
};

// Base of every reader and writer of parameter blocks. A concrete parser
// class owns one static set of function maps, filled by its constructor.
class Parser
{
    QD_LOG_CLASS(Parser);

public:
    using name_stack_t = QDInitParam::name_stack_t;
    using name_stack_range_t = QDInitParam::name_stack_range_t;
    using possible_values_t = QDInitParam::possible_values_t;

    using parser_read_func_t = bool (*)(Parser&, void*);
    using parser_write_func_t = bool (*)(Parser&, const void*, name_stack_t&);
    using parser_inspect_func_t = void (*)(const name_stack_t&, std::int32_t, std::int32_t,
                                           const possible_values_t*);

    using parser_read_func_map_t = std::unordered_map<std::type_index, parser_read_func_t>;
    using parser_write_func_map_t = std::unordered_map<std::type_index, parser_write_func_t>;
    using parser_inspect_func_map_t = std::unordered_map<std::type_index, parser_inspect_func_t>;

    // Keeps pointers to the maps, which must outlive the parser.
    Parser(parser_read_func_map_t& read_map, parser_write_func_map_t& write_map,
           parser_inspect_func_map_t& inspect_map);
    virtual ~Parser();

    // The function is found by the exact type, and false means either that there is none or that
    // it refused the value. The address goes through void*, so a function registered for T must
    // cast it back to T*.
    template <typename T>
    bool readValue(T& param)
    {
        auto found = mParserReadFuncs->find(std::type_index(typeid(T)));
        return found != mParserReadFuncs->end() && found->second(*this, &param);
    }

    // Tells a missing reader from one that refused the value, a difference readValue() does not
    // show; readPlainValue() needs it for enumerations.
    template <typename T>
    bool canReadValue() const
    {
        return mParserReadFuncs->count(std::type_index(typeid(T))) != 0;
    }

    template <typename T>
    bool writeValue(const T& param, name_stack_t& name_stack)
    {
        // A type without a writer gives false, which sends writeValueOrName() to the name and
        // CustomParamValue to its sub-parameters.
        auto found = mParserWriteFuncs->find(std::type_index(typeid(T)));
        return found != mParserWriteFuncs->end() && found->second(*this, &param, name_stack);
    }

    template <typename T>
    bool canWriteValue() const
    {
        return mParserWriteFuncs->count(std::type_index(typeid(T))) != 0;
    }

    template <typename T>
    void inspectValue(const name_stack_t& name_stack, std::int32_t min_count, std::int32_t max_count,
                      const possible_values_t* possible_values)
    {
        auto found = mParserInspectFuncs->find(std::type_index(typeid(T)));
        if (found != mParserInspectFuncs->end())
        {
            found->second(name_stack, min_count, max_count, possible_values);
        }
    }

    // Used in warnings; a trailing dot is allowed, as readPlainValue() strips one.
    virtual std::string getCurrentElementName() = 0;
    virtual const std::string& getCurrentFileName();
    virtual void parserWarning(const std::string& message);
    virtual void parserError(const std::string& message);

    void setParseSilently(bool silent) { mParseSilently = silent; }
    bool getParseSilently() const { return mParseSilently; }

protected:
    // Registering a type that already has a function keeps the first one.
    template <typename T>
    void registerParserFuncs(parser_read_func_t read_func, parser_write_func_t write_func = nullptr)
    {
        const std::type_index type(typeid(T));
        // emplace() changes nothing for a known type, so each new parser of a class can run its
        // registrations again on the shared maps.
        if (read_func)
        {
            mParserReadFuncs->emplace(type, read_func);
        }
        if (write_func)
        {
            mParserWriteFuncs->emplace(type, write_func);
        }
    }

    template <typename T>
    void registerInspectFunc(parser_inspect_func_t inspect_func)
    {
        mParserInspectFuncs->emplace(std::type_index(typeid(T)), inspect_func);
    }

    bool mParseSilently;

private:
    parser_read_func_map_t* mParserReadFuncs;
    parser_write_func_map_t* mParserWriteFuncs;
    parser_inspect_func_map_t* mParserInspectFuncs;
};

// Per-class record of one parameter: where it lives and what it can do.
struct ParamDescriptor
{
    // Something a parser hangs on the descriptor; owned by it.
    struct UserData
    {
        virtual ~UserData() = default;
    };

    using merge_func_t = bool (*)(Param&, const Param&, bool);
    using deserialize_func_t = bool (*)(Param&, Parser&, name_stack_range_t&, bool);
    using serialize_func_t = bool (*)(const Param&, Parser&, name_stack_t&, const predicate_rule_t,
                                      const Param*);
    using validation_func_t = bool (*)(const Param*);
    using inspect_func_t = void (*)(const Param&, Parser&, name_stack_t&, std::int32_t, std::int32_t);

    ParamDescriptor(param_handle_t handle, merge_func_t merge_func, deserialize_func_t deserialize_func,
                    serialize_func_t serialize_func, validation_func_t validation_func,
                    inspect_func_t inspect_func, std::int32_t min_count, std::int32_t max_count);

    // Byte offset of the Param from its BaseBlock, the same in each instance of the class.
    param_handle_t mParamHandle;
    // Ignored leaves this and most of the functions below null; the block operations test for that
    // and pass over the parameter.
    merge_func_t mMergeFunc;
    deserialize_func_t mDeserializeFunc;
    serialize_func_t mSerializeFunc;
    validation_func_t mValidationFunc;
    inspect_func_t mInspectFunc;
    // The counts are reported to inspect functions; enforcing them is the job of mValidationFunc.
    std::int32_t mMinCount;
    std::int32_t mMaxCount;
    std::unique_ptr<UserData> mUserData;
};

using ParamDescriptorPtr = std::shared_ptr<ParamDescriptor>;

// Per-class table of parameters, filled by the first construction of the class.
class BlockDescriptor
{
public:
    enum EInitializationState
    {
        UNINITIALIZED = 0,
        // The time in which parameters and synonyms are registered: from the class's first
        // construction up to the start of its second.
        INITIALIZING = 1,
        INITIALIZED = 2
    };

    using param_map_t = std::unordered_map<std::string, ParamDescriptorPtr>;
    using param_list_t = std::vector<ParamDescriptorPtr>;
    using param_validation_list_t = std::vector<std::pair<param_handle_t, ParamDescriptor::validation_func_t>>;

    void aggregateBlockData(BlockDescriptor& src_block_data);
    void addParam(ParamDescriptorPtr param, const std::string& name);

    // Synonyms lead to the same descriptor as the name they stand for.
    param_map_t mNamedParams;
    param_list_t mUnnamedParams;
    param_validation_list_t mValidationList;
    // One entry per registered parameter, without synonyms, so merging visits each once.
    param_list_t mAllParams;
    std::size_t mMaxParamOffset = 0;
    EInitializationState mInitializationState = UNINITIALIZED;
    // Valid while a block of the class is under construction; the next construction overwrites it.
    BaseBlock* mCurrentBlockPtr = nullptr;
};

// A parameter member of a block. It knows its offset from the start of its
// block, so the block is found from the parameter alone.
class Param
{
public:
    void setProvided(bool is_provided = true);
    bool anyProvided() const { return mIsProvided; }
    bool isProvided() const { return mIsProvided; }

protected:
    explicit Param(BaseBlock* enclosing_block);
    // Copying the offset is right here: when a block is copied, each parameter lands at the same
    // place in the new block.
    Param(const Param&) = default;
    Param& operator=(const Param& other)
    {
        // The offset belongs to this object's place in its block.
        mIsProvided = other.mIsProvided;
        return *this;
    }

    BaseBlock& enclosingBlock() const;

private:
    // With the provided mark these make 24 bits, which limits a block's parameters to offsets
    // below 8388608.
    std::uint32_t mEnclosingBlockOffsetLow : 16;
    std::uint32_t mEnclosingBlockOffsetHigh : 7;
    std::uint32_t mIsProvided : 1;
};

// Base of every parameter block.
class BaseBlock
{
public:
    // Count policies of Multiple parameters; a maximum of -1 is unbounded.
    struct AnyAmount
    {
        static constexpr std::int32_t minCount = 0;
        static constexpr std::int32_t maxCount = -1;
    };

    template <std::int32_t N>
    struct AtLeast
    {
        static constexpr std::int32_t minCount = N;
        static constexpr std::int32_t maxCount = -1;
    };

    template <std::int32_t N>
    struct AtMost
    {
        static constexpr std::int32_t minCount = 0;
        static constexpr std::int32_t maxCount = N;
    };

    // A block value that merging replaces as a whole.
    template <typename T>
    class Atomic : public T
    {
    public:
        using T::T;
        Atomic() = default;
        Atomic(const T& other) : T(other) {}
    };

    BaseBlock();
    BaseBlock(const BaseBlock&) = default;
    BaseBlock& operator=(const BaseBlock&) = default;
    virtual ~BaseBlock();

    virtual void paramChanged(const Param& changed_param, bool user_provided);
    // Virtual, so that code in BaseBlock works on the table of the real class.
    virtual BlockDescriptor& mostDerivedBlockDescriptor() { return getBlockDescriptor(); }
    virtual const BlockDescriptor& mostDerivedBlockDescriptor() const { return getBlockDescriptor(); }

    bool submitValue(name_stack_t& name_stack, Parser& p, bool silent = false);
    // Not virtual: CustomParamValue hides it and serializeBlock() with its own, and TypedParam
    // reaches the right one by naming its value type.
    bool deserializeBlock(Parser& p, name_stack_range_t& name_stack_range, bool new_name);
    bool serializeBlock(Parser& p, name_stack_t& name_stack,
                        const predicate_rule_t rule = default_parse_rules(),
                        const BaseBlock* diff_block = nullptr) const;
    bool inspectBlock(Parser& p, name_stack_t name_stack = name_stack_t(), std::int32_t min_count = 0,
                      std::int32_t max_count = -1) const;
    bool validateBlock(bool emit_errors = true) const;

    bool isProvided() const { return mBlockProvided; }
    bool isValid() const { return validateBlock(false); }

    param_handle_t getHandleFromParam(const Param* param) const;
    Param* getParamFromHandle(param_handle_t handle)
    {
        // Handle 0 gives null, which ChoiceBlock uses for a block without a choice.
        return handle ? reinterpret_cast<Param*>(reinterpret_cast<char*>(this) + handle) : nullptr;
    }
    const Param* getParamFromHandle(param_handle_t handle) const
    {
        return handle ? reinterpret_cast<const Param*>(reinterpret_cast<const char*>(this) + handle) : nullptr;
    }

    void addSynonym(Param& param, const std::string& synonym);

    static BlockDescriptor& getBlockDescriptor();

    // Virtual so that a block merged as the value of a parameter merges the
    // way its own class does (a choice block takes one alternative).
    virtual bool mergeBlock(BlockDescriptor& block_data, const BaseBlock& other, bool overwrite);

protected:
    void init(BlockDescriptor& descriptor, BlockDescriptor& base_descriptor, std::size_t block_size);

private:
    // Caches a successful check, hence mutable; paramChanged() clears it on new input.
    mutable bool mValidated;
    // Set when a parameter is provided and not cleared when one is withdrawn.
    bool mBlockProvided;
};

// Concept of a value type whose values are blocks of their own (nested
// parameters appear under the parameter's name).
template <typename V>
concept BlockValue = requires(V& v, const V& cv, Parser& p, name_stack_t& ns, name_stack_range_t& r,
                              const predicate_rule_t rule) {
    { v.deserializeBlock(p, r, true) } -> std::same_as<bool>;
    { cv.serializeBlock(p, ns, rule, nullptr) } -> std::same_as<bool>;
};

// The stored value of a parameter: a plain value with, for types that have
// named constants, the name under which it was read.
template <typename T, bool IS_BLOCK = std::is_base_of_v<BaseBlock, T>>
class ParamValue
{
public:
    using value_t = T;

    // Value-initialised, so a number starts at 0.
    ParamValue() : mValue() {}
    ParamValue(const T& value) : mValue(value) {}

    const T& getValue() const { return mValue; }
    T& getValue() { return mValue; }
    void setValue(const T& value) { mValue = value; }

    const std::string& getValueName() const { return mValueName; }
    void setValueName(const std::string& name) { mValueName = name; }
    void clearValueName() { mValueName.clear(); }

    // A plain value is valid by definition; this lets callers treat both kinds alike.
    bool validateBlock(bool = true) const { return true; }

private:
    T mValue;
    // Kept so that writing gives back the name that was read rather than the bare value; it must
    // be cleared whenever the value changes in another way.
    std::string mValueName;
};

// A value that is itself a block.
template <typename T>
class ParamValue<T, true> : public T
{
public:
    using value_t = T;

    ParamValue() = default;
    ParamValue(const T& value) : T(value) {}

    const T& getValue() const { return *this; }
    T& getValue() { return *this; }
    void setValue(const T& value) { static_cast<T&>(*this) = value; }

    const std::string& getValueName() const { return sNoName; }
    void setValueName(const std::string&) {}
    void clearValueName() {}

    // The last argument is unused here; it matches CustomBlockParamValue, so that mergeWith() can
    // call either. mergeBlock() is virtual, so a choice block merges by its own rule.
    bool mergeValueFrom(const ParamValue& other, bool overwrite, bool)
    {
        return this->mergeBlock(this->mostDerivedBlockDescriptor(), other, overwrite);
    }

    bool serializeBlock(Parser& p, name_stack_t& name_stack, const predicate_rule_t rule,
                        const BaseBlock* diff_block) const
    {
        return T::serializeBlock(p, name_stack, rule, diff_block);
    }

private:
    inline static const std::string sNoName;
};

// Tells mergeWith() which blocks to reset before merging.
template <typename T>
struct IsAtomic : std::false_type
{
};

template <typename T>
struct IsAtomic<BaseBlock::Atomic<T>> : std::true_type
{
};

// Whether a text starts like a number: blanks, an optional "+", an optional
// "-", blanks, then a decimal digit.
bool startsWithNumber(const std::string& text);

// Reads one plain value: by one of its type's names when the type has names,
// else through the parser's reader for the type; an enumeration without a
// reader of its own is read as a signed 32-bit number. A word that is none
// of an enumeration's names is refused with a warning, since the number
// reader would take it as 0.
template <typename T, typename NAME_VALUE_LOOKUP> bool readPlainValue(Parser& parser, ParamValue<T>& target)
{
    std::string text;
    // The same value may be asked for up to three times, as text, as T and as a number, so a
    // parser's readers must not use it up.
    const bool read_text = NAME_VALUE_LOOKUP::valueNamesExist() && parser.readValue(text);
    if (read_text)
    {
        T value;
        if (NAME_VALUE_LOOKUP::getValueFromName(text, value))
        {
            target.setValue(value);
            target.setValueName(text);
            return true;
        }
    }
    if (parser.readValue(target.getValue()))
    {
        target.clearValueName();
        return true;
    }
    if constexpr (std::is_enum_v<T>)
    {
        // The type's own reader has already refused the value, so its number is not tried.
        if (parser.template canReadValue<T>())
        {
            return false;
        }
        // The text is known only for types with names. Text such as "12" that is no name goes on
        // and is read as a number, while "abc" stops here.
        if (read_text && !startsWithNumber(text))
        {
            std::string name = parser.getCurrentElementName();
            // An element name like "rect.flags." is shown as "rect.flags".
            if (!name.empty() && name.back() == '.')
            {
                name.pop_back();
            }
            parser.parserWarning("Unknown value \"" + text + "\" for parameter \"" + name + "\"");
            return false;
        }
        std::int32_t number = 0;
        if (parser.readValue(number))
        {
            target.setValue(static_cast<T>(number));
            target.clearValueName();
            return true;
        }
    }
    return false;
}

// Implementation shared by every parameter kind. HAS_MULTIPLE_VALUES selects
// a vector of values.
template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>, bool HAS_MULTIPLE_VALUES = false>
class TypedParam;

// Records a typed parameter in its block's descriptor while the block type is
// being set up; later instances add nothing.
template <typename TYPED_PARAM>
void registerTypedParam(BlockDescriptor& block_descriptor, TYPED_PARAM* param, const char* name,
                        ParamDescriptor::validation_func_t validate_func, std::int32_t min_count,
                        std::int32_t max_count)
{
    if (block_descriptor.mInitializationState != BlockDescriptor::INITIALIZING)
    {
        return;
    }
    // The functions are static members, so the table can call them without knowing T; each casts
    // the Param back to this exact TypedParam. The handle is taken from the block under
    // construction.
    auto descriptor = std::make_shared<ParamDescriptor>(
        block_descriptor.mCurrentBlockPtr->getHandleFromParam(param), &TYPED_PARAM::mergeWith,
        &TYPED_PARAM::deserializeParam, &TYPED_PARAM::serializeParam, validate_func, &TYPED_PARAM::inspectParam,
        min_count, max_count);
    // A null name counts as empty and makes the parameter unnamed.
    block_descriptor.addParam(descriptor, name ? name : "");
}

template <typename T, typename NAME_VALUE_LOOKUP>
class TypedParam<T, NAME_VALUE_LOOKUP, false> : public Param, public ParamValue<T>
{
public:
    using self_t = TypedParam;
    using param_value_t = ParamValue<T>;
    using value_t = T;
    // Asks ParamValue<T>, not T: a type that is no block becomes one for this purpose when its
    // ParamValue is specialised with block functions.
    static constexpr bool sIsBlock = BlockValue<param_value_t>;

    // The offset needs mCurrentBlockPtr, so the block's init() must have run before. The value is
    // stored without marking it provided, which makes it a default.
    TypedParam(BlockDescriptor& block_descriptor, const char* name, const T& value,
               ParamDescriptor::validation_func_t validate_func, std::int32_t min_count,
               std::int32_t max_count)
        : Param(block_descriptor.mCurrentBlockPtr), param_value_t(value)
    {
        registerTypedParam(block_descriptor, this, name, validate_func, min_count, max_count);
    }

    TypedParam(const TypedParam&) = default;
    TypedParam& operator=(const TypedParam& other)
    {
        // Takes over the value and the provided mark without telling the enclosing block, whose
        // own flags are copied when whole blocks are assigned.
        Param::operator=(other);
        param_value_t::operator=(other);
        return *this;
    }

    // Picks the parameter's mark; a block value has an isProvided() of its own, which would make
    // the name ambiguous.
    bool isProvided() const { return Param::isProvided(); }
    bool isValid() const { return param_value_t::validateBlock(false); }

    const T& operator()() const { return this->getValue(); }
    operator const T&() const { return this->getValue(); }

    void set(const T& value, bool flag_as_provided = true)
    {
        // A name left from reading would be written in place of the new value. The mark comes
        // last, so blocks that are notified already see the value. With flag_as_provided false the
        // value acts as a new default, which merging does not pass on.
        this->clearValueName();
        this->setValue(value);
        setProvided(flag_as_provided);
    }

    self_t& operator=(const T& value)
    {
        set(value);
        return *this;
    }

    // When the value is a block, this overrides its paramChanged: a member of
    // the value given in code (params.rect.left = 3, params.follows.flags = 1)
    // or read makes the whole parameter provided, so that the enclosing block
    // sees it and filling from defaults keeps it. For other values it is an
    // ordinary member that nothing calls.
    void paramChanged(const Param& changed_param, bool user_provided)
    {
        if constexpr (std::is_base_of_v<BaseBlock, param_value_t>)
        {
            param_value_t::paramChanged(changed_param, user_provided);
            if (user_provided)
            {
                // Carries the mark one level up: params.rect.left = 3 marks left, then rect, then
                // params.
                Param::setProvided();
            }
        }
        else
        {
            (void)changed_param;
            (void)user_provided;
        }
    }

    static bool deserializeParam(Param& param, Parser& parser, name_stack_range_t& name_stack_range,
                                 bool new_name)
    {
        self_t& typed_param = static_cast<self_t&>(param);
        if constexpr (sIsBlock)
        {
            // The qualified call selects the value type's own version, such as the one in
            // CustomParamValue that first tries to read the value whole.
            if (typed_param.param_value_t::deserializeBlock(parser, name_stack_range, new_name))
            {
                // Needed even though members mark themselves, because a value read whole touches
                // no member.
                typed_param.setProvided();
                return true;
            }
            return false;
        }
        else
        {
            // A plain value has no parts, so it is refused when names are left over.
            if (name_stack_range.first != name_stack_range.second ||
                !readPlainValue<T, NAME_VALUE_LOOKUP>(parser, typed_param))
            {
                return false;
            }
            typed_param.setProvided();
            return true;
        }
    }

    static bool serializeParam(const Param& param, Parser& parser, name_stack_t& name_stack,
                               const predicate_rule_t rule, const Param* diff_param)
    {
        const self_t& typed_param = static_cast<const self_t&>(param);
        const self_t* diff_typed_param = static_cast<const self_t*>(diff_param);

        predicate_value_t predicate;
        // For a block the predicate stays open, since its members are compared one by one further
        // down.
        if constexpr (!sIsBlock)
        {
            if (diff_typed_param)
            {
                predicate.set(HAS_DEFAULT_VALUE,
                              ParamCompare<T>::equals(typed_param.getValue(), diff_typed_param->getValue()));
            }
        }
        // Without a reference, a provided value gives 0x0000A0A0 and passes the default rule
        // 0x0000AAAA; an unprovided one gives 0x00005050 and fails.
        predicate.set(VALID, true);
        predicate.set(PROVIDED, typed_param.anyProvided());
        predicate.set(EMPTY, false);
        if (!rule.check(predicate))
        {
            return false;
        }

        if (!name_stack.empty())
        {
            name_stack.back().second = true;
        }

        if constexpr (sIsBlock)
        {
            const BaseBlock* diff_block = nullptr;
            if constexpr (std::is_base_of_v<BaseBlock, param_value_t>)
            {
                // The conversion leads from the parameter to its block part and leaves null as
                // null.
                diff_block = diff_typed_param;
            }
            return typed_param.param_value_t::serializeBlock(parser, name_stack, rule, diff_block);
        }
        else
        {
            return writeValueOrName(typed_param, diff_typed_param, parser, name_stack);
        }
    }

    static void inspectParam(const Param& param, Parser& parser, name_stack_t& name_stack,
                             std::int32_t min_count, std::int32_t max_count)
    {
        if constexpr (sIsBlock)
        {
            static_cast<const self_t&>(param).param_value_t::inspectBlock(parser, name_stack, min_count,
                                                                          max_count);
        }
        else
        {
            // Types with names are reported twice, as themselves and as text limited to the names,
            // since readPlainValue() accepts both.
            parser.inspectValue<T>(name_stack, min_count, max_count, nullptr);
            if (NAME_VALUE_LOOKUP::valueNamesExist())
            {
                parser.inspectValue<std::string>(name_stack, min_count, max_count,
                                                 NAME_VALUE_LOOKUP::getPossibleValues());
            }
        }
    }

    static bool mergeWith(Param& dst, const Param& src, bool overwrite)
    {
        self_t& dst_param = static_cast<self_t&>(dst);
        const self_t& src_param = static_cast<const self_t&>(src);
        if constexpr (sIsBlock)
        {
            if (!src_param.anyProvided())
            {
                return false;
            }
            if constexpr (IsAtomic<T>::value)
            {
                // The reset keeps old members from mixing with new ones: overwriting {a=1} with a
                // valid {b=2} leaves just b. When filling, a target that is provided and valid is
                // not reset.
                if ((overwrite && src_param.isValid()) ||
                    (!overwrite && !(dst_param.anyProvided() && dst_param.isValid())))
                {
                    dst_param.setValue(defaultValue<T>());
                }
            }
            if (dst_param.mergeValueFrom(src_param, overwrite, dst_param.anyProvided()))
            {
                dst_param.setProvided();
                return true;
            }
            return false;
        }
        else
        {
            // Overwriting takes a provided source value; filling takes it when the target has
            // none. An unprovided source is a default and changes nothing.
            if (src_param.anyProvided() && (overwrite || !dst_param.anyProvided()))
            {
                // The name belonged to the old value; the source's name is not taken over, so
                // writing falls back to the value or its computed name.
                dst_param.clearValueName();
                dst_param.setValue(src_param.getValue());
                dst_param.setProvided();
                return true;
            }
            return false;
        }
    }

    // Writes the remembered name, else the value, else the name computed
    // from the value; nothing when the reference holds the same.
    template <typename PV>
    static bool writeValueOrName(const PV& value, const PV* diff_value, Parser& parser, name_stack_t& name_stack)
    {
        const std::string& key = value.getValueName();
        if (!key.empty())
        {
            // With a name on record the comparison is between names, so a value read by name is
            // written if the reference was read under another or none.
            if (!diff_value || !ParamCompare<std::string>::equals(diff_value->getValueName(), key))
            {
                return parser.writeValue(key, name_stack);
            }
            return false;
        }
        if (diff_value && ParamCompare<T>::equals(value.getValue(), diff_value->getValue()))
        {
            return false;
        }
        // The computed name below is the fallback when the parser cannot write the type, for
        // example an enumeration that was set in code and so has no remembered name.
        if (parser.writeValue(value.getValue(), name_stack))
        {
            return true;
        }
        const std::string calculated_key = NAME_VALUE_LOOKUP::calcValueName(value.getValue());
        if (!calculated_key.empty())
        {
            return parser.writeValue(calculated_key, name_stack);
        }
        return false;
    }
};

template <typename T, typename NAME_VALUE_LOOKUP>
class TypedParam<T, NAME_VALUE_LOOKUP, true> : public Param
{
public:
    using self_t = TypedParam;
    using param_value_t = ParamValue<T>;
    using container_t = std::vector<param_value_t>;
    using value_t = T;
    static constexpr bool sIsBlock = BlockValue<param_value_t>;

    TypedParam(BlockDescriptor& block_descriptor, const char* name, const container_t& value,
               ParamDescriptor::validation_func_t validate_func, std::int32_t min_count,
               std::int32_t max_count)
        : Param(block_descriptor.mCurrentBlockPtr), mValues(value)
    {
        registerTypedParam(block_descriptor, this, name, validate_func, min_count, max_count);
    }

    TypedParam(const TypedParam&) = default;
    TypedParam& operator=(const TypedParam& other)
    {
        Param::operator=(other);
        mValues = other.mValues;
        return *this;
    }

    const container_t& operator()() const { return mValues; }
    const container_t& getValue() const { return mValues; }
    std::size_t size() const { return mValues.size(); }
    bool empty() const { return mValues.empty(); }
    // No bounds check: index must be below size(). Writing through the non-const form does not
    // mark the list as provided.
    const T& operator[](std::size_t index) const { return mValues[index].getValue(); }
    T& operator[](std::size_t index) { return mValues[index].getValue(); }
    typename container_t::const_iterator begin() const { return mValues.begin(); }
    typename container_t::const_iterator end() const { return mValues.end(); }

    // Appends a value and marks the parameter provided.
    T& add(const T& value = T())
    {
        // The reference returned is good until the vector grows again. Growing may move block
        // elements, which keeps their parameters intact because they store offsets, not addresses.
        mValues.emplace_back(value);
        setProvided();
        return mValues.back().getValue();
    }

    void set(const container_t& values, bool flag_as_provided = true)
    {
        mValues = values;
        setProvided(flag_as_provided);
    }

    void clear()
    {
        mValues.clear();
        setProvided(false);
    }

    // Elements that fail their own check do not count towards the limits that Multiple::validate()
    // applies; plain values all count.
    std::size_t numValidElements() const
    {
        std::size_t count = 0;
        for (const param_value_t& value : mValues)
        {
            if (value.validateBlock(false))
            {
                ++count;
            }
        }
        return count;
    }

    static bool deserializeParam(Param& param, Parser& parser, name_stack_range_t& name_stack_range,
                                 bool new_name)
    {
        self_t& typed_param = static_cast<self_t&>(param);
        name_stack_range_t range = name_stack_range;
        bool new_array_value = false;
        // Pointing at the end means that no marker was skipped.
        name_stack_t::iterator skipped = range.second;
        // serializeParam() writes each element under an empty name. Such an entry is not a name to
        // look up, so it is stepped over, but its mark still tells whether a new element starts.
        if (range.first != range.second && range.first->first.empty())
        {
            new_array_value = range.first->second;
            skipped = range.first;
            ++range.first;
        }

        if constexpr (sIsBlock)
        {
            bool appended = false;
            // A block's values arrive one by one. "item.left" with item marked new appends an
            // element; "item.top" under the same entry, now no longer new, goes into that element.
            if (new_name || new_array_value || typed_param.mValues.empty())
            {
                typed_param.mValues.emplace_back();
                appended = true;
            }
            if (typed_param.mValues.back().deserializeBlock(parser, range, new_name))
            {
                typed_param.setProvided();
                if (skipped != name_stack_range.second)
                {
                    // Clearing the marker's flag keeps the next value in this element.
                    skipped->second = false;
                }
                return true;
            }
            if (appended)
            {
                // Takes back the element that was added for this value; an older element stays.
                typed_param.mValues.pop_back();
            }
            return false;
        }
        else
        {
            if (range.first != range.second)
            {
                return false;
            }
            param_value_t element;
            if (!readPlainValue<T, NAME_VALUE_LOOKUP>(parser, element))
            {
                return false;
            }
            // A plain value is complete by itself, so each one becomes an element whatever the
            // marks say.
            typed_param.mValues.push_back(element);
            typed_param.setProvided();
            if (skipped != name_stack_range.second)
            {
                skipped->second = false;
            }
            return true;
        }
    }

    static bool serializeParam(const Param& param, Parser& parser, name_stack_t& name_stack,
                               const predicate_rule_t rule, const Param* diff_param)
    {
        const self_t& typed_param = static_cast<const self_t&>(param);
        const self_t* diff_typed_param = static_cast<const self_t*>(diff_param);

        predicate_value_t predicate;
        if (diff_typed_param)
        {
            predicate.set(HAS_DEFAULT_VALUE, typed_param.valuesEqual(*diff_typed_param));
        }
        predicate.set(VALID, true);
        predicate.set(PROVIDED, typed_param.anyProvided());
        // An empty list is refused by the default rule even if provided: without a reference its
        // bits are 0xA0A00000, outside 0x0000AAAA.
        predicate.set(EMPTY, typed_param.mValues.empty());
        if (!rule.check(predicate))
        {
            return false;
        }

        bool serialized = false;
        for (const param_value_t& value : typed_param.mValues)
        {
            // The empty name with a true mark starts a new element; deserializeParam() steps over
            // it when reading.
            name_stack.emplace_back(std::string(), true);
            if constexpr (sIsBlock)
            {
                // Elements get no reference, so a list that differs is written whole.
                serialized |= value.serializeBlock(parser, name_stack, rule, nullptr);
            }
            else
            {
                serialized |= TypedParam<T, NAME_VALUE_LOOKUP, false>::writeValueOrName(
                    value, static_cast<const param_value_t*>(nullptr), parser,
                                                                                      name_stack);
            }
            name_stack.pop_back();
        }
        return serialized;
    }

    static void inspectParam(const Param& param, Parser& parser, name_stack_t& name_stack,
                             std::int32_t min_count, std::int32_t max_count)
    {
        (void)param;
        if constexpr (sIsBlock)
        {
            // Uses a default element, so the members are listed even while the list is empty.
            defaultValue<param_value_t>().inspectBlock(parser, name_stack, min_count, max_count);
        }
        else
        {
            parser.inspectValue<T>(name_stack, min_count, max_count, nullptr);
            if (NAME_VALUE_LOOKUP::valueNamesExist())
            {
                parser.inspectValue<std::string>(name_stack, min_count, max_count,
                                                 NAME_VALUE_LOOKUP::getPossibleValues());
            }
        }
    }

    static bool mergeWith(Param& dst, const Param& src, bool overwrite)
    {
        self_t& dst_param = static_cast<self_t&>(dst);
        const self_t& src_param = static_cast<const self_t&>(src);
        // Lists are joined, not replaced. With 1, 2 here and 3 in the source, overwriting gives 1,
        // 2, 3 and filling gives 3, 1, 2, so the source's values come last or first.
        if (overwrite)
        {
            dst_param.mValues.insert(dst_param.mValues.end(), src_param.mValues.begin(), src_param.mValues.end());
        }
        else
        {
            dst_param.mValues.insert(dst_param.mValues.begin(), src_param.mValues.begin(),
                                     src_param.mValues.end());
        }
        // An empty source must not make this list provided.
        if (!src_param.mValues.empty())
        {
            dst_param.setProvided();
        }
        return true;
    }

protected:
    bool valuesEqual(const self_t& other) const
    {
        // Blocks are not compared, so a list of blocks counts as different from its reference.
        // Plain lists must agree in length and order.
        if constexpr (sIsBlock)
        {
            return false;
        }
        else
        {
            if (mValues.size() != other.mValues.size())
            {
                return false;
            }
            for (std::size_t i = 0; i < mValues.size(); ++i)
            {
                if (!ParamCompare<T>::equals(mValues[i].getValue(), other.mValues[i].getValue()))
                {
                    return false;
                }
            }
            return true;
        }
    }

    container_t mValues;
};

// Block of a class: owns the class's table and declares the parameter kinds.
template <typename DERIVED_BLOCK, typename BASE_BLOCK = BaseBlock>
class Block : public BASE_BLOCK
{
    using self_t = Block<DERIVED_BLOCK, BASE_BLOCK>;

public:
    using base_block_t = BASE_BLOCK;

    // As a base class constructor this runs before the parameter members of DERIVED_BLOCK, which
    // rely on the table it prepares. BASE_BLOCK has been built by then, so its table can be
    // inherited.
    Block() { BaseBlock::init(getBlockDescriptor(), BASE_BLOCK::getBlockDescriptor(), sizeof(DERIVED_BLOCK)); }

    static BlockDescriptor& getBlockDescriptor()
    {
        // One table per DERIVED_BLOCK, since each instantiation has its own static.
        static BlockDescriptor sBlockDescriptor;
        return sBlockDescriptor;
    }

    BlockDescriptor& mostDerivedBlockDescriptor() override { return getBlockDescriptor(); }
    const BlockDescriptor& mostDerivedBlockDescriptor() const override { return getBlockDescriptor(); }

    // The other block's values win where both have one.
    bool overwriteFrom(const self_t& other) { return BaseBlock::mergeBlock(getBlockDescriptor(), other, true); }
    // The other block's values only fill gaps.
    bool fillFrom(const self_t& other) { return BaseBlock::mergeBlock(getBlockDescriptor(), other, false); }

    template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Optional : public TypedParam<T, NAME_VALUE_LOOKUP, false>
    {
        using super_t = TypedParam<T, NAME_VALUE_LOOKUP, false>;

    public:
        // Having no validation function, it is valid whether or not it is given.
        explicit Optional(const char* name = "", const T& value = defaultValue<T>())
            : super_t(DERIVED_BLOCK::getBlockDescriptor(), name, value, nullptr, 0, 1)
        {
        }

        // Declared again because the implicit assignment of this class would hide the one taking a
        // T.
        Optional& operator=(const T& value)
        {
            super_t::set(value);
            return *this;
        }

        using super_t::operator();
    };

    template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Mandatory : public TypedParam<T, NAME_VALUE_LOOKUP, false>
    {
        using super_t = TypedParam<T, NAME_VALUE_LOOKUP, false>;

    public:
        explicit Mandatory(const char* name = "", const T& value = defaultValue<T>())
            : super_t(DERIVED_BLOCK::getBlockDescriptor(), name, value, &validate, 1, 1)
        {
        }

        Mandatory& operator=(const T& value)
        {
            super_t::set(value);
            return *this;
        }

        using super_t::operator();

        // Asks just for the mark: a default value does not satisfy it, and a block value is not
        // checked for validity itself.
        static bool validate(const Param* p) { return static_cast<const super_t*>(p)->isProvided(); }
    };

    // A name that is accepted, any number of times, and whose value is dropped.
    class Ignored : public Param
    {
    public:
        explicit Ignored(const char* name) : Param(DERIVED_BLOCK::getBlockDescriptor().mCurrentBlockPtr)
        {
            // Registers itself, as it is no TypedParam. The null functions keep it out of merging,
            // writing, inspection and validation.
            BlockDescriptor& descriptor = DERIVED_BLOCK::getBlockDescriptor();
            if (descriptor.mInitializationState == BlockDescriptor::INITIALIZING)
            {
                descriptor.addParam(std::make_shared<ParamDescriptor>(
                                        descriptor.mCurrentBlockPtr->getHandleFromParam(this), nullptr,
                                        &deserializeParam, nullptr, nullptr, nullptr, 0, -1),
                                    name);
            }
        }

        static bool deserializeParam(Param&, Parser&, name_stack_range_t& name_stack_range, bool)
        {
            // Accepts the name alone; further names below it are refused. The value is not read
            // and no provided mark is set.
            return name_stack_range.first == name_stack_range.second;
        }
    };

    template <typename T, typename RANGE = BaseBlock::AnyAmount, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Multiple : public TypedParam<T, NAME_VALUE_LOOKUP, true>
    {
        using super_t = TypedParam<T, NAME_VALUE_LOOKUP, true>;

    public:
        using container_t = typename super_t::container_t;

        explicit Multiple(const char* name = "")
            : super_t(DERIVED_BLOCK::getBlockDescriptor(), name, container_t(), &validate, RANGE::minCount,
                      RANGE::maxCount)
        {
        }

        static bool validate(const Param* p)
        {
            // AtLeast<1> fails on an empty list and AtMost<2> on three valid elements; a negative
            // maximum is tested first because it means no limit.
            const std::size_t count = static_cast<const super_t*>(p)->numValidElements();
            return count >= static_cast<std::size_t>(RANGE::minCount) &&
                   (RANGE::maxCount < 0 || count <= static_cast<std::size_t>(RANGE::maxCount));
        }
    };
};

// A block of which exactly one alternative is the current choice.
template <typename DERIVED_BLOCK, typename BASE_BLOCK = BaseBlock>
class ChoiceBlock : public BASE_BLOCK
{
    using self_t = ChoiceBlock<DERIVED_BLOCK, BASE_BLOCK>;

public:
    using base_block_t = BASE_BLOCK;

    // 0 means that there is no choice yet; the first alternative may replace it while it is
    // constructed.
    ChoiceBlock() : mCurChoice(0)
    {
        BaseBlock::init(getBlockDescriptor(), BASE_BLOCK::getBlockDescriptor(), sizeof(DERIVED_BLOCK));
    }

    static BlockDescriptor& getBlockDescriptor()
    {
        static BlockDescriptor sBlockDescriptor;
        return sBlockDescriptor;
    }

    BlockDescriptor& mostDerivedBlockDescriptor() override { return getBlockDescriptor(); }
    const BlockDescriptor& mostDerivedBlockDescriptor() const override { return getBlockDescriptor(); }

    // Unlike those of Block, these call this class's own mergeBlock(), so a choice is merged as
    // one value.
    bool overwriteFrom(const self_t& other) { return mergeBlock(getBlockDescriptor(), other, true); }
    bool fillFrom(const self_t& other) { return mergeBlock(getBlockDescriptor(), other, false); }

    param_handle_t getCurrentChoice() const { return mCurChoice; }

    // The current alternative is the block's one value, so alternatives are
    // not merged one by one: only the other block's choice is taken, when it
    // is provided and either overwriting or this block has no provided
    // choice of its own. Members of the base block merge as usual.
    bool mergeBlock(BlockDescriptor& block_data, const BaseBlock& other, bool overwrite) override
    {
        const self_t& other_choice = static_cast<const self_t&>(other);
        const Param* own_choice = BaseBlock::getParamFromHandle(mCurChoice);
        // Only filling respects the own choice, and only when it is provided.
        const bool keep_own = !overwrite && own_choice && own_choice->isProvided();
        const BlockDescriptor::param_list_t& base_params = BASE_BLOCK::getBlockDescriptor().mAllParams;
        bool some_param_changed = false;
        for (const ParamDescriptorPtr& descriptor : block_data.mAllParams)
        {
            const param_handle_t handle = descriptor->mParamHandle;
            // Parameters inherited from the base table are recognised by their handle, since the
            // two tables share offsets.
            const bool from_base = std::any_of(base_params.begin(), base_params.end(),
                                               [handle](const ParamDescriptorPtr& base)
                                               { return base->mParamHandle == handle; });
            // Say this block chose a and the other b, both provided: filling skips b, while
            // overwriting merges it, and its mark makes paramChanged() move the choice from a to
            // b.
            if (!descriptor->mMergeFunc || (!from_base && (keep_own || handle != other_choice.mCurChoice)))
            {
                continue;
            }
            Param* paramp = BaseBlock::getParamFromHandle(handle);
            const Param* other_paramp = other.getParamFromHandle(handle);
            if (paramp && other_paramp)
            {
                some_param_changed |= descriptor->mMergeFunc(*paramp, *other_paramp, overwrite);
            }
        }
        return some_param_changed;
    }

    void paramChanged(const Param& changed_param, bool user_provided) override
    {
        const param_handle_t changed = BaseBlock::getHandleFromParam(&changed_param);
        if (changed != mCurChoice)
        {
            // The former choice is notified while it is still current, so
            // that notification changes nothing.
            if (Param* previous = BaseBlock::getParamFromHandle(mCurChoice))
            {
                previous->setProvided(false);
            }
            mCurChoice = changed;
        }
        BASE_BLOCK::paramChanged(changed_param, user_provided);
    }

    template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Alternative : public TypedParam<T, NAME_VALUE_LOOKUP, false>
    {
        using super_t = TypedParam<T, NAME_VALUE_LOOKUP, false>;

    public:
        explicit Alternative(const char* name = "", const T& value = defaultValue<T>())
            : super_t(DERIVED_BLOCK::getBlockDescriptor(), name, value, nullptr, 0, 1), mOriginalValue(value)
        {
            // While the table is being filled, the first alternative declared becomes the choice,
            // without being marked provided.
            BlockDescriptor& descriptor = DERIVED_BLOCK::getBlockDescriptor();
            if (descriptor.mInitializationState == BlockDescriptor::INITIALIZING)
            {
                self_t* block = static_cast<self_t*>(descriptor.mCurrentBlockPtr);
                if (block->mCurChoice == 0)
                {
                    block->mCurChoice = block->getHandleFromParam(this);
                }
            }
        }

        Alternative& operator=(const T& value)
        {
            super_t::set(value);
            return *this;
        }

        bool isChosen() const
        {
            const self_t& block = static_cast<const self_t&>(this->enclosingBlock());
            return block.mCurChoice == block.getHandleFromParam(this);
        }

        // An alternative that is not the current choice reads as its default.
        const T& operator()() const { return isChosen() ? this->getValue() : mOriginalValue; }
        // Goes through operator()() so that the check for the choice applies to conversions as
        // well.
        operator const T&() const { return (*this)(); }

    private:
        // The stored value outlives the loss of the choice; this copy is what such an alternative
        // shows instead.
        T mOriginalValue;
    };

private:
    // A handle instead of a pointer, so a copied block refers to its own alternative.
    param_handle_t mCurChoice;
};

// A value that can be given whole or through sub-parameters of its block.
// The derived class implements updateValueFromBlock and updateBlockFromValue.
template <typename DERIVED_BLOCK, typename T, typename BASE_BLOCK = BaseBlock>
class CustomParamValue : public Block<DERIVED_BLOCK, BASE_BLOCK>
{
public:
    enum EValueAge
    {
        // The sub-parameters are newer than the value.
        VALUE_NEEDS_UPDATE = 0,
        // The value is newer than the sub-parameters.
        BLOCK_NEEDS_UPDATE = 1,
        // The value can be used as it is.
        VALUE_AUTHORITATIVE = 2
    };

    CustomParamValue(const T& value = T()) : mValue(value), mValueAge(VALUE_AUTHORITATIVE) {}

    const T& getValue() const
    {
        // The value is rebuilt on demand, so several sub-parameters can change one after another
        // first. If the block is not valid, the old value is returned and the next call tries
        // again.
        if (mValueAge == VALUE_NEEDS_UPDATE)
        {
            DERIVED_BLOCK& self = const_cast<DERIVED_BLOCK&>(static_cast<const DERIVED_BLOCK&>(*this));
            if (self.validateBlock(false))
            {
                self.updateValueFromBlock();
                mValueAge = VALUE_AUTHORITATIVE;
            }
        }
        return mValue;
    }

    void setValue(const T& value)
    {
        mValue = value;
        // The sub-parameters now hold old data; serializeBlock() refreshes them in a copy when it
        // needs them.
        mValueAge = BLOCK_NEEDS_UPDATE;
    }

    EValueAge getValueAge() const { return mValueAge; }

    void paramChanged(const Param& changed_param, bool user_provided) override
    {
        // Sub-parameters changed without the mark leave the value as it is.
        if (user_provided)
        {
            mValueAge = VALUE_NEEDS_UPDATE;
        }
        BASE_BLOCK::paramChanged(changed_param, user_provided);
    }

    bool deserializeBlock(Parser& p, name_stack_range_t& name_stack_range, bool new_name)
    {
        // A value given whole is tried first when no names are left, else the sub-parameters get
        // the names. No mark is set here; the caller, TypedParam::deserializeParam(), does that.
        if (name_stack_range.first == name_stack_range.second && p.readValue(mValue))
        {
            mValueAge = BLOCK_NEEDS_UPDATE;
            return true;
        }
        return BaseBlock::deserializeBlock(p, name_stack_range, new_name);
    }

    bool serializeBlock(Parser& p, name_stack_t& name_stack, const predicate_rule_t rule,
                        const BaseBlock* diff_block) const
    {
        const DERIVED_BLOCK& self = static_cast<const DERIVED_BLOCK&>(*this);
        if (const DERIVED_BLOCK* diff = static_cast<const DERIVED_BLOCK*>(diff_block))
        {
            // The reference may itself be out of date, and comparing needs its value, so it is
            // brought up to date in place.
            if (diff->mValueAge == VALUE_NEEDS_UPDATE && diff->validateBlock(true))
            {
                DERIVED_BLOCK& mutable_diff = const_cast<DERIVED_BLOCK&>(*diff);
                mutable_diff.updateValueFromBlock();
                mutable_diff.mValueAge = VALUE_AUTHORITATIVE;
            }
            if (ParamCompare<T>::equals(getValue(), diff->getValue()))
            {
                return false;
            }
        }
        // A type with a writer goes out whole; otherwise it is written through its sub-parameters.
        if (p.writeValue(getValue(), name_stack))
        {
            return true;
        }
        if (mValueAge != BLOCK_NEEDS_UPDATE)
        {
            return BaseBlock::serializeBlock(p, name_stack, rule, diff_block);
        }
        // The value was set whole, so the sub-parameters are stale. This method is const, so they
        // are refreshed in a copy.
        DERIVED_BLOCK copy(self);
        copy.updateBlockFromValue(false);
        copy.mValueAge = VALUE_AUTHORITATIVE;
        // Naming BaseBlock skips this class's version, whose attempt to write the value whole has
        // just failed.
        return copy.BaseBlock::serializeBlock(p, name_stack, rule, diff_block);
    }

protected:
    mutable T mValue;
    mutable EValueAge mValueAge;
};

// Base of a value specialisation for a type that is not itself a block but is
// read through sub-parameters: it has no value names, and a value given whole,
// not yet written to the sub-parameters, is merged whole.
template <typename DERIVED_BLOCK, typename T>
class CustomBlockParamValue : public CustomParamValue<DERIVED_BLOCK, T>
{
    using super_t = CustomParamValue<DERIVED_BLOCK, T>;

public:
    using super_t::super_t;

    const std::string& getValueName() const { return sNoName; }
    void setValueName(const std::string&) {}
    void clearValueName() {}

    bool mergeValueFrom(const DERIVED_BLOCK& other, bool overwrite, bool provided)
    {
        // A value set whole is complete: filling gaps must not rebuild it
        // from the other block's members.
        if (!overwrite && provided && this->getValueAge() == super_t::BLOCK_NEEDS_UPDATE)
        {
            return false;
        }
        // The source's sub-parameters are out of date, so its value is copied as a whole; a
        // provided value stays when filling.
        if (other.getValueAge() == super_t::BLOCK_NEEDS_UPDATE)
        {
            if (!overwrite && provided)
            {
                return false;
            }
            this->setValue(other.getValue());
            return true;
        }
        // The source is described by its sub-parameters, which merge one by one: with left = 1
        // here and left = 5, top = 2 there, filling keeps left at 1 and sets top to 2.
        return this->mergeBlock(DERIVED_BLOCK::getBlockDescriptor(), other, overwrite);
    }

private:
    // Static, so that getValueName() can return a reference.
    inline static const std::string sNoName;
};

}

#endif
