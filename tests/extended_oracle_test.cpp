// The portable arithmetic against the machine's own 80-bit long double, where
// there is one (x86 with GCC or Clang): each operation, and whole tables.

#include "fretcalc/fret_table.h"
#include "src/extended.h"
#include "src/fret_distances.h"
#include "test_support.h"
#include "x87_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace fretcalc {
namespace {

using testing::Bits;
using testing::hexFloat;
using testing::SplitMix64;

using testing::fromLongDouble;
using testing::hardwareDistances;
using testing::kHasX87LongDouble;
using testing::toLongDouble;

constexpr int kRandomInputs = 1'000'000 * FRETBOARD_SWEEP_FACTOR;

#define REQUIRE_X87_LONG_DOUBLE()                                                                       \
    if (!kHasX87LongDouble)                                                                             \
    GTEST_SKIP() << "long double is not the 80-bit format here; the bit-field tables and golden values " \
                    "cover this machine"

std::string describe(const Extended &value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%c exp %d sig %016llx", value.sign ? '-' : '+', value.exp,
                  static_cast<unsigned long long>(value.sig));
    return buffer;
}

// Operands that reach every path: any finite double; a neighbour of another
// operand, for cancellation; small whole numbers; and values from the table.
double randomDouble(SplitMix64 &random, double other)
{
    switch (random.next() % 4) {
    case 0:
    case 1:
        for (;;) {
            const std::uint64_t bits = random.next() % 2 == 0
                                           ? random.next()
                                           : std::bit_cast<std::uint64_t>(other) + (random.next() % 5000) - 2500;
            if (const double value = std::bit_cast<double>(bits); std::isfinite(value))
                return value;
        }
    case 2:
        return static_cast<double>(static_cast<std::int32_t>(random.next()) >> (random.next() % 32));
    default:
        return std::ldexp(static_cast<double>(random.next() >> 11), -static_cast<int>(random.next() % 80));
    }
}

// Operands in the whole extended format, which doubles leave out: any 64-bit
// significand, one just above or below a power of two, or a neighbour of the
// other operand's for cancellation; an exponent 0 to 140 places from the
// other's, so that the aligned operand is shifted by every count up to past
// the 128 bits of the sum, and now and then thousands of places. Exponents
// stay within 2^-12000 to 2^12000 for every result, far inside the x87 range.
Extended randomExtended(SplitMix64 &random, const Extended &other)
{
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    const bool sign = (random.next() & 1) != 0;
    std::uint64_t sig = 0;
    bool neighbour = false;
    switch (random.next() % 8) {
    case 0:
        return {sign, 0, 0};
    case 1:
    case 2:
    case 3:
        sig = random.next() | kTop;
        break;
    case 4:
        sig = kTop | (random.next() % 4);
        break;
    case 5:
        sig = ~std::uint64_t{0} - (random.next() % 4);
        break;
    default:
        sig = other.sig + (random.next() % 9) - 4;
        if (!(sig & kTop))
            sig = other.sig | kTop;
        neighbour = true;
        break;
    }
    std::int32_t distance;
    if (neighbour && random.next() % 2 == 0)
        distance = static_cast<std::int32_t>(random.next() % 3) - 1;
    else if (random.next() % 8 != 0)
        distance = static_cast<std::int32_t>(random.next() % 281) - 140;
    else
        distance = static_cast<std::int32_t>(random.next() % 8001) - 4000;
    const std::int32_t base = other.sig == 0 ? kExtendedBias : other.exp;
    return {sign, base + distance, sig};
}

// Each operation on a and b against the x87 unit, as extended values and as
// doubles; fails fatally at the first difference.
void checkOperations(const Extended &a, const Extended &b, int input)
{
    const long double la = toLongDouble(a), lb = toLongDouble(b);
    ASSERT_EQ(fromLongDouble(la), a) << describe(a);
    ASSERT_EQ(fromLongDouble(lb), b) << describe(b);
    const auto check = [&](const char *op, const Extended &mine, long double hardware) {
        ASSERT_EQ(mine, fromLongDouble(hardware))
            << "(" << describe(a) << ") " << op << " (" << describe(b) << "): " << describe(mine) << " vs "
            << describe(fromLongDouble(hardware)) << " (input " << input << ")";
        ASSERT_EQ(Bits{toDouble(mine)}, Bits{static_cast<double>(hardware)});
    };
    check("+", a + b, la + lb);
    check("-", a - b, la - lb);
    check("*", a * b, la * lb);
    if (b.sig != 0) {
        check("/", a / b, la / lb);
        check("/ (divisor)", a / ExtendedDivisor(b), la / lb);
    }
}

