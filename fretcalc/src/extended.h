#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>

// Arithmetic of the 80-bit extended format in portable integer code, for the
// few operations the fret table needs. The definitions are inline and
// constexpr: the table runs them in a tight loop, and constants such as a
// divisor's reciprocal are then formed at compile time.

namespace fretcalc {

// A value of the 80-bit extended format: sign, exponent biased by 16383, and a
// 64-bit significand whose top bit is the explicit integer bit. The value is
// (-1)^sign * sig * 2^(exp - 16383 - 63). Zero has sig == 0 and exp == 0.
//
// The exponent is held in 32 bits, so no operation here overflows or underflows
// the extended range; for operands that come from doubles (and results of a few
// operations on them) that is exactly what the 15-bit format does as well.
//
// Every operation rounds its exact result once to a 64-bit significand, to
// nearest with ties to even, as the x87 unit does with precision control set to
// extended. Operands must be finite; a divisor must not be zero.
struct Extended {
    bool sign = false;
    std::int32_t exp = 0;
    std::uint64_t sig = 0;

    friend constexpr bool operator==(const Extended &, const Extended &) = default;
};

inline constexpr std::int32_t kExtendedBias = 16383;

// The high and low 64 bits of a 128-bit unsigned number.
struct Wide {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;

    friend constexpr bool operator==(const Wide &, const Wide &) = default;
};

struct WideQuotient {
    std::uint64_t quotient;
    std::uint64_t remainder;
};

// Exact 64 x 64 -> 128-bit product.
constexpr Wide multiplyWide(std::uint64_t a, std::uint64_t b);

// (hi:lo) / divisor with its remainder. The divisor must have its top bit set
// and hi must be below it, so that the quotient fits 64 bits.
constexpr WideQuotient divideWide(Wide dividend, std::uint64_t divisor);

// Exact: every finite double, subnormals included, is an extended value.
constexpr Extended toExtended(double value);

// Exact: a 64-bit significand holds every int64.
constexpr Extended toExtended(std::int64_t value);

// Rounded to a double (53-bit significand, subnormals, infinity on overflow),
// to nearest with ties to even, in one step from the extended value.
// 1 + 2^-53 (a tie) -> 1; 1 + 2^-53 + 2^-63 -> 1 + 2^-52.
constexpr double toDouble(const Extended &value);

// Nearest whole number, ties to even: 2.5 -> 2, 3.5 -> 4, -0.5 -> 0.
// Outside the int64 range the result is INT64_MIN, as the x87 store gives it.
constexpr std::int64_t roundToInt64(const Extended &value);

constexpr Extended operator-(const Extended &value);
constexpr Extended operator+(const Extended &a, const Extended &b);
constexpr Extended operator-(const Extended &a, const Extended &b);
constexpr Extended operator*(const Extended &a, const Extended &b);
constexpr Extended operator/(const Extended &a, const Extended &b);

// A divisor that is used again and again, with the reciprocal of its
// significand worked out once (Möller and Granlund, "Improved division by
// invariant integers", 2011). Dividing by it gives exactly what operator/
// gives, with two multiplications in place of a long division.
class ExtendedDivisor {
public:
    constexpr explicit ExtendedDivisor(const Extended &value);

