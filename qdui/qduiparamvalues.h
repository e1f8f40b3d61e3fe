#ifndef QD_QDUIPARAMVALUES_H
#define QD_QDUIPARAMVALUES_H

#include <cstdint>

#include "qdcoord.h"
#include "qdfontgl.h"
#include "qdinitparam.h"
#include "qdrect.h"
#include "qduicolor.h"

namespace QDInitParam
{
// An integer rectangle given in XUI by any consistent choice of its edges and
// its size ("left", "top", "right", "bottom", "width", "height").
template <>
class ParamValue<QDRectBase<int>, false>
    : public CustomParamValue<ParamValue<QDRectBase<int>, false>, QDRectBase<int>>
{
    using super_t = CustomParamValue<ParamValue<QDRectBase<int>, false>, QDRectBase<int>>;

public:
    using value_t = QDRectBase<int>;

    Optional<std::int32_t> left{"left", 0};
    Optional<std::int32_t> top{"top", 0};
    Optional<std::int32_t> right{"right", 0};
    Optional<std::int32_t> bottom{"bottom", 0};
    Optional<std::int32_t> width{"width", 0};
    Optional<std::int32_t> height{"height", 0};

    ParamValue(const QDRectBase<int>& value = QDRectBase<int>()) : super_t(value)
    {
        updateBlockFromValue(false);
    }
    ParamValue(const ParamValue&) = default;
    ParamValue& operator=(const ParamValue&) = default;

    void updateValueFromBlock();
    void updateBlockFromValue(bool make_block_authoritative);

    const std::string& getValueName() const { return sNoName; }
    void setValueName(const std::string&) {}
    void clearValueName() {}

    // A value given whole has not reached the sub-parameters yet: it is taken whole.
    bool mergeValueFrom(const ParamValue& other, bool overwrite, bool provided)
    {
        // A value set whole is complete: filling gaps must not rebuild it
        // from the other block's members.
        if (!overwrite && provided && getValueAge() == BLOCK_NEEDS_UPDATE)
        {
            return false;
        }
        if (other.getValueAge() == BLOCK_NEEDS_UPDATE)
        {
            if (!overwrite && provided)
            {
                return false;
            }
            setValue(other.getValue());
            return true;
        }
        return mergeBlock(getBlockDescriptor(), other, overwrite);
    }

private:
    inline static const std::string sNoName;
};

// A font given by a registered name, or by name, size and style words; the
// font is owned by the font registry, never by the parameter.
template <>
class ParamValue<const QDFontGL*, false>
    : public CustomParamValue<ParamValue<const QDFontGL*, false>, const QDFontGL*>
{
    using super_t = CustomParamValue<ParamValue<const QDFontGL*, false>, const QDFontGL*>;

public:
    using value_t = const QDFontGL*;

    Optional<std::string> name{"name", std::string()};
    Optional<std::string> size{"size", std::string()};
    Optional<std::string> style{"style", std::string()};

    ParamValue(const QDFontGL* value = nullptr)
        : super_t(value ? value : QDFontGL::getFontDefault())
    {
        addSynonym(name, "");
        updateBlockFromValue(false);
    }
    ParamValue(const ParamValue&) = default;
    ParamValue& operator=(const ParamValue&) = default;

    void updateValueFromBlock();
    void updateBlockFromValue(bool make_block_authoritative);

    const std::string& getValueName() const { return sNoName; }
    void setValueName(const std::string&) {}
    void clearValueName() {}

    bool mergeValueFrom(const ParamValue& other, bool overwrite, bool provided)
    {
        // A value set whole is complete: filling gaps must not rebuild it
        // from the other block's members.
        if (!overwrite && provided && getValueAge() == BLOCK_NEEDS_UPDATE)
        {
            return false;
        }
        if (other.getValueAge() == BLOCK_NEEDS_UPDATE)
        {
            if (!overwrite && provided)
            {
                return false;
            }
            setValue(other.getValue());
            return true;
        }
        return mergeBlock(getBlockDescriptor(), other, overwrite);
    }

private:
    inline static const std::string sNoName;
};

// Distinct font objects with equal descriptors are the same font.
template <>
struct ParamCompare<const QDFontGL*>
{
    static bool equals(const QDFontGL* a, const QDFontGL* b);
};

// A point in GL coordinates given as "x" and "y".
template <>
class ParamValue<QDCoordGL, false> : public CustomParamValue<ParamValue<QDCoordGL, false>, QDCoordGL>
{
    using super_t = CustomParamValue<ParamValue<QDCoordGL, false>, QDCoordGL>;

public:
    using value_t = QDCoordGL;

    Optional<std::int32_t> x{"x", 0};
    Optional<std::int32_t> y{"y", 0};

    ParamValue(const QDCoordGL& value = QDCoordGL()) : super_t(value) { updateBlockFromValue(false); }
    ParamValue(const ParamValue&) = default;
    ParamValue& operator=(const ParamValue&) = default;

    void updateValueFromBlock();
    void updateBlockFromValue(bool make_block_authoritative);

    const std::string& getValueName() const { return sNoName; }
    void setValueName(const std::string&) {}
    void clearValueName() {}

    bool mergeValueFrom(const ParamValue& other, bool overwrite, bool provided)
    {
        // A value set whole is complete: filling gaps must not rebuild it
        // from the other block's members.
        if (!overwrite && provided && getValueAge() == BLOCK_NEEDS_UPDATE)
        {
            return false;
        }
        if (other.getValueAge() == BLOCK_NEEDS_UPDATE)
        {
            if (!overwrite && provided)
            {
                return false;
            }
            setValue(other.getValue());
            return true;
        }
        return mergeBlock(getBlockDescriptor(), other, overwrite);
    }

private:
    inline static const std::string sNoName;
};

template <>
struct TypeValues<QDFontGL::HAlign> : public TypeValuesHelper<QDFontGL::HAlign>
{
    static void declareValues();
};

template <>
struct TypeValues<QDFontGL::VAlign> : public TypeValuesHelper<QDFontGL::VAlign>
{
    static void declareValues();
};

template <>
struct TypeValues<QDFontGL::ShadowType> : public TypeValuesHelper<QDFontGL::ShadowType>
{
    static void declareValues();
};
} // namespace QDInitParam

using QDRectParamValue = QDInitParam::ParamValue<QDRectBase<int>, false>;
using QDFontParamValue = QDInitParam::ParamValue<const QDFontGL*, false>;
using QDCoordGLParamValue = QDInitParam::ParamValue<QDCoordGL, false>;

#endif