TEST(ExtendedOracle, EachOperationOnDoublesMatchesTheHardware)
{
    REQUIRE_X87_LONG_DOUBLE();
    SplitMix64 random(2024);
    for (int i = 0; i < kRandomInputs; ++i) {
        const double a = randomDouble(random, 1.0);
        const double b = randomDouble(random, a);
        ASSERT_EQ(toLongDouble(toExtended(a)), static_cast<long double>(a)) << hexFloat(a);
        checkOperations(toExtended(a), toExtended(b), i);
        if (HasFatalFailure())
            return;
    }
}

TEST(ExtendedOracle, EachOperationOnExtendedValuesMatchesTheHardware)
{
    REQUIRE_X87_LONG_DOUBLE();
    SplitMix64 random(2025);
    const Extended one{false, kExtendedBias, std::uint64_t{1} << 63};
    for (int i = 0; i < kRandomInputs; ++i) {
        const Extended a = randomExtended(random, one);
        const Extended b = randomExtended(random, a);
        checkOperations(a, b, i);
        if (HasFatalFailure())
            return;
    }
}

TEST(ExtendedOracle, StoringAndRoundingToWholeMatchTheHardware)
{
    REQUIRE_X87_LONG_DOUBLE();
    SplitMix64 random(99);
    for (int i = 0; i < kRandomInputs; ++i) {
        // Any extended value that a double can hold or nearly hold, the
        // subnormal range and the edges of int64 included.
        const Extended value{(random.next() & 1) != 0,
                             kExtendedBias + static_cast<std::int32_t>(random.next() % 2200) - 1100,
                             random.next() | (std::uint64_t{1} << 63)};
        const long double hardware = toLongDouble(value);
        ASSERT_EQ(Bits{toDouble(value)}, Bits{static_cast<double>(hardware)}) << describe(value);

        Extended near = value;
        near.exp = kExtendedBias + static_cast<std::int32_t>(random.next() % 68) - 3;
        if (const int power = near.exp - kExtendedBias; random.next() % 4 == 0 && power >= -1 && power <= 62)
            near.sig &= ~std::uint64_t{0} << (62 - power); // a whole number or a half
        ASSERT_EQ(roundToInt64(near), std::llrintl(toLongDouble(near))) << describe(near);
    }
}

// The first mismatch between the portable and the x87 tables (100 frets)
// among the scale lengths lengthAt(0 .. count - 1), shared out over a few
// threads; empty when there is none.
template <typename LengthAt>
std::string firstMismatch(std::uint64_t count, LengthAt lengthAt)
{
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> mismatches(workers);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (std::uint64_t i = w; i < count && mismatches[w].empty(); i += workers) {
                const std::int32_t length = lengthAt(i);
                const std::vector<double> mine = fretDistances(length, kMaxFretCount);
                const std::vector<double> hardware = hardwareDistances(length, kMaxFretCount);
                for (std::size_t fret = 0; fret < mine.size() && mismatches[w].empty(); ++fret) {
                    if (!(Bits{mine[fret]} == Bits{hardware[fret]})) {
                        mismatches[w] = "scale length " + std::to_string(length) + ", fret " +
                                        std::to_string(fret + 1) + ": " + hexFloat(mine[fret]) + " vs " +
                                        hexFloat(hardware[fret]);
                    }
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const std::string &mismatch : mismatches) {
        if (!mismatch.empty())
            return mismatch;
    }
    return {};
}

TEST(ExtendedOracle, WholeTablesMatchTheHardware)
{
    REQUIRE_X87_LONG_DOUBLE();
    ASSERT_EQ(toLongDouble(SemitoneRatio), 1.05946L);
    std::vector<std::int32_t> lengths = {0, 1, -1, 648, -648, std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min()};
    SplitMix64 random(1);
    while (lengths.size() < static_cast<std::size_t>(kRandomInputs)) {
        // Every size of length, not mostly those near 2^31.
        lengths.push_back(static_cast<std::int32_t>(random.next()) >> (random.next() % 32));
    }

    // A hundred frets cover every count: the rows of a count are a prefix.
    EXPECT_EQ(firstMismatch(lengths.size(), [&](std::uint64_t i) { return lengths[i]; }), "");
}

#ifdef FRETBOARD_EXHAUSTIVE_SWEEP
TEST(ExtendedOracle, EveryScaleLength)
{
    REQUIRE_X87_LONG_DOUBLE();
    EXPECT_EQ(firstMismatch(std::uint64_t{1} << 32,
                            [](std::uint64_t i) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(i)); }),
              "");
}
#endif

} // namespace
} // namespace fretcalc