    constexpr const Extended &value() const { return value_; }
    // (hi:lo) / the significand, under the same conditions as divideWide.
    constexpr WideQuotient divide(Wide dividend) const;

private:
    Extended value_;
    std::uint64_t reciprocal_; // floor((2^128 - 1) / sig) - 2^64
};

constexpr Extended operator/(const Extended &a, const ExtendedDivisor &b);

namespace detail {

inline constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kLow32 = 0xFFFF'FFFFu;

// Shifts (hi:lo) right by count (1 to 127), jamming lost bits into the lowest.
constexpr Wide shiftRightJam(Wide value, int count)
{
    assert(count > 0 && count < 128);
    if (count < 64) {
        const bool lost = (value.lo << (64 - count)) != 0;
        return {value.hi >> count, (value.hi << (64 - count)) | (value.lo >> count) | (lost ? 1u : 0u)};
    }
    const bool lost = value.lo != 0 || (count > 64 && (value.hi << (128 - count)) != 0);
    return {0, (count == 64 ? value.hi : value.hi >> (count - 64)) | (lost ? 1u : 0u)};
}

// The one tie rule: kept is the significand cut at its last place, dropped
// the bits below that place as a fraction of it (top bit: one half).
constexpr bool roundsUp(std::uint64_t kept, std::uint64_t dropped)
{
    return dropped > kTopBit || (dropped == kTopBit && (kept & 1));
}

// Significant bits kept: all 64 in the extended format, 53 in a double.
inline constexpr int kExtendedPrecision = 64;
inline constexpr int kDoublePrecision = 53;

// The one rounding step of every operation and conversion, as SoftFloat's
// roundPackToExtF80 with its rounding precision. The exact value is
// (sig + sigExtra * 2^-64) * 2^(exp - 16383 - 63): sig has its top bit set,
// sigExtra holds the bits below it, any lower nonzero bits jammed into its
// least significant bit. It is rounded to nearest, ties to even, keeping
// precision significant bits: kExtendedPrecision after an operation,
// kDoublePrecision for a double, fewer where the last place lies higher
// (a double's subnormals, whole numbers), 0 where it lies just above sig.
//   53: 1 + 2^-53, a tie, -> 1; 1 + 2^-53 + 2^-63 -> 1 + 2^-52.
//    0: 0.5 (last place 1), a tie, -> +0; 0.75 -> 1.
// The result is an extended value whose significand has its low
// 64 - precision bits clear, or a zero of the given sign.
constexpr Extended roundPack(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sigExtra, int precision)
{
    assert(sig & kTopBit);
    assert(precision >= 0 && precision <= kExtendedPrecision);
    // The last place kept becomes bit 0 of hi, and the dropped bits fill lo.
    Wide bits{sig, sigExtra};
    if (precision < kExtendedPrecision)
        bits = shiftRightJam(bits, kExtendedPrecision - precision);
    std::uint64_t kept = bits.hi;
    if (roundsUp(kept, bits.lo)) {
        ++kept;
        // Carried out of the significand: 1.11...1 became 10.00...0.
        if (precision == kExtendedPrecision ? kept == 0 : (kept >> precision) != 0)
            return {sign, exp + 1, kTopBit};
    }
    if (kept == 0)
        return {sign, 0, 0}; // only at precision 0
    // At precision 0, kept was 0 or carried, both answered above; the shift
    // below would otherwise be by 64, which C++ leaves undefined.
    assert(precision > 0);
    return {sign, exp, precision == kExtendedPrecision ? kept : kept << (kExtendedPrecision - precision)};
}

// Where the exact quotient lies between q and q + 1, as the bits below q:
// the remainder against half the divisor (r > d - r, so that 2r cannot wrap).
constexpr std::uint64_t quotientExtra(std::uint64_t remainder, std::uint64_t divisor)
{
    if (remainder == 0)
        return 0;
    const std::uint64_t rest = divisor - remainder;
    return remainder > rest ? kTopBit | 1 : remainder == rest ? kTopBit : 1;
}

// The sign, exponent and dividend of a / b, scaled so that the quotient of
// the significands has exactly 64 bits; then divide(dividend) finishes it.
template <typename Divide>
constexpr Extended divideWith(const Extended &a, const Extended &b, Divide divide)
{
    assert(b.sig != 0);
    const bool sign = a.sign != b.sign;
    if (a.sig == 0)
        return {sign, 0, 0};
    std::int32_t exp = a.exp - b.exp + kExtendedBias;
    Wide dividend;
    if (a.sig < b.sig) {
        dividend = {a.sig, 0};
        --exp;
    } else {
        dividend = {a.sig >> 1, a.sig << 63};
    }
    const WideQuotient q = divide(dividend);
    return roundPack(sign, exp, q.quotient, quotientExtra(q.remainder, b.sig), kExtendedPrecision);
}

} // namespace detail

constexpr Wide multiplyWide(std::uint64_t a, std::uint64_t b)
{
    using detail::kLow32;
    const std::uint64_t aLo = a & kLow32, aHi = a >> 32;
    const std::uint64_t bLo = b & kLow32, bHi = b >> 32;
    const std::uint64_t lolo = aLo * bLo;
    const std::uint64_t hilo = aHi * bLo;
    const std::uint64_t lohi = aLo * bHi;
    const std::uint64_t hihi = aHi * bHi;
    // Three values below 2^32 each: the sum cannot overflow.
    const std::uint64_t middle = (lolo >> 32) + (hilo & kLow32) + (lohi & kLow32);
    return {hihi + (hilo >> 32) + (lohi >> 32) + (middle >> 32), (middle << 32) | (lolo & kLow32)};
}

constexpr WideQuotient divideWide(Wide dividend, std::uint64_t divisor)
{
    // Two steps of long division in base 2^32 (Knuth's algorithm D, as in
    // Hacker's Delight's divlu); the divisor is already normalised.
    assert(divisor & detail::kTopBit);
    assert(dividend.hi < divisor);
    constexpr std::uint64_t base = std::uint64_t{1} << 32;
    const std::uint64_t dHi = divisor >> 32, dLo = divisor & detail::kLow32;
    const std::uint64_t nHi = dividend.lo >> 32, nLo = dividend.lo & detail::kLow32;

    std::uint64_t qHi = dividend.hi / dHi;
    std::uint64_t rHat = dividend.hi - qHi * dHi;
    while (qHi >= base || qHi * dLo > ((rHat << 32) | nHi)) {
        --qHi;
        rHat += dHi;
        if (rHat >= base)
            break;
    }
    const std::uint64_t partial = (dividend.hi << 32) + nHi - qHi * divisor;

    std::uint64_t qLo = partial / dHi;
    rHat = partial - qLo * dHi;
    while (qLo >= base || qLo * dLo > ((rHat << 32) | nLo)) {
        --qLo;
        rHat += dHi;
        if (rHat >= base)
            break;
    }
    return {(qHi << 32) + qLo, (partial << 32) + nLo - qLo * divisor};
}

constexpr Extended toExtended(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool sign = (bits >> 63) != 0;
    const auto expField = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    assert(expField != 0x7FF);
    if (expField == 0) {
        if (fraction == 0)
            return {sign, 0, 0};
        // Subnormal: fraction * 2^-1074, normalised so that its top bit is set.
        const int shift = std::countl_zero(fraction);
        return {sign, -1011 - shift + kExtendedBias, fraction << shift};
    }
    return {sign, expField - 1023 + kExtendedBias, ((std::uint64_t{1} << 52) | fraction) << 11};
}

constexpr Extended toExtended(std::int64_t value)
{
    if (value == 0)
        return {};
    const bool sign = value < 0;
    // Negated in unsigned arithmetic, so that INT64_MIN has a magnitude too.
    const std::uint64_t magnitude = sign ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const int shift = std::countl_zero(magnitude);
    return {sign, 63 - shift + kExtendedBias, magnitude << shift};
}

constexpr double toDouble(const Extended &value)
{
    const std::uint64_t signBit = value.sign ? detail::kTopBit : 0;
    const std::int32_t exp = value.exp - kExtendedBias;
    // Less than half of 2^-1074, the smallest subnormal: zero whatever the bits.
    if (value.sig == 0 || exp < -1075)
        return std::bit_cast<double>(signBit);

    // A normal double keeps 53 bits; a subnormal fewer, since its last place
    // is 2^-1074 whatever the exponent: 2^-1075 * 1.5 keeps none and rounds
    // up to 2^-1074.
    const Extended rounded = exp >= -1022
                                 ? detail::roundPack(value.sign, value.exp, value.sig, 0, detail::kDoublePrecision)
                                 : detail::roundPack(value.sign, value.exp, value.sig, 0, exp + 1075);
    const std::int32_t roundedExp = rounded.exp - kExtendedBias;
    if (rounded.sig == 0)
        return std::bit_cast<double>(signBit);
    if (roundedExp > 1023)
        return value.sign ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (roundedExp < -1022) {
        // In units of 2^-1074; a subnormal that rounded up to 2^-1022 is normal.
        return std::bit_cast<double>(signBit | (rounded.sig >> (-1011 - roundedExp)));
    }
    const auto expField = static_cast<std::uint64_t>(roundedExp + 1023);
    return std::bit_cast<double>(signBit | (expField << 52) | ((rounded.sig >> 11) & ((std::uint64_t{1} << 52) - 1)));
}

constexpr std::int64_t roundToInt64(const Extended &value)
{
    constexpr std::int64_t kIndefinite = std::numeric_limits<std::int64_t>::min();
    const std::int32_t exp = value.exp - kExtendedBias;
    if (value.sig == 0 || exp < -1)
        return 0; // below one half
    if (exp >= 63)
        return kIndefinite; // -2^63 itself lands here too, and that is its value

    // A whole number's last place is 2^0: exp + 1 bits, none below one.
    const Extended rounded = detail::roundPack(value.sign, value.exp, value.sig, 0, exp + 1);
    const std::int32_t roundedExp = rounded.exp - kExtendedBias;
    if (rounded.sig == 0)
        return 0;
    if (roundedExp >= 63)
        return kIndefinite; // rounded up to 2^63
    const std::uint64_t whole = rounded.sig >> (63 - roundedExp);
    return value.sign ? static_cast<std::int64_t>(0 - whole) : static_cast<std::int64_t>(whole);
}

constexpr Extended operator-(const Extended &value)
{
    return {!value.sign, value.exp, value.sig};
}

constexpr Extended operator+(const Extended &a, const Extended &b)
{
    if (a.sig == 0 && b.sig == 0)
        return {a.sign && b.sign, 0, 0}; // -0 only from -0 + -0
    if (a.sig == 0)
        return b;
    if (b.sig == 0)
        return a;

    // Work on |big| >= |small|; the result takes the sign of big.
    const bool aIsBigger = a.exp > b.exp || (a.exp == b.exp && a.sig >= b.sig);
    const Extended &big = aIsBigger ? a : b;
    const Extended &small = aIsBigger ? b : a;
    const std::int32_t diff = big.exp - small.exp;

    // The small significand aligned to the big one's exponent, in 128 bits.
    // Jamming is exact enough: for a difference of two or more places the
    // result moves by at most one bit, far above the jammed one.
    Wide aligned{small.sig, 0};
    if (diff >= 128)
        aligned = {0, 1};
    else if (diff > 0)
        aligned = detail::shiftRightJam(aligned, diff);

    std::int32_t exp = big.exp;
    if (big.sign == small.sign) {
        Wide sum{big.sig + aligned.hi, aligned.lo};
        if (sum.hi < big.sig) {
            // Carry out of the top bit.
            sum = detail::shiftRightJam(sum, 1);
            sum.hi |= detail::kTopBit;
            ++exp;
        }
        return detail::roundPack(big.sign, exp, sum.hi, sum.lo, detail::kExtendedPrecision);
    }

    Wide difference{big.sig - aligned.hi - (aligned.lo != 0 ? 1u : 0u), 0 - aligned.lo};
    if (difference.hi == 0 && difference.lo == 0)
        return {}; // x - x is +0 when rounding to nearest
    if (difference.hi == 0) {
        difference = {difference.lo, 0};
        exp -= 64;
    }
    if (const int shift = std::countl_zero(difference.hi); shift > 0) {
        difference = {(difference.hi << shift) | (difference.lo >> (64 - shift)), difference.lo << shift};
        exp -= shift;
    }
    return detail::roundPack(big.sign, exp, difference.hi, difference.lo, detail::kExtendedPrecision);
}

constexpr Extended operator-(const Extended &a, const Extended &b)
{
    return a + -b;
}

constexpr Extended operator*(const Extended &a, const Extended &b)
{
    const bool sign = a.sign != b.sign;
    if (a.sig == 0 || b.sig == 0)
        return {sign, 0, 0};
    // Both significands lie in [2^63, 2^64), so the product lies in [2^126, 2^128).
    Wide product = multiplyWide(a.sig, b.sig);
    std::int32_t exp = a.exp + b.exp - kExtendedBias + 1;
    if (!(product.hi & detail::kTopBit)) {
        product = {(product.hi << 1) | (product.lo >> 63), product.lo << 1};
        --exp;
    }
    return detail::roundPack(sign, exp, product.hi, product.lo, detail::kExtendedPrecision);
}

constexpr Extended operator/(const Extended &a, const Extended &b)
{
    return detail::divideWith(a, b, [&b](Wide dividend) { return divideWide(dividend, b.sig); });
}

constexpr ExtendedDivisor::ExtendedDivisor(const Extended &value)
    // (2^128 - 1) - 2^64 * sig is (~sig : ~0), and its quotient fits 64 bits.
    : value_(value), reciprocal_(divideWide({~value.sig, ~std::uint64_t{0}}, value.sig).quotient)
{
    assert(value.sig & detail::kTopBit);
}

constexpr WideQuotient ExtendedDivisor::divide(Wide dividend) const
{
    // Algorithm 4 of the paper: one estimate from the reciprocal, at most two
    // corrections, which need no division.
    const std::uint64_t d = value_.sig;
    assert(dividend.hi < d);
    Wide q = multiplyWide(reciprocal_, dividend.hi);
    const std::uint64_t lo = q.lo + dividend.lo;
    q.hi += dividend.hi + 1 + (lo < q.lo ? 1u : 0u);
    q.lo = lo;
    std::uint64_t r = dividend.lo - q.hi * d;
    if (r > q.lo) {
        --q.hi;
        r += d;
    }
    if (r >= d) {
        ++q.hi;
        r -= d;
    }
    return {q.hi, r};
}

constexpr Extended operator/(const Extended &a, const ExtendedDivisor &b)
{
    return detail::divideWith(a, b.value(), [&b](Wide dividend) { return b.divide(dividend); });
}

} // namespace fretcalc
