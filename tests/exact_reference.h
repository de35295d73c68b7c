#pragma once

// The fret table once more, on any machine with 128-bit integers: each
// operation's exact result as a whole number times a power of two, rounded to
// 64 significant bits and then to 53, as the x87 unit computes and stores it.
// It shares no code with the portable arithmetic and is slow; the golden-hash
// test uses it to name the first scale length and fret that differ where
// there is no x87 unit to ask.

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fretcalc::testing {

#if defined(__SIZEOF_INT128__)

inline constexpr bool kHasExactReference = true;

namespace exact {

__extension__ using U128 = unsigned __int128;

// (-1)^negative * magnitude * 2^exp. below: the true magnitude lies above
// this one by less than 2^exp (bits lost past the end of a quotient).
struct Value {
    bool negative = false;
    U128 magnitude = 0;
    int exp = 0;
    bool below = false;
};

inline int bitLength(U128 v)
{
    const auto hi = static_cast<std::uint64_t>(v >> 64), lo = static_cast<std::uint64_t>(v);
    return hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(lo);
}

// To nearest with ties to even, keeping at most `bits` significant bits.
inline Value roundTo(Value x, int bits)
{
    const int length = bitLength(x.magnitude);
    if (length <= bits) {
        assert(!x.below); // every inexact value carries more bits than it keeps
        return x;
    }
    const int drop = length - bits;
    U128 kept = x.magnitude >> drop;
    const U128 rest = x.magnitude - (kept << drop);
    const U128 half = U128{1} << (drop - 1);
    if (rest > half || (rest == half && (x.below || (kept & 1) != 0)))
        ++kept; // 2^bits after a carry is still exact: no renormalising needed
    return {x.negative, kept, x.exp + drop, false};
}

inline Value fromDouble(double d)
{
    if (d == 0)
        return {std::signbit(d), 0, 0, false};
    int e = 0;
    const double fraction = std::frexp(std::fabs(d), &e); // [0.5, 1)
    return {d < 0, static_cast<U128>(static_cast<std::uint64_t>(std::ldexp(fraction, 53))), e - 53, false};
}

// The extended result stored to a double. The table never comes near the
// subnormals or overflow, where ldexp would round a second time.
inline double stored(Value x)
{
    const Value d = roundTo(roundTo(x, 64), 53);
    const double magnitude = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(d.magnitude)), d.exp);
    return d.negative ? -magnitude : magnitude;
}

// a / d for magnitudes below 2^64: both normalised to their top bits, then two
// steps of 128-bit division give a quotient of at least 126 bits.
inline Value quotient(Value a, Value d)
{
    assert(d.magnitude != 0 && (d.magnitude >> 64) == 0 && (a.magnitude >> 64) == 0);
    if (a.magnitude == 0)
        return {a.negative != d.negative, 0, 0, false};
    const int aShift = 127 - bitLength(a.magnitude), dShift = 64 - bitLength(d.magnitude);
    const U128 n = a.magnitude << aShift, divisor = d.magnitude << dShift;
    const U128 first = n / divisor, rest = (n % divisor) << 63;
    const U128 q = (first << 63) | (rest / divisor);
    return {a.negative != d.negative, q, a.exp - aShift - d.exp + dShift - 63, rest % divisor != 0};
}

// a + b for two doubles, exactly.
inline Value sum(Value a, Value b)
{
    assert((a.magnitude >> 53) == 0 && (b.magnitude >> 53) == 0);
    if (a.magnitude == 0 && b.magnitude == 0)
        return {a.negative && b.negative, 0, 0, false};
    if (a.magnitude == 0)
        return b;
    if (b.magnitude == 0)
        return a;
    // More than 74 places apart, the smaller (below 2^-21 of the larger's
    // last place) lies within half a unit of any 64-bit result: the larger
    // is the rounded sum.
    if (a.exp - b.exp > 74)
        return a;
    if (b.exp - a.exp > 74)
        return b;
    const int e = a.exp < b.exp ? a.exp : b.exp;
    const U128 x = a.magnitude << (a.exp - e), y = b.magnitude << (b.exp - e);
    if (a.negative == b.negative)
        return {a.negative, x + y, e, false};
    if (x == y)
        return {false, 0, 0, false};
    return x > y ? Value{a.negative, x - y, e, false} : Value{b.negative, y - x, e, false};
}

inline Value negated(Value v)
{
    v.negative = !v.negative;
    return v;
}

// Nearest whole number, ties to even, of a value that fits an int64.
inline std::int64_t roundToWhole(Value x)
{
    assert(!x.below && bitLength(x.magnitude) <= 65);
    U128 whole = 0;
    if (x.exp >= 0) {
        assert(bitLength(x.magnitude) + x.exp < 63);
        whole = x.magnitude << x.exp;
    } else if (-x.exp < 67) {
        // Twice the value, truncated: its last bit is the half, and what the
        // shift drops says whether there is more than a half.
        const U128 scaled = x.magnitude << 1;
        const U128 doubled = scaled >> -x.exp;
        const bool more = (doubled << -x.exp) != scaled;
        whole = doubled >> 1;
        if ((doubled & 1) != 0 && (more || (whole & 1) != 0))
            ++whole;
    }
    assert(whole < (U128{1} << 63));
    const auto magnitude = static_cast<std::int64_t>(whole);
    return x.negative ? -magnitude : magnitude;
}

} // namespace exact

// R[1..fretCount] for a scale length, from the rules alone: the ratio is the
// extended value nearest 1.05946 (0x879C62A1B5C7CD8A * 2^-63), the tenth the
// double nearest 0.1.
inline std::vector<double> exactDistances(std::int32_t scaleLength, std::int32_t fretCount)
{
    using namespace exact;
    const Value ratio{false, 0x879C'62A1'B5C7'CD8Au, -63, false};
    const Value tenth = fromDouble(0x1.999999999999ap-4);
    const auto divide = [&](double x) { return stored(quotient(fromDouble(x), ratio)); };
    const auto subtract = [](double a, double b) { return stored(sum(fromDouble(a), negated(fromDouble(b)))); };
    const auto add = [](double a, double b) { return stored(sum(fromDouble(a), fromDouble(b))); };
    const auto roundToTenth = [&](double s) {
        const std::int64_t n = roundToWhole(roundTo(quotient(fromDouble(s), tenth), 64));
        if (n == 0)
            return 0.0;
        const Value product{n < 0, static_cast<U128>(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n)) *
                                       tenth.magnitude,
                            tenth.exp, false};
        return stored(product);
    };

    std::vector<double> distances;
    const double length = scaleLength;
    double remaining = divide(length);
    double spacing = subtract(length, remaining);
    double s = 0;
    for (std::int32_t i = 1; i <= fretCount; ++i) {
        const double next = divide(remaining);
        const double nextSpacing = subtract(remaining, next);
        s = add(spacing, s);
        distances.push_back(roundToTenth(s));
        remaining = next;
        spacing = nextSpacing;
    }
    return distances;
}

#else

inline constexpr bool kHasExactReference = false;

inline std::vector<double> exactDistances(std::int32_t, std::int32_t)
{
    return {};
}

#endif

} // namespace fretcalc::testing
