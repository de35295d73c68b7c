#include "fretcalc/fret_table.h"
#include "src/fret_distances.h"
#include "src/real_number.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace fretcalc {
namespace {

using testing::Bits;
using testing::hexFloat;

std::string written(double x, std::string_view decimalSeparator = ".")
{
    std::string text;
    appendRealNumber(text, x, decimalSeparator);
    return text;
}

TEST(RoundToTenth, DividesByTheDoubleNearestATenth)
{
    // Expected values from the x87 unit: round(s / kTenth) * kTenth.
    struct Case {
        double s;
        double expected;
    };
    const Case cases[] = {
        {0.75, 0x1.6666666666667p-1},           // 7.4999... -> 7: 0.7, one unit above the double nearest 0.7
        {36.75, 0x1.259999999999ap+5},          // 367.4999... -> 367: 36.7
        {0x1.239999999999ap+5, 0x1.24p+5},      // the double nearest 36.45, just above it: 36.5
        {-0.75, -0x1.6666666666667p-1},         // symmetric
        {0x1.3333333333333p-3, kTenth},         // 0.15, just below: 0.1
        {0.25, 0x1.999999999999ap-3},           // 2.4999... -> 2
        {0x1.999999999999ap-5, 0.0},            // the double nearest 0.05 -> 0
        {-0.04, 0.0},                           // +0, not -0
        {1e-300, 0.0},
        {-0.0, 0.0},
        {324.0, 324.0},
        {0x1.2333333333333p+5, 0x1.2333333333333p+5},   // 36.4 stays
        {0x1.cbc250e333333p+26, 0x1.cbc250ep+26},       // 120523075.55 -> 120523075.5
        {2147483647.0, 2147483647.0},
        {1e15, 1e15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexFloat(c.s));
        EXPECT_EQ(Bits{roundToTenth(c.s)}, Bits{c.expected});
    }
}

TEST(RealNumber, GeneralFormatWithFifteenDigits)
{
    struct Case {
        double x;
        std::string_view text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {36.4, "36.4"},
        {-36.4, "-36.4"},
        {324.0, "324"},
        {0.1, "0.1"},
        {0x1.9c66666666667p+6, "103.1"},     // 103.10000000000001: 18 digits, then 15
        {0x1.6666666666667p-1, "0.7"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0x1.3ffffffffffffp+3, "10"},        // 9.999999999999998: rounding carries
        {0x1.e240c9fcb68c1p+16, "123456.789012346"}, // ...4|999 -> 18 digits ...5|00 -> up
        {120523075.6, "120523075.6"},
        {2147483647.0, "2147483647"},
        {999999999999999.0, "999999999999999"},
        {100000000000000.0, "100000000000000"},
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1e20, "1E20"},
        {-1e20, "-1E20"},
        {0.001, "0.001"},
        {0.00015, "0.00015"},
        {0.000015, "1.5E-5"},
        {-0.000015, "-1.5E-5"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1e-20, "1E-20"},
        {0x0.0000000000001p-1022, "4.94065645841247E-324"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexFloat(c.x));
        EXPECT_EQ(written(c.x), c.text);
    }
}

TEST(RealNumber, SeparatorIsTheOneGiven)
{
    EXPECT_EQ(written(36.4, ","), "36,4");
    EXPECT_EQ(written(324.0, ","), "324");
    EXPECT_EQ(written(0.00015, ","), "0,00015");
    EXPECT_EQ(written(0.000015, ","), "1,5E-5");
    EXPECT_EQ(written(123456789012345678.0, ","), "1,23456789012346E17");
    EXPECT_EQ(written(36.4, "\xD9\xAB"), "36\xD9\xAB" "4"); // ARABIC DECIMAL SEPARATOR
    std::string text(23, ' ');
    appendRealNumber(text, 36.4, ".");
    EXPECT_EQ(text, "                       36.4");
}

std::string describe(const detail::DecimalDigits &digits)
{
    return "0." + std::string(digits.text.data(), static_cast<std::size_t>(digits.count)) + "e" +
           std::to_string(digits.exponent);
}

