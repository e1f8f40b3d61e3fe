/*
 * Supplies the functions that the grammar's actions call: symbol lookup, the NaN test, and the
 * maths behind the calls and the % and ^ operators. Sine, cosine and tangent take degrees, and the
 * one-argument inverses return degrees. The functions do not check their arguments; a call such as
 * SQRT(-1) returns NaN, which the grammar's factor rule turns into a domain error through
 * checkNaN.
 */
#include "qdcalcparser.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// The same single-precision values as the evaluator's DEG_TO_RAD and
// RAD_TO_DEG constants.
constexpr float DEG_TO_RAD = 0.0174532924f;
constexpr float RAD_TO_DEG = 57.2957802f;

// A rounded value through a 32-bit signed integer. Values beyond the integer
// range saturate to its ends instead of overflowing the conversion; NaN stays
// NaN so that the caller's domain check rejects it.
float roundedToInt(float rounded)
{
    if (std::isnan(rounded))
    {
        return rounded;
    }
    // This bound is 2^31, exact as a float. The largest 32-bit integer is not, and rounds up to
    // the same 2147483648 when converted back.
    if (rounded >= 2147483648.0f)
    {
        return static_cast<float>(std::numeric_limits<std::int32_t>::max());
    }
    // Strict, because -2^31 itself still fits the integer.
    if (rounded < -2147483648.0f)
    {
        return static_cast<float>(std::numeric_limits<std::int32_t>::min());
    }
    return static_cast<float>(static_cast<std::int32_t>(rounded));
}
} // namespace

float QDCalcParser::lookup(const iterator_t& start, const iterator_t& end) const
{
    const std::string name(start, end);
    if (!mConstants)
    {
        boost::spirit::classic::throw_(end, std::string("Missing constants table"));
    }
    // Constants are searched first, so a variable named PI would be hidden.
    auto constant = mConstants->find(name);
    if (constant != mConstants->end())
    {
        return constant->second;
    }
    if (mVariables)
    {
        auto variable = mVariables->find(name);
        if (variable != mVariables->end())
        {
            return variable->second;
        }
    }
    // throw_ does not return; the value after it just completes the function.
    boost::spirit::classic::throw_(end, std::string("Unknown symbol ") + name);
    return 0.0f;
}

bool QDCalcParser::checkNaN(const float& value) const
{
    // Infinity passes, so LOG(0) is accepted while LOG(-1) is a domain error.
    return !std::isnan(value);
}

float QDCalcParser::_sin(const float& a) const
{
    return std::sin(a * DEG_TO_RAD);
}

float QDCalcParser::_cos(const float& a) const
{
    return std::cos(a * DEG_TO_RAD);
}

float QDCalcParser::_tan(const float& a) const
{
    return std::tan(a * DEG_TO_RAD);
}

float QDCalcParser::_asin(const float& a) const
{
    return std::asin(a) * RAD_TO_DEG;
}

float QDCalcParser::_acos(const float& a) const
{
    return std::acos(a) * RAD_TO_DEG;
}

float QDCalcParser::_atan(const float& a) const
{
    return std::atan(a) * RAD_TO_DEG;
}

float QDCalcParser::_sqrt(const float& a) const
{
    return std::sqrt(a);
}

float QDCalcParser::_log(const float& a) const
{
    return std::log(a);
}

float QDCalcParser::_exp(const float& a) const
{
    return std::exp(a);
}

float QDCalcParser::_fabs(const float& a) const
{
    return std::fabs(a);
}

float QDCalcParser::_floor(const float& a) const
{
    // Rounds towards minus infinity: -2.5 becomes -3.
    return roundedToInt(std::floor(a));
}

float QDCalcParser::_ceil(const float& a) const
{
    return roundedToInt(std::ceil(a));
}

float QDCalcParser::_atan2(const float& a, const float& b) const
{
    return std::atan2(a, b);
}

float QDCalcParser::_min(const float& a, const float& b) const
{
    // An equal or NaN operand selects b, so MIN(0/0, 1) is 1 while MIN(1, 0/0) is NaN.
    return a < b ? a : b;
}

float QDCalcParser::_max(const float& a, const float& b) const
{
    return a > b ? a : b;
}

float QDCalcParser::_fmod(const float& a, const float& b) const
{
    // The result takes the sign of a: -7 % 3 gives -1.
    return std::fmod(a, b);
}

float QDCalcParser::_pow(const float& a, const float& b) const
{
    return std::pow(a, b);
}
