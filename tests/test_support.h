#pragma once

#include "fretcalc/fret_table.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace fretcalc::testing {

// Doubles are compared bit for bit and shown as hex floats, so that a failure
// names the exact value and not a rounded decimal.
struct Bits {
    double value;

    friend bool operator==(Bits a, Bits b)
    {
        return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
    }
};

inline std::string hexFloat(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

inline void PrintTo(Bits bits, std::ostream *os)
{
    *os << hexFloat(bits.value);
}

// The message for a fret count outside kMinFretCount..kMaxFretCount, without
// the full stop that the error box adds.
inline std::string fretCountMessage()
{
    return "Количество ладов должно быть от " + std::to_string(kMinFretCount) + " до " + std::to_string(kMaxFretCount);
}

// A small, fast, seeded generator (splitmix64), the same on every platform,
// so that a failing random case can be reproduced from its index.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E37'79B9'7F4A'7C15u);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9u;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBu;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

} // namespace fretcalc::testing
