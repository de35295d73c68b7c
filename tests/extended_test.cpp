/*
 * Checks the portable extended arithmetic against answers worked out by hand or by a separate
 * route, so it needs no 80-bit long double. The two wide dividers come first, both fed the same
 * 128-bit dividends. After them come the conversions, the rounding step, the operators, the sticky
 * shift and the constants of the fret table. Operands are written as a sign, a power of two and a
 * 64-bit significand, and results are compared exactly, with no tolerance. The tests share
 * constant tables but no changing state, so their order does not matter.
 */
#include "src/extended.h"
#include "src/fret_distances.h"
#include "src/real_number.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ios>
#include <limits>

namespace fretcalc {
namespace {

using testing::Bits;
using testing::hexFloat;

// The integer bit of the significand. A nonzero value in these tests carries it, so with this bit
// alone the value is exactly a power of two.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// 1 * 2^power with extra bits below the integer bit.
constexpr Extended make(bool sign, int power, std::uint64_t sig)
{
    // The lowest bit of sig is worth 2^(power - 63). At power 0, 0x400 therefore adds 2^(10 - 63)
    // = 2^-53. Nothing is normalised here: the caller must pass a sig with its top bit set.
    return {sign, kExtendedBias + power, sig};
}

// The library's two dividers of a 128-bit dividend by a normalised 64-bit
// divisor, on their own and inside the extended division that uses each.
struct Divider {
    const char *name;
    // Gives the whole quotient and the remainder, unrounded, under the preconditions stated at
    // Division.
    WideQuotient (*divide)(Wide dividend, std::uint64_t divisor);
    // Gives the rounded extended result, signs and exponents included.
    Extended (*quotient)(const Extended &a, const Extended &b);
};
// The order matters: DividersGiveTheSameQuotients takes entry 0 as the long division and entry 1
// as the reciprocal. ExtendedDivisor is built from an Extended, so the second entry wraps the bare
// divisor d as a significand with the bias as exponent, a value from 1 up to 2. The lambdas
// capture nothing, which is what lets them convert to plain function pointers.
const Divider kDividers[] = {
    {"long division", [](Wide n, std::uint64_t d) { return divideWide(n, d); },
     [](const Extended &a, const Extended &b) { return a / b; }},
    {"reciprocal of the invariant divisor",
     [](Wide n, std::uint64_t d) { return ExtendedDivisor(Extended{false, kExtendedBias, d}).divide(n); },
     [](const Extended &a, const Extended &b) { return a / ExtendedDivisor(b); }},
};

// n = (hi:lo), d normalised, n.hi < d; the answer known by another route.
struct Division {
    // Its high word below the divisor keeps the quotient within 64 bits: n is then at most (d - 1)
    // * 2^64 + 2^64 - 1, which is less than d * 2^64.
    Wide dividend;
    std::uint64_t divisor;
    std::uint64_t quotient;
    std::uint64_t remainder;
};

// A failing ASSERT leaves only this helper, not the test that called it, so callers wrap the call
// in ASSERT_NO_FATAL_FAILURE to stop at the first bad division. The route and i identify the
// failing input in the message.
void expectBothDividers(const Division &c, const char *route, int i)
{
    for (const Divider &divider : kDividers) {
        const WideQuotient q = divider.divide(c.dividend, c.divisor);
        ASSERT_EQ(q.quotient, c.quotient) << divider.name << ", " << route << " " << i << ": " << c.dividend.hi << ":"
                                          << c.dividend.lo << " / " << c.divisor;
        ASSERT_EQ(q.remainder, c.remainder) << divider.name << ", " << route << " " << i << ": " << c.dividend.hi
                                            << ":" << c.dividend.lo << " / " << c.divisor;
    }
}

TEST(Wide, DividersGiveQuotientAndRemainder)
{
    const std::uint64_t all = ~std::uint64_t{0};

    // Answers from the compiler's 128-bit integers, at the edges and at random.
#if defined(__SIZEOF_INT128__)
    {
        // __extension__ keeps pedantic builds from complaining about a type outside the standard.
        __extension__ using U128 = unsigned __int128;
        testing::SplitMix64 random(42);
        // The first 64 steps pair the eight edges with one another, i % 8 choosing a and i / 8
        // choosing b; later steps are random.
        const std::uint64_t edges[] = {0, 1, 2, kTop - 1, kTop, kTop + 1, all - 1, all};
        for (int i = 0; i < 200'000; ++i) {
            const std::uint64_t a = i < 64 ? edges[i % 8] : random.next();
            const std::uint64_t b = i < 64 ? edges[i / 8] : random.next();
            const U128 product = static_cast<U128>(a) * b;
            // The product is checked before any division because the second half of this test
            // builds its dividends with multiplyWide.
            ASSERT_EQ(multiplyWide(a, b),
                      (Wide{static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)}))
                << a << " * " << b;

            // Setting the top bit normalises the divisor, and a % divisor below brings the high
            // word under it, so both preconditions of the dividers hold for any a and b.
            const std::uint64_t divisor = b | kTop;
            const Wide dividend{a % divisor, i < 64 ? edges[(i + 3) % 8] : random.next()};
            const U128 n = (static_cast<U128>(dividend.hi) << 64) | dividend.lo;
            ASSERT_NO_FATAL_FAILURE(expectBothDividers({dividend, divisor, static_cast<std::uint64_t>(n / divisor),
                                                        static_cast<std::uint64_t>(n % divisor)},
                                                       "against the compiler", i));
        }
    }
#endif

