#include "real_number.h"

#include "extended.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace fretcalc {
namespace {

constexpr Extended kTenthExtended = toExtended(kTenth);
constexpr ExtendedDivisor kTenthDivisor{kTenthExtended};

using detail::DecimalDigits;
using detail::kPrecision;

constexpr int kFirstDigits = 18;

// Digits and exponent from to_chars' scientific form "d.ddde+XX".
int readScientific(const char *first, const char *last, std::array<char, kFirstDigits> &digits)
{
    std::size_t count = 0;
    const char *p = first;
    for (; p != last && *p != 'e'; ++p) {
        if (*p != '.' && count < digits.size())
            digits[count++] = *p;
    }
    assert(count == digits.size() && p != last);
    ++p; // past 'e'
    if (*p == '+')
        ++p;
    int exponent10 = 0;
    std::from_chars(p, last, exponent10);
    return exponent10;
}

void dropTrailingZeros(DecimalDigits &digits)
{
    while (digits.count > 1 && digits.text[static_cast<std::size_t>(digits.count - 1)] == '0')
        --digits.count;
}

// n when |x| lies within two units in the last place of n / 10, for n from
// 1 to 10^15 - 1. That holds for every distance of the fret table: the
// product of n and kTenth (a little above a tenth) often lands one unit above
// the double nearest n / 10.
//
// Then the digits are those of n / 10: two units in the last place are below
// 4.45 * 10^-16 of 10^E and the rounding to 18 digits adds 5 * 10^-19 of it,
// while half a unit of the 15th digit is 5 * 10^-16 of it, so the 15 digits
// come out as those of n / 10. For the same reason no other n can qualify,
// and the nearest n is the one to check.
std::optional<std::uint64_t> wholeTenths(double magnitude)
{
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto expField = static_cast<int>(bits >> 52);
    // 2^-4 <= magnitude < 2^50 leaves a shift of 3 to 56 below.
    if (expField < 1023 - 4 || expField >= 1023 + 50)
        return std::nullopt;
    // magnitude = sig * 2^-shift, so 10 * magnitude = scaled * 2^-shift.
    const std::uint64_t sig = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - expField;
    const std::uint64_t scaled = sig * 10; // below 2^57
    const std::uint64_t n = (scaled + (std::uint64_t{1} << (shift - 1))) >> shift;
    // |10x - n| <= 10 * 2 * 2^-shift, in units of 2^-shift; n << shift stays
    // within half a unit of scaled and cannot wrap.
    const std::uint64_t back = n << shift;
    const std::uint64_t distance = back > scaled ? back - scaled : scaled - back;
    if (n == 0 || n >= 1'000'000'000'000'000 || distance > 20)
        return std::nullopt;
    return n;
}

// The short way of detail::wholeTenthsDigits, where the writer's call can be
// inlined: that is a twentieth of the table's time.
std::optional<DecimalDigits> digitsOfWholeTenths(double magnitude)
{
    const auto n = wholeTenths(magnitude);
    if (!n)
        return std::nullopt;
    DecimalDigits digits{};
    char buffer[20];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *n).ptr;
    digits.count = static_cast<int>(end - buffer);
    digits.exponent = digits.count - 1; // n / 10
    std::copy(buffer, end, digits.text.begin());
    dropTrailingZeros(digits);
    return digits;
}

} // namespace

namespace detail {

DecimalDigits decimalDigits(double magnitude)
{
    assert(magnitude > 0 && std::isfinite(magnitude));
    DecimalDigits digits{};
    char buffer[32];
    std::array<char, kFirstDigits> all{};
    // 18 significant digits, correctly rounded, then 15 by their 16th digit.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, kFirstDigits - 1);
    assert(result.ec == std::errc{});
    digits.exponent = readScientific(buffer, result.ptr, all) + 1;
    std::copy_n(all.begin(), kPrecision, digits.text.begin());
    if (all[kPrecision] >= '5') {
        int i = kPrecision - 1;
        while (i >= 0 && digits.text[static_cast<std::size_t>(i)] == '9')
            digits.text[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++digits.text[static_cast<std::size_t>(i)];
        } else {
            // 999...9 carried into a new leading digit.
            digits.text[0] = '1';
            ++digits.exponent;
        }
    }
    digits.count = kPrecision;
    dropTrailingZeros(digits);
    return digits;
}

std::optional<DecimalDigits> wholeTenthsDigits(double magnitude)
{
    return digitsOfWholeTenths(magnitude);
}

} // namespace detail

double roundToTenth(double s)
{
    const std::int64_t n = roundToInt64(toExtended(s) / kTenthDivisor);
    return toDouble(toExtended(n) * kTenthExtended);
}

void appendRealNumber(std::string &out, double x, std::string_view decimalSeparator)
{
    if (x == 0) {
        out += '0';
        return;
    }
    if (!std::isfinite(x)) {
        out += std::isnan(x) ? "NAN" : x < 0 ? "-INF" : "INF";
        return;
    }
    // The table's distances take the short way; it gives the same digits.
    const double magnitude = std::fabs(x);
    const std::optional<DecimalDigits> tenths = digitsOfWholeTenths(magnitude);
    const DecimalDigits d = tenths ? *tenths : detail::decimalDigits(magnitude);
    const std::string_view digits(d.text.data(), static_cast<std::size_t>(d.count));
    if (x < 0)
        out += '-';

    if (d.exponent >= -3 && d.exponent <= kPrecision) {
        if (d.exponent <= 0) {
            out += '0';
            out += decimalSeparator;
            out.append(static_cast<std::size_t>(-d.exponent), '0');
            out += digits;
        } else if (d.count <= d.exponent) {
            out += digits;
            out.append(static_cast<std::size_t>(d.exponent - d.count), '0');
        } else {
            out += digits.substr(0, static_cast<std::size_t>(d.exponent));
            out += decimalSeparator;
            out += digits.substr(static_cast<std::size_t>(d.exponent));
        }
        return;
    }

    out += digits[0];
    if (d.count > 1) {
        out += decimalSeparator;
        out += digits.substr(1);
    }
    out += 'E';
    const int power = d.exponent - 1;
    if (power < 0)
        out += '-';
    char buffer[8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::abs(power));
    out.append(buffer, result.ptr);
}

} // namespace fretcalc
