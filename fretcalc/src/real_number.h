#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace fretcalc {

// The double nearest 0.1: 1/10 formed at extended precision and stored as a
// double lands on it too. It is slightly larger than one tenth.
inline constexpr double kTenth = 0x1.999999999999ap-4;

// Nearest multiple of kTenth: q = s / kTenth at extended precision, rounded to
// a whole number with ties to even, times kTenth at extended precision, stored
// as a double. Zero comes out as +0, never -0.
// 0.75 -> 0.7 and 36.75 -> 36.7: divided by a kTenth slightly above a tenth,
// their quotients fall just below 7.5 and 367.5. The double nearest 36.45
// lies slightly above it and gives 36.5.
double roundToTenth(double s);

// x in the general format with 15 significant digits, as the grid shows it.
//  - The decimal digits of |x| are rounded to 18 significant digits, then to
//    15 with a 16th digit of 5 or more rounding up; trailing zeros go.
//  - With |x| = 0.d1d2... * 10^E, -3 <= E <= 15 is written plainly
//    (324, 36.4, 0.00015), anything else as d1.d2...E<E-1> (1.5E-5, 1E20).
//  - No thousands separator; zero is "0"; "-" before a negative value;
//    infinities and NaN are "INF", "-INF" and "NAN".
// decimalSeparator is inserted as given (one character, in UTF-8).
void appendRealNumber(std::string &out, double x, std::string_view decimalSeparator);

namespace detail {

inline constexpr int kPrecision = 15;

// A magnitude as 0.d1d2... * 10^exponent: the first count characters of
// text are its significant digits, without trailing zeros.
struct DecimalDigits {
    std::array<char, kPrecision> text;
    int count;
    int exponent;
};

// The writer's digits of a finite magnitude > 0: its correctly rounded 18
// significant digits, rounded to 15 by the 16th.
DecimalDigits decimalDigits(double magnitude);

// The same digits the short way, read off the whole number n when the
// magnitude lies within two units in the last place of n / 10 (n below
// 10^15), as every distance of the table does; nullopt for any other value.
std::optional<DecimalDigits> wholeTenthsDigits(double magnitude);

} // namespace detail

} // namespace fretcalc
