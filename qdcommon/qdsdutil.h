#ifndef QD_QDSDUTIL_H
#define QD_QDSDUTIL_H

#include <cstdint>
#include <string>
#include <type_traits>

#include "qddate.h"
#include "qdsd.h"
#include "qduri.h"
#include "qduuid.h"

// Numbers and addresses packed into Binary values. The readers give 0 when
// the value holds too few bytes.
QDSD qd_sd_from_U32(std::uint32_t value);
std::uint32_t qd_U32_from_sd(const QDSD& sd);
QDSD qd_sd_from_U64(std::uint64_t value);
std::uint64_t qd_U64_from_sd(const QDSD& sd);
// The address's bytes as they lie in memory: no byte-order change.
QDSD qd_sd_from_ipaddr(std::uint32_t value);
std::uint32_t qd_ipaddr_from_sd(const QDSD& sd);

// Compact and pretty XML text for logs, in static buffers that the next call
// overwrites (10239 and 102399 characters at most).
const char* qd_print_sd(const QDSD& sd);
const char* qd_pretty_print_sd(const QDSD& sd);
std::string qd_stream_notation_sd(const QDSD& sd);

// The empty text when data has the shape of the prototype, otherwise a
// message naming the first mismatch under the path label pfx.
std::string qdsd_matches(const QDSD& prototype, const QDSD& data, const std::string& pfx = std::string());

// Deep equality without conversions between types; reals are compared to the
// given number of fraction bits (0 to 30), exactly when bits is negative.
bool qdsd_equals(const QDSD& lhs, const QDSD& rhs, int bits = -1);

namespace qdsd
{
// Follows the path (a key, an index or an array of them) into blob, creating
// missing members and elements. A path holding any other step type changes
// nothing, logs a warning and yields a scratch undefined value.
QDSD& drill_ref(QDSD& blob, const QDSD& path);
// The same walk read-only: a copy of what is reached, undefined when any step
// finds nothing.
QDSD drill(const QDSD& blob, const QDSD& path);
} // namespace qdsd

// Deep copy sharing nothing with the original, so that the copy can be handed
// to another thread. Map keys are kept when the filter admits them: a filter
// that is not a map admits every key; a map admits a key whose entry (or,
// failing that, whose "*" entry) is true. The filter applies at every level.
QDSD qdsd_clone(QDSD value, QDSD filter = QDSD());
// One-level copy with the same filter on the top-level keys only.
QDSD qdsd_shallow(QDSD value, QDSD filter = QDSD());

// Holds a function argument of type T converted from a QDSD, so that a QDSD
// can be passed where T is expected.
template <typename T>
class QDSDParam
{
public:
    typedef std::remove_cv_t<std::remove_reference_t<T>> value_type;

    QDSDParam(const QDSD& value) : mValue(convert(value)) {}

    operator T() const { return mValue; }

private:
    static value_type convert(const QDSD& value)
    {
        if constexpr (std::is_same_v<value_type, QDSD>)
        {
            return value;
        }
        else if constexpr (std::is_same_v<value_type, std::string>)
        {
            return value.asString();
        }
        else if constexpr (std::is_same_v<value_type, QDUUID>)
        {
            return value.asUUID();
        }
        else if constexpr (std::is_same_v<value_type, QDDate>)
        {
            return value.asDate();
        }
        else if constexpr (std::is_same_v<value_type, QDURI>)
        {
            return value.asURI();
        }
        else if constexpr (std::is_same_v<value_type, QDSD::Binary>)
        {
            return value.asBinary();
        }
        else if constexpr (std::is_same_v<value_type, bool>)
        {
            return value.asBoolean();
        }
        else if constexpr (std::is_integral_v<value_type> || std::is_enum_v<value_type>)
        {
            return static_cast<value_type>(value.asInteger());
        }
        else if constexpr (std::is_floating_point_v<value_type>)
        {
            return static_cast<value_type>(value.asReal());
        }
        else
        {
            static_assert(std::is_constructible_v<value_type, const QDSD&>,
                          "QDSDParam has no conversion to this type");
            return value_type(value);
        }
    }

    value_type mValue;
};

#endif
