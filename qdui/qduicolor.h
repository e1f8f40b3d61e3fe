#ifndef QD_QDUICOLOR_H
#define QD_QDUICOLOR_H

#include <string>

#include "qdcolor4.h"
#include "qdinitparam.h"

// A colour that is either fixed or follows another colour (normally an entry
// of the colour table), so that a change of the entry shows at the next draw.
class QDUIColor
{
public:
    QDUIColor() = default;
    QDUIColor(const QDColor4& color) : mValue(color) {}
    explicit QDUIColor(const QDUIColor* target) : mTarget(target) {}

    void set(const QDColor4& color)
    {
        mTarget = nullptr;
        mValue = color;
    }

    const QDColor4& get() const
    {
        const QDUIColor* color = this;
        while (color->mTarget)
        {
            color = color->mTarget;
        }
        return color->mValue;
    }

    operator const QDColor4&() const { return get(); }
    const QDColor4& operator()() const { return get(); }

    bool isReference() const { return mTarget != nullptr; }

    bool operator==(const QDUIColor& other) const
    {
        if (mTarget || other.mTarget)
        {
            return mTarget == other.mTarget;
        }
        for (int i = 0; i < 4; ++i)
        {
            if (!(mValue.mV[i] == other.mValue.mV[i]))
            {
                return false;
            }
        }
        return true;
    }

private:
    const QDUIColor* mTarget = nullptr;
    QDColor4 mValue;
};

namespace QDInitParam
{
// A colour given as numbers, as "red", "green", "blue", "alpha", or as the
// name of a colour of the colour table (the parameter's own value).
template <>
class ParamValue<QDUIColor, false> : public CustomBlockParamValue<ParamValue<QDUIColor, false>, QDUIColor>
{
    using super_t = CustomBlockParamValue<ParamValue<QDUIColor, false>, QDUIColor>;

public:
    using value_t = QDUIColor;

    Optional<float> red{"red", 0.f};
    Optional<float> green{"green", 0.f};
    Optional<float> blue{"blue", 0.f};
    Optional<float> alpha{"alpha", 0.f};
    Optional<std::string> control{""};

    ParamValue(const QDUIColor& value = QDUIColor()) : super_t(value) { updateBlockFromValue(false); }
    ParamValue(const ParamValue&) = default;
    ParamValue& operator=(const ParamValue&) = default;

    void updateValueFromBlock();
    void updateBlockFromValue(bool make_block_authoritative);
};
} // namespace QDInitParam

#endif