    // Dividends built as q * d + r, so that the answer is known without a
    // wider type; the edges of q and r reach the corrections of both
    // dividers (an estimate one off either way, a remainder equal to d).
    testing::SplitMix64 random(11);
    // The smallest and largest normalised divisors, the significand of the table's ratio, and last
    // that of the double 0.1, which also appears in the conversion cases below.
    const std::uint64_t divisorEdges[] = {kTop, kTop + 1, kTop + 2, all - 1, all, 0xC000'0000'0000'0000, SemitoneRatio.sig,
                                          0xCCCC'CCCC'CCCC'D000};
    const std::uint64_t quotientEdges[] = {0, 1, 2, kTop - 1, kTop, kTop + 1, all - 1, all};
    for (int i = 0; i < 300'000; ++i) {
        // Every edge of d, q and r meets every other within 768 steps.
        const std::uint64_t d = i < 100'000 ? divisorEdges[i % 8] : random.next() | kTop;
        // Eight steps with an edge quotient alternate with eight random ones, and eight steps are
        // one full round of the divisor edges. Steps 0 to 7 thus try q = 0 on all eight divisors,
        // 8 to 15 use random quotients, and 16 to 23 try q = 1.
        const std::uint64_t q = (i / 8) % 2 == 0 ? quotientEdges[(i / 16) % 8] : random.next();
        // All six are below d, as a remainder must be. As d is at least 2^63, d - 2 cannot wrap.
        const std::uint64_t rEdges[] = {0, 1, d - 1, d - 2, d >> 1, random.next() % d};
        const std::uint64_t r = rEdges[(i / 128) % 6];
        Wide dividend = multiplyWide(q, d);
        // The low word wraps exactly when the sum comes out smaller than r: all ones plus 1 gives
        // 0, and 0 < 1 carries into hi. The carry cannot overflow hi, since q * d + r is less than
        // 2^64 * d, which also keeps hi below d.
        dividend.lo += r;
        dividend.hi += dividend.lo < r ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(expectBothDividers({dividend, d, q, r}, "q * d + r", i));
    }
}

TEST(Extended, DividersGiveTheSameQuotients)
{
    // The extended division through either divider, on any significands and
    // on the ratio of the table.
    testing::SplitMix64 random(7);
    for (int i = 0; i < 100'000; ++i) {
        const Extended a = make((random.next() & 1) != 0, static_cast<int>(random.next() % 200) - 100, random.next() | kTop);
        const Extended b = make(false, static_cast<int>(random.next() % 200) - 100, random.next() | kTop);
        // Both operands are normalised and the divisor is never zero, so the quotients can be
        // compared in full: sign, exponent and significand. Agreement only shows that the dividers
        // match each other; the correct values are settled by the other tests.
        for (const Extended &divisor : {b, SemitoneRatio})
            ASSERT_EQ(kDividers[1].quotient(a, divisor), kDividers[0].quotient(a, divisor)) << i;
    }
}

TEST(Extended, DoublesConvertExactly)
{
    struct Case {
        double value;
        Extended expected;
    };
    // The 53 bits of a double sit at the top of the significand and the low 11 are zero:
    // 0x1999'9999'9999'9A shifted left by 11 is 0xCCCC'CCCC'CCCC'D000. Subnormals have no integer
    // bit of their own but gain one here, with a lower exponent, so 0x0.8p-1022 becomes exactly
    // 2^-1023.
    const Case cases[] = {
        {1.0, make(false, 0, kTop)},
        {-2.0, make(true, 1, kTop)},
        {0.0, {false, 0, 0}},
        {-0.0, {true, 0, 0}},
        {0x1.999999999999ap-4, make(false, -4, 0xCCCC'CCCC'CCCC'D000)},
        {0x1.fffffffffffffp+1023, make(false, 1023, 0xFFFF'FFFF'FFFF'F800)},
        {0x1p-1022, make(false, -1022, kTop)},
        {0x0.8p-1022, make(false, -1023, kTop)},     // subnormal
        {0x0.0000000000001p-1022, make(false, -1074, kTop)}, // smallest subnormal
        {0x0.fffffffffffffp-1022, make(false, -1023, 0xFFFF'FFFF'FFFF'F000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexFloat(c.value));
        // Going both ways matters: the way back must undo the normalisation of the subnormals and
        // keep the sign of a zero.
        EXPECT_EQ(toExtended(c.value), c.expected);
        EXPECT_EQ(Bits{toDouble(c.expected)}, Bits{c.value});
    }
    // The braces select the integer conversion. -3 is 1.5 * 2^1, hence the significand 0xC000....
    // The minimum has the magnitude 2^63, which no positive int64 can hold, and the maximum is 63
    // one bits, moved up one place to set the integer bit.
    EXPECT_EQ(toExtended(std::int64_t{0}), Extended{});
    EXPECT_EQ(toExtended(std::int64_t{-3}), make(true, 1, 0xC000'0000'0000'0000));
    EXPECT_EQ(toExtended(std::numeric_limits<std::int64_t>::min()), make(true, 63, kTop));
    EXPECT_EQ(toExtended(std::numeric_limits<std::int64_t>::max()), make(false, 62, ~std::uint64_t{0} << 1));
}

TEST(Extended, ToDoubleRoundsOnceToNearestEven)
{
    struct Case {
        const char *name;
        Extended value;
        double expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // At power 0 a double's last place is 0x800 of the significand, so 0x400 is the tie. With
    // 0x400 the last kept bit is clear and the value stays; with 0xC00 it is set and the value
    // goes up to 0x1000. Subnormals keep fewer bits, and there rounding twice would show: kTop | 1
    // at 2^-1075 cut to 53 bits first would lose its 1, then tie to 0 instead of giving 2^-1074.
    const Case cases[] = {
        {"1+2^-53 tie goes to even 1", make(false, 0, kTop | 0x400), 1.0},
        {"1+2^-53+2^-63 above the tie", make(false, 0, kTop | 0x401), 0x1.0000000000001p+0},
        {"1+3*2^-53 tie goes to even 1+2^-51", make(false, 0, kTop | 0xC00), 0x1.0000000000002p+0},
        {"1+2^-53-2^-63 below the tie", make(false, 0, kTop | 0x3FF), 1.0},
        {"all ones carries into the exponent", make(false, 0, ~std::uint64_t{0}), 2.0},
        {"negative tie", make(true, 0, kTop | 0x400), -1.0},
        {"largest double", make(false, 1023, 0xFFFF'FFFF'FFFF'FBFF), 0x1.fffffffffffffp+1023},
        {"rounds up past the largest double", make(false, 1023, 0xFFFF'FFFF'FFFF'FC00), infinity},
        {"beyond the double range", make(true, 1024, kTop), -infinity},
        {"subnormal half of 2^-1074 ties to 0", make(false, -1075, kTop), 0.0},
        {"subnormal above half of 2^-1074", make(false, -1075, kTop | 1), 0x0.0000000000001p-1022},
        {"subnormal 1.5 * 2^-1074 ties to 2", make(false, -1074, 0xC000'0000'0000'0000), 0x0.0000000000002p-1022},
        {"subnormal rounds up into the normals", make(false, -1023, ~std::uint64_t{0}), 0x1p-1022},
        {"far below the subnormals", make(false, -5000, kTop | 1), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bits{toDouble(c.value)}, Bits{c.expected});
    }
}

TEST(Extended, RoundToInt64TiesToEven)
{
    struct Case {
        Extended value;
        std::int64_t expected;
    };
    // The answer expected for values outside int64, the positive ones included, so a caller cannot
    // tell it from a true -2^63.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // At power 62 the lowest bit is worth one half: all ones is a tie that goes to the even 2^63,
    // while clearing that bit leaves exactly 2^63 - 1. 0.49999999999999994 is the double just
    // below one half, which adding 0.5 in double and truncating would turn into 1.
    const Case cases[] = {
        {toExtended(2.5), 2},
        {toExtended(3.5), 4},
        {toExtended(-2.5), -2},
        {toExtended(-0.5), 0},
        {toExtended(0.5), 0},
        {toExtended(0x1.0000000000001p-1), 1},
        {toExtended(0.49999999999999994), 0},
        {toExtended(-1.5), -2},
        {toExtended(1e-300), 0},
        {make(false, 62, ~std::uint64_t{0}), kMin},  // 2^63 - 0.5 rounds up out of range
        {make(false, 62, ~std::uint64_t{0} - 1), std::numeric_limits<std::int64_t>::max()},
        {make(true, 63, kTop), kMin},                // exactly -2^63
        {make(false, 63, kTop), kMin},               // 2^63 is out of range
        {toExtended(1e300), kMin},
    };
    for (const Case &c : cases) {
        // Only a label: 2^63 - 0.5 and 2^63 - 1 both print as 2^63 once rounded to double, while
        // the check below uses the full value.
        SCOPED_TRACE(hexFloat(toDouble(c.value)));
        EXPECT_EQ(roundToInt64(c.value), c.expected);
    }
}

TEST(Extended, RoundPackKeepsThePrecisionAsked)
{
    struct Case {
        const char *name;
        Extended value; // sign, exponent and sig as given to the funnel
        // The 64 bits below sig, so kTop here is half of sig's last place and anything nonzero
        // breaks a tie found higher up.
        std::uint64_t sigExtra;
        // How many leading bits of sig survive, from 64 down to 0.
        int precision;
        Extended expected;
    };
    // Rounding to a whole number keeps power + 1 bits: 63 at power 62, 1 at power 0 and none at
    // power -1. With none kept, the integer bit itself is the half, so 0.5 ties to zero and 0.75
    // becomes 1. When all ones round up, the significand overflows and the answer is kTop one
    // power higher.
    const Case cases[] = {
        {"64: a tie stays even", make(false, 0, kTop), kTop, 64, make(false, 0, kTop)},
        {"64: all ones and more than a half carry", make(false, 0, ~std::uint64_t{0}), kTop | 1, 64, make(false, 1, kTop)},
        {"53: a tie in sig stays even", make(false, 0, kTop | 0x400), 0, 53, make(false, 0, kTop)},
        {"53: an odd tie rounds up", make(false, 0, kTop | 0xC00), 0, 53, make(false, 0, kTop | 0x1000)},
        {"53: sigExtra lifts a tie in sig", make(false, 0, kTop | 0x400), 1, 53, make(false, 0, kTop | 0x800)},
        {"53: below the tie", make(true, 0, kTop | 0x3FF), ~std::uint64_t{0}, 53, make(true, 0, kTop)},
        {"63: the last bit is the half, even stays", make(false, 62, kTop | 1), 0, 63, make(false, 62, kTop)},
        {"63: the last bit is the half, odd rounds up", make(false, 62, kTop | 3), 0, 63, make(false, 62, kTop | 4)},
        {"1: 1.5 ties to 2", make(false, 0, 0xC000'0000'0000'0000), 0, 1, make(false, 1, kTop)},
        {"1: 1.25 to 1", make(false, 0, 0xA000'0000'0000'0000), 0, 1, make(false, 0, kTop)},
        {"0: 0.5 ties to a zero of its sign", make(true, -1, kTop), 0, 0, Extended{true, 0, 0}},
        {"0: sigExtra lifts 0.5 to 1", make(false, -1, kTop), 1, 0, make(false, 0, kTop)},
        {"0: 0.75 to 1", make(true, -1, 0xC000'0000'0000'0000), 0, 0, make(true, 0, kTop)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::roundPack(c.value.sign, c.value.exp, c.value.sig, c.sigExtra, c.precision), c.expected);
    }
}

TEST(Extended, OperationsRoundTheirExactResultOnce)
{
    struct Case {
        const char *name;
        Extended result;
        Extended expected;
    };
    const Extended one = toExtended(1.0);
    const Extended tiny64 = make(false, -64, kTop); // half a unit of 1's last place
    // From 1 upwards the last place is 2^-63, so 2^-64 is the tie; just below 1 the places are
    // half as wide and the tie is 2^-65. The inner sum 2^-64 + 2^-120 spans 57 bits and is exact,
    // so only the outer addition rounds. In the cancellation case 3 * 2^-63 is left, which
    // normalises to 1.5 * 2^-62.
    const Case cases[] = {
        {"1 + 2^-64 ties to even", one + tiny64, one},
        {"1 + 2^-64 + 2^-120 rounds up", one + (tiny64 + make(false, -120, kTop)), make(false, 0, kTop | 1)},
        {"(1 + 2^-63) + 2^-64 ties to even, up", make(false, 0, kTop | 1) + tiny64, make(false, 0, kTop | 2)},
        {"1 + 2^-200 far below", one + make(false, -200, kTop), one},
        {"1 - 2^-200 far below rounds to 1", one - make(false, -200, kTop), one},
        {"1 - 2^-65 ties to even 1", one - make(false, -65, kTop), one},
        // 2^-128 falls off the 128 bits of the aligned operand; only the bit it
        // leaves behind keeps the result from looking like the tie just above.
        {"1 - (1 + 2^-63) * 2^-65 is below the tie", one - make(false, -65, kTop | 1), make(false, -1, ~std::uint64_t{0})},
        {"-1 + (1 + 2^-63) * 2^-65 is -(1 - 2^-64), not -1", -one + make(false, -65, kTop | 1), make(true, -1, ~std::uint64_t{0})},
        {"2^40 - (1 + 2^-63) * 2^-25 is below the tie", make(false, 40, kTop) - make(false, -25, kTop | 1),
         make(false, 39, ~std::uint64_t{0})},
        {"2 - 2^-63 is exact", toExtended(2.0) - make(false, -63, kTop), make(false, 0, ~std::uint64_t{0})},
        {"2 - 2^-64 ties to even 2", toExtended(2.0) - tiny64, toExtended(2.0)},
        {"cancellation leaves few bits", make(false, 0, kTop | 3) - one, make(false, -62, 0xC000'0000'0000'0000)},
        {"x - x is +0", toExtended(-3.0) - toExtended(-3.0), Extended{}},
        {"-0 + -0 is -0", toExtended(-0.0) + toExtended(-0.0), Extended{true, 0, 0}},
        {"-0 + 0 is +0", toExtended(-0.0) + toExtended(0.0), Extended{}},
        {"1 + 1 carries", one + one, toExtended(2.0)},
        {"1 / 3 rounds up", one / toExtended(3.0), make(false, -2, 0xAAAA'AAAA'AAAA'AAAB)},
        {"1 / 7 rounds down", one / toExtended(7.0), make(false, -3, 0x9249'2492'4924'9249)},
        {"1 / 10", one / toExtended(10.0), make(false, -4, 0xCCCC'CCCC'CCCC'CCCD)},
        {"-6 / 3", toExtended(-6.0) / toExtended(3.0), make(true, 1, kTop)},
        {"0 / -3 is -0", toExtended(0.0) / toExtended(-3.0), Extended{true, 0, 0}},
        {"(1 + 2^-63)^2 drops 2^-126", make(false, 0, kTop | 1) * make(false, 0, kTop | 1), make(false, 0, kTop | 2)},
        {"(2 - 2^-63)^2 rounds into the next binade",
         make(false, 0, ~std::uint64_t{0}) * make(false, 0, ~std::uint64_t{0}), make(false, 1, ~std::uint64_t{0} - 1)},
        {"3 * -0 is -0", toExtended(3.0) * toExtended(-0.0), Extended{true, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

// Rounding needs to know only whether anything nonzero lay below the kept bits, so one sticky bit
// can stand for everything shifted out.
TEST(Extended, ShiftRightJamKeepsEveryLostBitInTheLowest)
{
    struct Case {
        const char *name;
        Wide value;
        int count;
        Wide expected;
    };
    // Counts below, at and above 64 move bits between the words differently. For 5:3 >> 2, the
    // high word gives 1 and passes its low 01 to the top of the low word as 2^62; the 3 falls off
    // and leaves the final 1. At 127 nothing of 3:0 remains in place, only the sticky bit.
    const Case cases[] = {
        {"5:0 >> 2 loses nothing", {5, 0}, 2, {1, std::uint64_t{1} << 62}},
        {"5:3 >> 2 loses the low word's bits", {5, 3}, 2, {1, (std::uint64_t{1} << 62) | 1}},
        {"top:2 >> 1 loses nothing", {kTop, 2}, 1, {kTop >> 1, 1}},
        {"0:1 >> 1 loses its only bit", {0, 1}, 1, {0, 1}},
        {"top|2:0 >> 64 loses nothing", {kTop | 2, 0}, 64, {0, kTop | 2}},
        {"top|2:1 >> 64 loses the low word", {kTop | 2, 1}, 64, {0, kTop | 3}},
        {"top:0 >> 65 loses nothing", {kTop, 0}, 65, {0, kTop >> 1}},
        {"top|1:0 >> 65 loses the high word's last bit", {kTop | 1, 0}, 65, {0, (kTop >> 1) | 1}},
        {"top:1 >> 65 loses the low word", {kTop, 1}, 65, {0, (kTop >> 1) | 1}},
        {"3:0 >> 127 loses everything", {3, 0}, 127, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Wide result = detail::shiftRightJam(c.value, c.count);
        EXPECT_EQ(result, c.expected) << std::hex << result.hi << ":" << result.lo << " vs " << c.expected.hi << ":"
                                      << c.expected.lo;
    }
}

TEST(Extended, ConstantsOfTheTable)
{
    // Formed at compile time, as the table's constants are.
    static_assert(toDouble(toExtended(1.0) / toExtended(10.0)) == 0x1.999999999999ap-4);
    // 7.5 is a tie and goes to the even 8.
    static_assert(roundToInt64(toExtended(2.5) * toExtended(3.0)) == 8);
    static_assert(toExtended(1.0) / ExtendedDivisor(toExtended(3.0)) == toExtended(1.0) / toExtended(3.0));

    // The ratio is the extended value nearest 1.05946: dividing the two whole
    // numbers rounds exactly once.
    EXPECT_EQ(toExtended(std::int64_t{105946}) / toExtended(std::int64_t{100000}), SemitoneRatio);
    // Storing the ratio as a double drops the low 11 bits of its significand, and this shows that
    // they are not all zero.
    EXPECT_NE(toExtended(toDouble(SemitoneRatio)), SemitoneRatio) << "the ratio is not a double";
    // The same value by a route that shares nothing with the arithmetic
    // under test, nor with the x87 unit (which 64-bit ARM has not): 1.05946
    // is 105946 / 100000, between 1 and 2, so the exponent is the bias and
    // the significand is 105946 * 2^63 / 100000 rounded to nearest, ties to
    // even, found a bit at a time by schoolbook division of small integers.
    constexpr std::uint64_t numerator = 105946, denominator = 100000;
    // The remainder starts as the whole numerator, so the first bit found is the integer bit:
    // 105946 >= 100000 gives 1 and leaves 2 * 5946 = 11892, which gives 0 next. It stays below
    // twice the denominator, so one bit per step is enough.
    std::uint64_t significand = 0, remainder = numerator;
    for (int bit = 0; bit < 64; ++bit) {
        const bool one = remainder >= denominator;
        significand = significand << 1 | (one ? 1 : 0);
        remainder = 2 * (one ? remainder - denominator : remainder);
    }
    ASSERT_EQ(significand >> 63, 1u) << "the quotient's integer bit";
    // remainder / denominator is now twice what lies below the last bit.
    if (remainder > denominator || (remainder == denominator && (significand & 1)))
        ++significand;
    // The fields are compared one by one, with the exponent as a literal, so this also pins the
    // value of the bias.
    EXPECT_EQ(SemitoneRatio.sign, false);
    EXPECT_EQ(SemitoneRatio.exp, 16383);
    EXPECT_EQ(SemitoneRatio.sig, significand) << std::hex << SemitoneRatio.sig << " instead of " << significand;
    // A tenth formed at extended precision and stored lands on the double nearest 0.1.
    EXPECT_EQ(Bits{toDouble(toExtended(1.0) / toExtended(10.0))}, Bits{kTenth});
    EXPECT_EQ(Bits{kTenth}, Bits{0.1});
}

} // namespace
} // namespace fretcalc
