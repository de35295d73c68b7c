#include "fret_table.h"
#include "real_number.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace fretcalc {
namespace {

using namespace std::string_view_literals;
using testing::Bits;

const std::string kIndent(23, ' ');

std::vector<std::string> distanceTexts(const std::vector<FretRow> &rows)
{
    std::vector<std::string> texts;
    for (const FretRow &row : rows)
        texts.push_back(row.distanceText.substr(0, 23) == kIndent ? row.distanceText.substr(23) : "?" + row.distanceText);
    return texts;
}

TEST(FretTable, DefaultsGiveTheExactTable)
{
    // Distances from the x87 unit, bit for bit; texts as the grid shows them.
    const double expected[] = {
        0x1.2333333333333p+5, 0x1.1accccccccccdp+6, 0x1.9c66666666667p+6, 0x1.0b66666666667p+7, 0x1.45p+7,
        0x1.7b9999999999ap+7, 0x1.afp+7,            0x1.df9999999999ap+7, 0x1.06b3333333333p+8, 0x1.1c4cccccccccdp+8,
        0x1.30b3333333333p+8, 0x1.44p+8,            0x1.5633333333334p+8, 0x1.674cccccccccdp+8, 0x1.778p+8,
        0x1.86ccccccccccdp+8, 0x1.954cccccccccdp+8, 0x1.a2e6666666667p+8, 0x1.afb3333333334p+8, 0x1.bbe6666666667p+8,
        0x1.c74cccccccccdp+8, 0x1.d21999999999ap+8, 0x1.dc66666666667p+8, 0x1.e6p+8,
    };
    const std::vector<std::string> texts = {
        "36.4",  "70.7",  "103.1", "133.7", "162.5", "189.8", "215.5", "239.8", "262.7", "284.3", "304.7", "324",
        "342.2", "359.3", "375.5", "390.8", "405.3", "418.9", "431.7", "443.9", "455.3", "466.1", "476.4", "486",
    };
    const std::vector<FretRow> rows = CalculateFretTable("648", "24");
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(distanceTexts(rows), texts);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(rows[i].fretNumber, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(rows[i].numberText, "    " + std::to_string(i + 1));
        EXPECT_EQ(Bits{rows[i].distance}, Bits{expected[i]});
    }
    EXPECT_EQ(rows[11].numberText, "    12");
    EXPECT_EQ(rows[11].distanceText, kIndent + "324");
}

TEST(FretTable, EdgesOfTheInputs)
{
    struct Case {
        std::string_view scaleLength;
        std::string_view fretCount;
        std::vector<std::string> distances;
    };
    const std::vector<std::string> defaults = distanceTexts(CalculateFretTable("648", "24"));
    const Case cases[] = {
        {"1", "3", {"0.1", "0.1", "0.2"}},
        {"0", "2", {"0", "0"}},
        {"-648", "2", {"-36.4", "-70.7"}},
        {"2147483647", "2", {"120523075.6", "234282043"}},
        {"-2147483648", "1", {"-120523075.6"}},
        {"648", "1", {"36.4"}},
        {"   648", "24", defaults},
        {"$288", "24", defaults},
        {"0x288", "24", defaults},
        {"x288", "24", defaults},
        {"648", "+24", defaults},
        {"648", "0024", defaults},
        {"648", "$18", defaults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scaleLength) + " / " + std::string(c.fretCount));
        EXPECT_EQ(distanceTexts(CalculateFretTable(c.scaleLength, c.fretCount)), c.distances);
    }
}

TEST(FretTable, ZeroLengthGivesPositiveZeros)
{
    for (const FretRow &row : CalculateFretTable("0", "3"))
        EXPECT_FALSE(std::signbit(row.distance)) << row.fretNumber;
}

TEST(FretTable, CountsUpToAHundredGrowTheSameTable)
{
    const std::vector<FretRow> longest = CalculateFretTable("648", "100");
    ASSERT_EQ(longest.size(), 100u);
    EXPECT_EQ(longest.back().numberText, "    100");
    for (const char *count : {"1", "24", "26", "27", "99"}) {
        SCOPED_TRACE(count);
        const std::vector<FretRow> rows = CalculateFretTable("648", count);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(std::stoi(count)));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].numberText, longest[i].numberText);
            EXPECT_EQ(rows[i].distanceText, longest[i].distanceText);
            EXPECT_EQ(Bits{rows[i].distance}, Bits{longest[i].distance});
        }
    }
    EXPECT_EQ(longest[25].distanceText, kIndent + "503.7");
}

