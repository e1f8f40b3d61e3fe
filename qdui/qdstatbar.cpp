#include "qdstatbar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr float LOG10_FACTOR = 0.4342945f;
// Digit searches never go past this many decimal places.
constexpr std::int32_t MAX_DIGITS = 6;

float log10Approx(float value)
{
    return std::log(value) * LOG10_FACTOR;
}

// Close enough when the bit patterns differ by less than 2.
bool approximatelyEqual(float a, float b)
{
    std::int32_t ia = 0;
    std::int32_t ib = 0;
    std::memcpy(&ia, &a, sizeof(ia));
    std::memcpy(&ib, &b, sizeof(ib));
    return std::llabs(static_cast<long long>(ia) - static_cast<long long>(ib)) < 2;
}

bool isIntegral(float value)
{
    // Outside the 32-bit range a truncation can never match again.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.f)
    {
        return false;
    }
    return approximatelyEqual(value, static_cast<float>(static_cast<std::int32_t>(value)));
}
} // namespace

float calc_tick_value(float min, float max)
{
    const float range = max - min;
    std::int32_t best_digits = INT_MAX;
    float best_divisor = 10.f;
    for (const float divisor : {6.f, 8.f, 10.f, 4.f, 5.f})
    {
        const float step = range / divisor;
        const float base = std::fabs(min + step);
        // Without a usable logarithm the search starts at no decimal places;
        // either way it runs a bounded number of steps.
        std::int32_t first = 0;
        if (std::isfinite(base) && base > 0.f)
        {
            const float start = 1.f - std::ceil(log10Approx(base));
            first = static_cast<std::int32_t>(std::clamp(start, -64.f, static_cast<float>(MAX_DIGITS)));
        }
        for (std::int32_t digits = first; digits < MAX_DIGITS; ++digits)
        {
            const float test = static_cast<float>(static_cast<double>(min) +
                                                  static_cast<double>(step) * std::pow(10.0, digits));
            if (isIntegral(test))
            {
                if (digits < best_digits)
                {
                    best_digits = digits;
                    best_divisor = divisor;
                }
                break;
            }
        }
    }
    return approximatelyEqual(range, 0.f) ? 0.f : range / best_divisor;
}

float calc_auto_scale_range(float& min, float& max, float)
{
    if (!std::isfinite(min) || !std::isfinite(max))
    {
        return 0.f;
    }
    min = std::min({0.f, min, max});
    max = std::max(0.f, max);

    auto exponent = [](float value) -> std::int64_t
    {
        if (approximatelyEqual(std::fabs(value), 0.f))
        {
            return static_cast<std::int64_t>(INT_MIN) + 1;
        }
        return static_cast<std::int64_t>(std::ceil(log10Approx(std::fabs(value))));
    };
    const std::int64_t digits = std::max(exponent(max), exponent(min));
    const float power = static_cast<float>(std::pow(10.0, static_cast<double>(digits - 1)));

    struct Nice
    {
        float multiplier;
        float fraction;
    };
    constexpr Nice NICE[] = {{1.f, 0.25f}, {1.5f, 0.5f}, {2.f, 1.f}, {3.f, 1.f}, {5.f, 1.f}, {10.f, 2.f}};

    float max_fraction = 0.f;
    if (max > 0.f)
    {
        for (const Nice& nice : NICE)
        {
            if (power * nice.multiplier >= max)
            {
                max = power * nice.multiplier;
                max_fraction = nice.fraction;
                break;
            }
        }
    }
    float min_fraction = 0.f;
    if (min < 0.f)
    {
        for (const Nice& nice : NICE)
        {
            if (-power * nice.multiplier <= min)
            {
                min = -power * nice.multiplier;
                min_fraction = nice.fraction;
                break;
            }
        }
    }
    return power * std::max(max_fraction, min_fraction);
}
