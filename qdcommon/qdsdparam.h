#ifndef QD_QDSDPARAM_H
#define QD_QDSDPARAM_H

#include <functional>
#include <string>

#include "qderror.h"
#include "qdinitparam.h"
#include "qdsd.h"
#include "qdstring.h"

namespace QDParamSDParserUtilities
{
using read_sd_cb_t = std::function<void(const QDSD&, QDInitParam::Parser::name_stack_t&)>;

// Calls back once per leaf of the value with the names that lead to it:
// map keys, and an empty name for each array element.
void readSDValues(read_sd_cb_t cb, const QDSD& sd, QDInitParam::Parser::name_stack_t& stack);
// The node of root addressed by the names, created as needed. An empty name
// addresses a new array element when its entry is new, else the last one.
QDSD& getSDWriteNode(QDSD& root, QDInitParam::Parser::name_stack_range_t& name_stack_range);
}

// Reads parameter blocks from structured values and writes them back.
class QDParamSDParser : public QDInitParam::Parser
{
    QD_LOG_CLASS(QDParamSDParser);

public:
    QDParamSDParser();

    void readSD(const QDSD& sd, QDInitParam::BaseBlock& block, bool silent = false);

    template <typename BLOCK>
    void writeSD(QDSD& sd, const BLOCK& block,
                 const QDInitParam::predicate_rule_t rules = QDInitParam::default_parse_rules(),
                 const QDInitParam::BaseBlock* diff_block = nullptr)
    {
        if (!diff_block && rules.isAllOrNone(QDInitParam::HAS_DEFAULT_VALUE))
        {
            diff_block = &QDInitParam::defaultValue<BLOCK>();
        }
        writeSDImpl(sd, block, rules, diff_block);
    }

    void writeSDImpl(QDSD& sd, const QDInitParam::BaseBlock& block, const QDInitParam::predicate_rule_t rules,
                     const QDInitParam::BaseBlock* diff_block);

    std::string getCurrentElementName() override;

private:
    void submit(QDInitParam::BaseBlock& block, const QDSD& sd, name_stack_t& name_stack);

    template <typename T>
    static bool writeTypedValue(Parser& parser, const void* val_ptr, name_stack_t& name_stack);
    static bool writeU32Param(Parser& parser, const void* val_ptr, name_stack_t& name_stack);
    static bool writeF32Param(Parser& parser, const void* val_ptr, name_stack_t& name_stack);
    static bool writeFlag(Parser& parser, const void* val_ptr, name_stack_t& name_stack);

    static bool readFlag(Parser& parser, void* val_ptr);
    static bool readS32(Parser& parser, void* val_ptr);
    static bool readU32(Parser& parser, void* val_ptr);
    static bool readF32(Parser& parser, void* val_ptr);
    static bool readF64(Parser& parser, void* val_ptr);
    static bool readBool(Parser& parser, void* val_ptr);
    static bool readString(Parser& parser, void* val_ptr);
    static bool readUUID(Parser& parser, void* val_ptr);
    static bool readDate(Parser& parser, void* val_ptr);
    static bool readURI(Parser& parser, void* val_ptr);
    static bool readSDValue(Parser& parser, void* val_ptr);

    QDSD* writeNode(name_stack_t& name_stack);

    name_stack_t mNameStack;
    const QDSD* mCurReadSD;
    QDSD* mWriteRootSD;
};

// A block constructible from, and convertible to, a structured value.
template <typename T>
class QDSDParamAdapter : public T
{
public:
    QDSDParamAdapter() = default;

    QDSDParamAdapter(const QDSD& sd)
    {
        QDParamSDParser parser;
        parser.readSD(sd, *this, true);
    }

    QDSDParamAdapter(const T& val) : T(val) {}

    operator QDSD() const
    {
        QDParamSDParser parser;
        QDSD sd;
        parser.writeSD(sd, static_cast<const T&>(*this));
        return sd;
    }
};

namespace QDInitParam
{
// A whole structured value carried as one parameter. Readers that yield
// only strings build a nested value from nested names.
template <>
class ParamValue<QDSD, false>
{
public:
    using value_t = QDSD;

    ParamValue() = default;
    ParamValue(const QDSD& value) : mValue(value) {}

    const QDSD& getValue() const { return mValue; }
    QDSD& getValue() { return mValue; }
    void setValue(const QDSD& value) { mValue = value; }

    const std::string& getValueName() const { return QDStringUtilBase<char>::null; }
    void setValueName(const std::string&) {}
    void clearValueName() {}

    bool deserializeBlock(Parser& p, name_stack_range_t& name_stack_range, bool new_name);
    bool serializeBlock(Parser& p, name_stack_t& name_stack, const predicate_rule_t rule,
                        const BaseBlock* diff_block) const;
    bool inspectBlock(Parser&, name_stack_t = name_stack_t(), std::int32_t = 0, std::int32_t = -1) const
    {
        return true;
    }
    bool validateBlock(bool = true) const { return true; }
    bool mergeValueFrom(const ParamValue& other, bool overwrite, bool dst_provided)
    {
        if (overwrite || !dst_provided)
        {
            mValue = other.mValue;
            return true;
        }
        return false;
    }

    static bool serializeElement(Parser& p, const QDSD& sd, name_stack_t& name_stack);

private:
    QDSD mValue;
};
}

#endif
