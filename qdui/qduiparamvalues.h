#ifndef QD_QDUIPARAMVALUES_H
#define QD_QDUIPARAMVALUES_H

#include <cstdint>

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
} // namespace QDInitParam

using QDRectParamValue = QDInitParam::ParamValue<QDRectBase<int>, false>;

#endif
