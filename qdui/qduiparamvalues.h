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
    : public CustomBlockParamValue<ParamValue<QDRectBase<int>, false>, QDRectBase<int>>
{
    using super_t = CustomBlockParamValue<ParamValue<QDRectBase<int>, false>, QDRectBase<int>>;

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
};

// A font given by a registered name, or by name, size and style words; the
// font is owned by the font registry, never by the parameter.
template <>
class ParamValue<const QDFontGL*, false>
    : public CustomBlockParamValue<ParamValue<const QDFontGL*, false>, const QDFontGL*>
{
    using super_t = CustomBlockParamValue<ParamValue<const QDFontGL*, false>, const QDFontGL*>;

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
};

// Distinct font objects with equal descriptors are the same font.
template <>
struct ParamCompare<const QDFontGL*>
{
    static bool equals(const QDFontGL* a, const QDFontGL* b);
};

// A point in GL coordinates given as "x" and "y".
template <>
class ParamValue<QDCoordGL, false> : public CustomBlockParamValue<ParamValue<QDCoordGL, false>, QDCoordGL>
{
    using super_t = CustomBlockParamValue<ParamValue<QDCoordGL, false>, QDCoordGL>;

public:
    using value_t = QDCoordGL;

    Optional<std::int32_t> x{"x", 0};
    Optional<std::int32_t> y{"y", 0};

    ParamValue(const QDCoordGL& value = QDCoordGL()) : super_t(value) { updateBlockFromValue(false); }
    ParamValue(const ParamValue&) = default;
    ParamValue& operator=(const ParamValue&) = default;

    void updateValueFromBlock();
    void updateBlockFromValue(bool make_block_authoritative);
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