TEST(RealNumber, WholeTenthsTakeTheShortWayToTheSameDigits)
{
    // Where the writer's short way answers, it must give the digits of the
    // general way: checked at and near n / 10 for n of every size up to past
    // 10^15, where it stops answering, and far from any tenth.
    testing::SplitMix64 random(17);
    int taken = 0;
    const int count = 1'000'000 * FRETBOARD_SWEEP_FACTOR;
    for (int i = 0; i < count; ++i) {
        double x = 0;
        if (i % 4 != 3) {
            const std::uint64_t n = random.next() % (std::uint64_t{1'100'000'000'000'000} >> (random.next() % 48)) + 1;
            const double nearest = static_cast<double>(n) / 10;
            const double tenth = i % 2 == 0 ? nearest : roundToTenth(nearest);
            // Mostly within the two units in the last place that the short way
            // allows, now and then far beyond.
            const std::uint64_t offset = random.next() % 4 != 0 ? random.next() % 9 - 4 : random.next() % 81 - 40;
            x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(tenth) + offset);
        } else {
            // 2^-8 to 2^56, across the short way's bounds.
            x = std::bit_cast<double>(((1015 + random.next() % 64) << 52) | (random.next() >> 12));
        }
        const std::optional<detail::DecimalDigits> shortWay = detail::wholeTenthsDigits(x);
        if (!shortWay)
            continue;
        ++taken;
        ASSERT_EQ(describe(*shortWay), describe(detail::decimalDigits(x))) << hexFloat(x) << " (value " << i << ")";
    }
    EXPECT_GT(taken, count / 10);

    // Every distance of the table takes it: that is what it is for.
    testing::SplitMix64 lengths(3);
    for (int i = 0; i < 2000; ++i) {
        const auto length = static_cast<std::int32_t>(lengths.next()) >> (lengths.next() % 32);
        for (const double distance : fretDistances(length, kMaxFretCount)) {
            if (distance != 0) {
                ASSERT_TRUE(detail::wholeTenthsDigits(std::fabs(distance))) << length << ": " << hexFloat(distance);
            }
        }
    }
}

TEST(RealNumber, LayoutAtEachDecimalExponent)
{
    // Checked by hand: one digit and several across every exponent where the
    // layout changes, plainly written from 0.000d to 15 places before the
    // separator, with an exponent outside.
    struct Case {
        double x;
        std::string_view text;
    };
    const Case cases[] = {
        {1.5e-6, "1.5E-6"},
        {1.5e-5, "1.5E-5"},
        {1.5e-4, "0.00015"},
        {1.5e-3, "0.0015"},
        {1.5e-2, "0.015"},
        {1.5e-1, "0.15"},
        {1.5, "1.5"},
        {15.0, "15"},
        {150.0, "150"},
        {1.5e13, "15000000000000"},
        {1.5e14, "150000000000000"},
        {1.5e15, "1.5E15"},
        {1.5e16, "1.5E16"},
        {1e-5, "1E-5"},
        {1e-4, "0.0001"},
        {1.0, "1"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {1e100, "1E100"},
        {1e-100, "1E-100"},
        {-1.5e-5, "-1.5E-5"},
        {-1.5e-4, "-0.00015"},
        {-1.5e15, "-1.5E15"},
        {1.23456e-5, "1.23456E-5"},
        {1.23456e-4, "0.000123456"},
        {123.456, "123.456"},
        {123456789012345.0, "123456789012345"},
        {12345678901234.5, "12345678901234.5"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1.23456e15, "1.23456E15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexFloat(c.x));
        EXPECT_EQ(written(c.x), c.text);
    }
}

// The digits by an independent route: the C library's exact conversion to 18
// significant digits, then rounded to 15 with a 16th digit of 5 or more
// rounding up. Returned as a number in the C library's own notation.
std::string referenceDigits(double x)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17e", std::fabs(x)); // 18 digits, correctly rounded
    std::string digits = std::string(1, buffer[0]) + std::string(buffer + 2, 17);
    int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        int i = 14;
        for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
            digits[static_cast<std::size_t>(i)] = '0';
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        } else {
            ++digits[static_cast<std::size_t>(i)];
        }
    }
    return std::string(x < 0 ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent);
}

TEST(RealNumber, AgreesWithAnIndependentRouteOnManyValues)
{
    testing::SplitMix64 random(5);
    for (int i = 0; i < 1'000'000 * FRETBOARD_SWEEP_FACTOR; ++i) {
        double x = 0;
        switch (i % 4) {
        case 0: // any finite double
            do
                x = std::bit_cast<double>(random.next());
            while (!std::isfinite(x));
            break;
        case 1: // tenths, as the table has them, and their neighbours
        case 2: {
            const auto n = static_cast<std::int64_t>((random.next() >> (random.next() % 50 + 14)) + 1);
            x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(roundToTenth(static_cast<double>(n) / 10)) +
                                      random.next() % 7 - 3);
            if (i % 8 == 1)
                x = -x;
            break;
        }
        default: // near powers of ten, where digits carry
            x = std::pow(10.0, static_cast<int>(random.next() % 40) - 20) *
                (1 - static_cast<double>(random.next() % 64) * 0x1p-53);
            break;
        }
        // Whatever its layout (which the table above pins), the text must
        // read back as the reference's 15 digits, with no digit to spare.
        const std::string text = written(x);
        const std::string reference = referenceDigits(x);
        ASSERT_EQ(Bits{std::strtod(text.c_str(), nullptr)}, Bits{x == 0 ? 0.0 : std::strtod(reference.c_str(), nullptr)})
            << hexFloat(x) << ": " << text << " against " << reference << " (value " << i << ")";
        const std::size_t mantissaEnd = std::min(text.find('E'), text.size());
        if (text.find('.') != std::string::npos) {
            ASSERT_NE(text[mantissaEnd - 1], '0') << text;
            ASSERT_NE(text[mantissaEnd - 1], '.') << text;
        }
    }
}

} // namespace
} // namespace fretcalc