TEST(FretTable, FailuresNameTheTextAndProduceNothing)
{
    struct Case {
        std::string_view scaleLength;
        std::string_view fretCount;
        std::string_view message; // empty: the fret count is out of range
    };
    const Case cases[] = {
        {"abc", "24", "'abc' is not a valid integer value"},
        {"abc", "x", "'abc' is not a valid integer value"},   // the scale length is read first
        {"abc", "0", "'abc' is not a valid integer value"},
        {"648", "x", "'x' is not a valid integer value"},     // a prefix without digits
        {"648 ", "24", "'648 ' is not a valid integer value"}, // untrimmed
        {"", "24", "'' is not a valid integer value"},
        {"648", "", "'' is not a valid integer value"},
        {"2147483648", "24", "'2147483648' is not a valid integer value"},
        {"648", "24.5", "'24.5' is not a valid integer value"},
        {"648", "99999999999", "'99999999999' is not a valid integer value"},
        {"мензура", "24", "'мензура' is not a valid integer value"},
        {"648", "0", ""},
        {"648", "-1", ""},
        {"648", "101", ""},
        {"648", "2147483647", ""},
        {"648", "$FFFFFFFF", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scaleLength) + " / " + std::string(c.fretCount));
        try {
            CalculateFretTable(c.scaleLength, c.fretCount);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError &error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.message(), c.message);
        } catch (const EFretCountError &error) {
            EXPECT_EQ(c.message, "");
            EXPECT_STREQ(error.what(), "Количество ладов должно быть от 1 до 100");
        }
    }
}

TEST(FretTable, MessageKeepsEveryByteOfTheText)
{
    try {
        CalculateFretTable("6\0" "48"sv, "24");
        FAIL() << "no error";
    } catch (const EConvertError &error) {
        EXPECT_EQ(error.message(), "'6\0" "48' is not a valid integer value"sv);
    }
}

TEST(FretTable, CommaLocale)
{
    const std::vector<FretRow> rows = CalculateFretTable("648", "24", ",");
    EXPECT_EQ(rows[0].distanceText, kIndent + "36,4");
    EXPECT_EQ(rows[11].distanceText, kIndent + "324");
    EXPECT_EQ(rows[23].distanceText, kIndent + "486");
}

TEST(FretTable, NothingCarriesOverBetweenCalculations)
{
    const std::vector<FretRow> first = CalculateFretTable("648", "24");
    EXPECT_THROW(CalculateFretTable("-1", "abc"), EConvertError);
    CalculateFretTable("2147483647", "100", ",");
    const std::vector<FretRow> second = CalculateFretTable("648", "24");
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].distanceText, second[i].distanceText);
        EXPECT_EQ(Bits{first[i].distance}, Bits{second[i].distance});
    }
}

// The same steps in plain double arithmetic with the double nearest 1.05946:
// what the table must not be.
double plainDoubleDistance(std::int32_t scaleLength, std::int32_t fret)
{
    const double ratio = 1.05946;
    double remaining = scaleLength / ratio;
    double spacing = scaleLength - remaining;
    double sum = 0;
    for (std::int32_t i = 1; i <= fret; ++i) {
        const double next = remaining / ratio;
        sum += spacing;
        spacing = remaining - next;
        remaining = next;
    }
    return std::nearbyint(sum / 0.1) * 0.1;
}

TEST(FretTable, ExtendedArithmeticWherePlainDoublesGoWrong)
{
    struct Case {
        std::int32_t scaleLength;
        std::int32_t fret;
        double expected; // from the x87 unit
        std::string_view text;
    };
    const Case cases[] = {
        {1107, 14, 0x1.32f3333333334p+9, "613.9"},        // plain: one unit lower
        {2611, 11, 0x1.32f3333333334p+10, "1227.8"},      // plain: one unit lower
        {141318769, 8, 0x1.8ef3b97333334p+25, "52291442.9"}, // plain: 52291443
        {211300193, 15, 0x1.d321765333334p+26, "122455513.3"}, // plain: 122455513.4
        {338618090, 18, 0x1.a180f7cp+27, "218892222"},     // plain: 218892222.1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.scaleLength) + ", fret " + std::to_string(c.fret));
        const std::vector<FretRow> rows = CalculateFretTable(std::to_string(c.scaleLength), std::to_string(c.fret));
        EXPECT_EQ(Bits{rows.back().distance}, Bits{c.expected});
        EXPECT_EQ(rows.back().distanceText, kIndent + std::string(c.text));
        EXPECT_NE(Bits{plainDoubleDistance(c.scaleLength, c.fret)}, Bits{c.expected});
    }
}

TEST(FretTable, ManyTablesHashToTheHardwareValue)
{
    // FNV-1a over the bits of 100 distances for each of 100,000 seeded scale
    // lengths, as the x87 unit computes them. On machines without it this is
    // the check that the portable arithmetic gives the same tables.
    testing::SplitMix64 random(2026);
    std::uint64_t hash = 0xCBF2'9CE4'8422'2325u;
    for (int i = 0; i < 100'000; ++i) {
        const std::int32_t length = static_cast<std::int32_t>(random.next()) >> (random.next() % 32);
        for (const double distance : fretDistances(length, kMaxFretCount)) {
            const auto bits = std::bit_cast<std::uint64_t>(distance);
            for (int k = 0; k < 8; ++k) {
                hash ^= (bits >> (8 * k)) & 0xFF;
                hash *= 0x100'0000'01B3u;
            }
        }
    }
    EXPECT_EQ(hash, 0xEF3B'444D'C473'2AD3u);
}

} // namespace
} // namespace fretcalc
