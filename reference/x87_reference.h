#pragma once

// The fret table in the machine's own 80-bit long double, where it is the x87
// format: the reference the portable arithmetic is compared and timed against.

#include "src/extended.h"
#include "src/fret_distances.h"
#include "src/real_number.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace fretcalc::testing {

inline constexpr bool kHasX87LongDouble =
    std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384;

// Little-endian x87 layout: the significand, then sign and exponent.
inline long double toLongDouble(const Extended &value)
{
    long double result = 0;
    const auto signExp = static_cast<std::uint16_t>((value.sign ? 0x8000 : 0) | value.exp);
    std::memcpy(&result, &value.sig, 8);
    std::memcpy(reinterpret_cast<char *>(&result) + 8, &signExp, 2);
    return result;
}

inline Extended fromLongDouble(long double value)
{
    Extended result;
    std::uint16_t signExp = 0;
    std::memcpy(&result.sig, &value, 8);
    std::memcpy(&signExp, reinterpret_cast<const char *>(&value) + 8, 2);
    result.sign = (signExp & 0x8000) != 0;
    result.exp = signExp & 0x7FFF;
    if (result.sig == 0)
        result.exp = 0;
    return result;
}

// The table exactly as the x87 unit computes it, each stored value a double.
inline std::vector<double> hardwareDistances(std::int32_t scaleLength, std::int32_t fretCount)
{
    const long double ratio = toLongDouble(SemitoneRatio);
    const long double tenth = kTenth;
    std::vector<double> distances;
    distances.reserve(static_cast<std::size_t>(fretCount > 0 ? fretCount : 0));
    const double length = scaleLength;
    double remaining = static_cast<double>(length / ratio);
    double spacing = static_cast<double>(length - static_cast<long double>(remaining));
    double sum = 0;
    for (std::int32_t i = 1; i <= fretCount; ++i) {
        const double nextRemaining = static_cast<double>(remaining / ratio);
        const double nextSpacing = static_cast<double>(static_cast<long double>(remaining) - nextRemaining);
        sum = static_cast<double>(static_cast<long double>(spacing) + sum);
        const long long n = std::llrintl(sum / tenth);
        distances.push_back(static_cast<double>(static_cast<long double>(n) * tenth));
        remaining = nextRemaining;
        spacing = nextSpacing;
    }
    return distances;
}

} // namespace fretcalc::testing
