/*
 * Checks the fret table from the texts of a scale length and a fret count to the rows or the error
 * that come out, then the distances beneath it in bulk. The first tests call CalculateFretTable
 * and compare texts, bit patterns and messages. The later ones call fretDistances on a seeded list
 * of lengths and compare hashes with golden values. That list, its order and the block size are
 * tied to the golden hashes and must change together with them. When a block differs, an exact
 * reference searches it for the scale length and fret to report, and the last test checks that
 * reference on two blocks.
 */
#include "fretcalc/fret_table.h"
#include "src/fret_distances.h"
#include "exact_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace fretcalc {
namespace {

using namespace std::string_view_literals;
using testing::Bits;

// The 23 spaces in front of a distance text; the number itself follows unaligned.
const std::string kIndent(23, ' ');

// Strips the indent so that tests can list bare numbers. A row without the full indent is kept and
// marked with "?", so it fails the comparison and shows its text. Taking substr from position 0 is
// valid even for a text shorter than 23 characters.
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
    // A distance is rounded to a tenth and a zero tenth is not written: the twelfth fret, at half
    // of 648, reads "324" and not "324.0".
    const std::vector<std::string> texts = {
        "36.4",  "70.7",  "103.1", "133.7", "162.5", "189.8", "215.5", "239.8", "262.7", "284.3", "304.7", "324",
        "342.2", "359.3", "375.5", "390.8", "405.3", "418.9", "431.7", "443.9", "455.3", "466.1", "476.4", "486",
    };
    const std::vector<FretRow> rows = CalculateFretTable("648", "24");
    // Fatal, because the loop below indexes the 24 expected values by row.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(distanceTexts(rows), texts);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(rows[i].fretNumber, static_cast<std::int32_t>(i + 1));
        // Four spaces come before the number whatever its width, so two-digit numbers are not
        // lined up with one-digit ones.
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
    // Taken from the function itself; the test above is what fixes these values.
    const std::vector<std::string> defaults = distanceTexts(CalculateFretTable("648", "24"));
    // "$", "0x" and "x" introduce hexadecimal: 0x288 is 2 * 256 + 8 * 16 + 8 = 648, and $18 is 24.
    // A leading zero does not mean octal, or "0024" would be 20. For length 1 the first three
    // distances are about 0.056, 0.109 and 0.159, which round to 0.1, 0.1 and 0.2. The two ends of
    // the 32-bit range are accepted.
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
    // The sign bit is tested because -0.0 == 0.0 is true and an ordinary comparison would let a
    // negative zero through.
    for (const FretRow &row : CalculateFretTable("0", "3"))
        EXPECT_FALSE(std::signbit(row.distance)) << row.fretNumber;
}

TEST(FretTable, CountsUpToAHundredGrowTheSameTable)
{
    // 100 is the largest count accepted. Shorter tables must be a prefix of this one, since a
    // fret's distance depends on the frets before it and not on how many follow.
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
    // Pins one value past the 24 frets listed above; the loop only shows that the tables agree
    // with one another.
    EXPECT_EQ(longest[25].distanceText, kIndent + "503.7");
}

TEST(FretTable, FailuresNameTheTextAndProduceNothing)
{
    struct Case {
        std::string_view scaleLength;
        std::string_view fretCount;
        std::string_view message; // empty: the fret count is out of range
        std::string_view quoted;  // the text the error carries
    };
    // A count that reads as a number but lies outside 1 to 100 is a different error from a text
    // that does not read at all: "$FFFFFFFF" fails on its range, "99999999999" on its conversion.
    // "2147483648" is one more than a 32-bit integer holds. When both texts are bad, the scale
    // length is the one reported.
    const Case cases[] = {
        {"abc", "24", "'abc' is not a valid integer value", "abc"},
        {"abc", "x", "'abc' is not a valid integer value", "abc"}, // the scale length is read first
        {"abc", "0", "'abc' is not a valid integer value", "abc"},
        {"648", "x", "'x' is not a valid integer value", "x"}, // a prefix without digits
        {"648 ", "24", "'648 ' is not a valid integer value", "648 "}, // untrimmed
        {"", "24", "'' is not a valid integer value", ""},
        {"648", "", "'' is not a valid integer value", ""},
        {"2147483648", "24", "'2147483648' is not a valid integer value", "2147483648"},
        {"648", "24.5", "'24.5' is not a valid integer value", "24.5"},
        {"648", "99999999999", "'99999999999' is not a valid integer value", "99999999999"},
        {"мензура", "24", "'мензура' is not a valid integer value", "мензура"},
        // A text that quotes the message's own words is still the whole text.
        {"x' is not a valid integer value", "24", "'x' is not a valid integer value' is not a valid integer value",
         "x' is not a valid integer value"},
        {"648", "0", "", ""},
        {"648", "-1", "", ""},
        {"648", "101", "", ""},
        {"648", "2147483647", "", ""},
        {"648", "$FFFFFFFF", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scaleLength) + " / " + std::string(c.fretCount));
        try {
            CalculateFretTable(c.scaleLength, c.fretCount);
            // Reached only if the call returned. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError &error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.text(), c.quoted);
            // The quoted text is found by its fixed offset and its length, not by looking for the
            // closing quote, which would go wrong on a text that itself contains a quote.
            EXPECT_EQ(error.message().substr(EConvertError::kTextAt, error.text().size()), c.quoted);
        } catch (const EFretCountError &error) {
            // An empty message marks the rows that expect this error, so a range error in place of
            // a conversion error fails here.
            EXPECT_EQ(c.message, "");
            EXPECT_EQ(error.what(), testing::fretCountMessage());
        }
    }
}

TEST(FretTable, MessageKeepsEveryByteOfTheText)
{
    try {
        // The literal is split because "\048" would be read as the octal escape \04 followed by 8.
        // The sv suffix keeps the length at 4; a plain C string would end at the zero byte and
        // read as a valid "6".
        CalculateFretTable("6\0" "48"sv, "24");
        FAIL() << "no error";
    } catch (const EConvertError &error) {
        EXPECT_EQ(error.message(), "'6\0" "48' is not a valid integer value"sv);
        EXPECT_EQ(error.text(), "6\0" "48"sv);
    }
}

TEST(FretTable, CommaLocale)
{
    // The third argument replaces the decimal point; whole distances have none and stay the same.
    const std::vector<FretRow> rows = CalculateFretTable("648", "24", ",");
    EXPECT_EQ(rows[0].distanceText, kIndent + "36,4");
    EXPECT_EQ(rows[11].distanceText, kIndent + "324");
    EXPECT_EQ(rows[23].distanceText, kIndent + "486");
}

TEST(FretTable, NothingCarriesOverBetweenCalculations)
{
    const std::vector<FretRow> first = CalculateFretTable("648", "24");
    // Both texts could be faulted here, but the bad count is a conversion error. This failure and
    // the longer comma table after it run between two equal calculations, so a leftover row,
    // separator or partial sum would show in the second.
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
    // Rounded to 53 bits at once, and the quotients and differences below are rounded to double
    // again; the small errors add up along the frets.
    const double ratio = 1.05946;
    double remaining = scaleLength / ratio;
    double spacing = scaleLength - remaining;
    double sum = 0;
    // The spacing is added before the next one is formed, and remaining is replaced last because
    // the new spacing still needs its old value. For 648 the string left after fret 1 is about
    // 611.63 and the spacing 36.37; fret 2 leaves 577.31 and adds 34.33, a sum of about 70.69.
    for (std::int32_t i = 1; i <= fret; ++i) {
        const double next = remaining / ratio;
        sum += spacing;
        spacing = remaining - next;
        remaining = next;
    }
    // Counts tenths and scales back: 70.69 is about 706.9 tenths, then 707, then 70.7. In the
    // default rounding mode nearbyint sends ties to even.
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
    // In the first two rows the plain result is off only in the last place of the double, so
    // comparing bits catches what a text might hide. In the other three the printed tenth itself
    // differs.
    const Case cases[] = {
        {1107, 14, 0x1.32f3333333334p+9, "613.9"},        // plain: one unit lower
        {2611, 11, 0x1.32f3333333334p+10, "1227.8"},      // plain: one unit lower
        {141318769, 8, 0x1.8ef3b97333334p+25, "52291442.9"}, // plain: 52291443
        {211300193, 15, 0x1.d321765333334p+26, "122455513.3"}, // plain: 122455513.4
        {338618090, 18, 0x1.a180f7cp+27, "218892222"},     // plain: 218892222.1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.scaleLength) + ", fret " + std::to_string(c.fret));
        // The count is the fret under test, so the last row is the one to compare.
        const std::vector<FretRow> rows = CalculateFretTable(std::to_string(c.scaleLength), std::to_string(c.fret));
        EXPECT_EQ(Bits{rows.back().distance}, Bits{c.expected});
        EXPECT_EQ(rows.back().distanceText, kIndent + std::string(c.text));
        // Keeps the case meaningful: if plain doubles gave the expected bits too, it would no
        // longer show that extended arithmetic is needed.
        EXPECT_NE(Bits{plainDoubleDistance(c.scaleLength, c.fret)}, Bits{c.expected});
    }
}

// 100,000 seeded scale lengths of every size, hashed in 100 blocks of 1,000.
constexpr std::size_t kHashBlocks = 100;
constexpr std::size_t kHashBlockLengths = 1000;

std::vector<std::int32_t> hashedScaleLengths()
{
    // The golden hashes hold for this seed alone.
    testing::SplitMix64 random(2026);
    std::vector<std::int32_t> lengths(kHashBlocks * kHashBlockLengths);
    // The right shift by 0 to 31 spreads the sizes: a shift of 22 leaves values from -512 to 511.
    // Since C++17 the left operand of >> is evaluated first, so the two draws come in the same
    // order on every conforming compiler.
    for (std::int32_t &length : lengths)
        length = static_cast<std::int32_t>(random.next()) >> (random.next() % 32);
    return lengths;
}

// FNV-1a over the bytes of the distances, least significant first.
class DistanceHash {
public:
    // Can be called repeatedly; the state runs on, so the order of the tables is part of the hash.
    void add(const std::vector<double> &distances)
    {
        for (const double distance : distances) {
            // Hashing the bit pattern makes a difference in the last place, or in the sign of a
            // zero, change the input.
            const auto bits = std::bit_cast<std::uint64_t>(distance);
            // Shifting the bytes out, rather than reading them from memory, gives the same hash on
            // little-endian and big-endian machines.
            for (int k = 0; k < 8; ++k) {
                // The exclusive or comes before the multiplication, the order that distinguishes
                // FNV-1a from FNV-1. The product wraps modulo 2^64, which is well defined for
                // unsigned integers.
                value_ ^= (bits >> (8 * k)) & 0xFF;
                value_ *= 0x100'0000'01B3u;
            }
        }
    }
    // Reading does not reset or close the hash, so more distances can follow.
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF2'9CE4'8422'2325u;
};

// The hash of each block's tables of 100 frets as the x87 unit computes them
// (reference/x87_reference.h, hardwareDistances), not as the code under test does.
constexpr std::uint64_t kGoldenBlockHashes[kHashBlocks] = {
    0x0E85'E23F'5DD9'9A67u, 0xA4DD'8830'98A2'E719u, 0x23A3'C567'EDE0'B1EDu, 0xFDCC'ABD7'AEC5'8700u,
    0x2EA8'3B11'481C'0D93u, 0xD902'1AC7'4100'B894u, 0x8D25'1C09'16C9'6194u, 0x6235'27B3'EC99'26FFu,
    0x5617'33E5'82B9'F557u, 0x0E8A'8202'6475'6FA9u, 0x6B99'D025'159B'2096u, 0xA9E3'D5D6'B2C8'9652u,
    0xC393'43E3'D7A0'ADC1u, 0x5E03'87FC'F756'9BE7u, 0x8D61'6576'3B34'2B00u, 0x6CF5'741F'8124'83C1u,
    0x904C'2D1C'02AD'899Cu, 0xA117'A85E'9F03'BA2Du, 0xC504'DAA8'DC9D'84B5u, 0xD3D8'6D4D'B588'E08Du,
    0x073B'9215'8B1C'4A1Du, 0x16A9'5D00'250C'1D0Eu, 0xD6B3'35B9'5B3C'A5A9u, 0x6935'763B'BDD4'0102u,
    0xA9D6'5BE5'6EBA'164Bu, 0x0179'0DFA'4371'5A72u, 0xAE9A'2EF9'AF52'3097u, 0x1426'542E'A7B7'E231u,
    0x1D64'0628'30E7'0F50u, 0x8B00'D6F6'C1B1'D943u, 0xE868'13C5'24B8'E1C5u, 0x6A7C'AC5F'38AE'5010u,
    0x5CD3'4C39'7851'7204u, 0x7B85'BA98'E9EE'736Au, 0x8EC1'7EAB'E4F6'99D2u, 0x6394'812F'80C7'6D53u,
    0xF7FF'BB42'A155'CE90u, 0xBCF3'76FA'DCEC'83C2u, 0x4293'F6B2'5F02'EE48u, 0x5DC5'DF98'0939'DCCDu,
    0x09AD'0F38'F8E4'5DD9u, 0xA0D1'E0BE'AB46'CA38u, 0x1CCB'8C64'9460'50CBu, 0x516D'B0A6'E6EE'B10Cu,
    0x333C'2817'86A1'9E97u, 0xA358'23A9'F141'742Cu, 0x58B8'C5D8'2083'9127u, 0x29F6'5612'58FA'29ECu,
    0x39EF'185C'5976'4E83u, 0x96E3'8990'9B71'96E5u, 0x862F'93D2'8A2F'6F44u, 0xB3FB'7169'9AF0'D61Fu,
    0xBB8E'17F9'AC18'1FAFu, 0xC192'C754'3A6F'DE6Au, 0xADD2'C6BA'D29D'DA55u, 0x1DB9'8C38'5F8B'3BD5u,
    0xB5C3'EF72'26AF'5FFEu, 0x9E2C'E423'F133'338Cu, 0xB6F9'1B82'304C'2713u, 0x22DF'1B5F'F46E'744Eu,
    0x34AC'DBA6'2BDD'2521u, 0x8E07'0715'1811'D065u, 0x7CCA'60AD'38DB'CD1Eu, 0x8514'5069'9FDE'D514u,
    0x4677'6C7F'EF39'1E41u, 0x8B19'D3BD'6BCB'2EC7u, 0x3E04'CB8E'82BB'3DE0u, 0x45CE'6D2E'DE85'032Eu,
    0x04E3'795F'A48E'3ACFu, 0xAF0F'F52B'F04A'7806u, 0xDE7F'9621'AE35'0933u, 0xE7B2'DB5F'F523'811Au,
    0x15BB'B225'50E5'6F5Eu, 0x1628'8EC6'F999'3940u, 0x425F'84BB'853D'CCD8u, 0x3835'AC2E'3FBC'DF19u,
    0x6045'AFAE'F45A'B24Eu, 0xD53A'DF1A'8F4D'0A4Du, 0xFEDC'2509'1735'8E49u, 0x5039'2906'578C'B891u,
    0x9559'DCF7'5465'2C25u, 0x2538'4CC7'EC9E'EB2Eu, 0xB8B3'E411'6B70'8DB6u, 0xF9A1'B927'3F76'E62Fu,
    0x819A'6ECD'AE39'37DEu, 0x570F'1C07'DB43'A4D0u, 0xC772'C567'4109'AE7Bu, 0x0791'A432'D7C6'A696u,
    0x5D15'7B68'F6BA'644Bu, 0x5926'1496'21CF'1523u, 0x3DE3'4711'9283'17EEu, 0x218E'1A20'A808'12F8u,
    0xEF3F'E6FB'EBA8'B3B9u, 0xD3B4'5C72'F5C1'B7B9u, 0x943A'D18B'51CA'7D89u, 0x9149'EE46'0D72'00E5u,
    0x2D69'E4A8'13E0'F46Eu, 0x018A'E895'F1DB'31A8u, 0x4E7C'7BE1'250C'BDF8u, 0x21A2'AC50'327F'C9C2u
};

std::string hex(std::uint64_t value)
{
    // Sixteen digits and the terminating zero fit in 24. The cast makes the argument match %llx
    // where uint64_t is unsigned long.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Where a block whose hash differs goes wrong: the first scale length and fret
// at which the table differs from the exact reference, and whether the
// reference gives the golden hash of the block (if it does not, it is wrong
// there too and the place it names is only a guess).
std::string firstDifference(std::span<const std::int32_t> lengths, std::uint64_t golden)
{
    if (!testing::kHasExactReference)
        return "no exact reference on this compiler to name the scale length and fret";
    std::string place;
    // Gathers the reference tables of the whole block. That is why the outer loop carries on after
    // the first difference, while the inner search stops once place is filled.
    DistanceHash reference;
    for (const std::int32_t length : lengths) {
        const std::vector<double> expected = testing::exactDistances(length, kMaxFretCount);
        reference.add(expected);
        const std::vector<double> actual = fretDistances(length, kMaxFretCount);
        for (std::size_t fret = 0; fret < expected.size() && place.empty(); ++fret) {
            if (!(Bits{actual[fret]} == Bits{expected[fret]})) {
                place = "scale length " + std::to_string(length) + ", fret " + std::to_string(fret + 1) + ": " +
                        testing::hexFloat(actual[fret]) + " where the exact reference gives " +
                        testing::hexFloat(expected[fret]);
            }
        }
    }
    // If the tables match the reference throughout, the block's own hash equals the reference's.
    // As this is called only for a block that missed its golden hash, the text added below then
    // says that the reference missed it too.
    if (place.empty())
        place = "no difference from the exact reference";
    return place + (reference.value() == golden ? " (the reference gives the golden hash)"
                                                : " (but the reference's hash " + hex(reference.value()) +
                                                      " is not the golden one either)");
}

TEST(FretTable, ManyTablesHashToTheHardwareValue)
{
    // On machines without the x87 unit this is the check that the portable
    // arithmetic gives its tables; a failing block is searched for its first
    // difference, so that the failure names a scale length and a fret.
    const std::vector<std::int32_t> lengths = hashedScaleLengths();
    DistanceHash whole;
    std::string firstFailure;
    for (std::size_t block = 0; block < kHashBlocks; ++block) {
        // A view into lengths, which outlives it; nothing is copied.
        const std::span<const std::int32_t> blockLengths(lengths.data() + block * kHashBlockLengths, kHashBlockLengths);
        // Starts afresh for each block, while whole runs on through all of them in order.
        DistanceHash hash;
        for (const std::int32_t length : blockLengths) {
            const std::vector<double> distances = fretDistances(length, kMaxFretCount);
            hash.add(distances);
            whole.add(distances);
        }
        // Only the first bad block is searched, because the reference is slow. Later blocks are
        // still computed, since whole needs their distances.
        if (hash.value() != kGoldenBlockHashes[block] && firstFailure.empty()) {
            firstFailure = "block " + std::to_string(block) + " hashes to " + hex(hash.value()) + ", not " +
                           hex(kGoldenBlockHashes[block]) + "; " +
                           firstDifference(blockLengths, kGoldenBlockHashes[block]);
        }
    }
    // Empty means that all blocks matched; otherwise the failure prints the block, both hashes and
    // the place found.
    EXPECT_EQ(firstFailure, "");
    // All the blocks in one: the golden value from before the hash was split.
    EXPECT_EQ(whole.value(), 0xEF3B'444D'C473'2AD3u);
}

TEST(FretTable, ExactReferenceGivesTheGoldenHashes)
{
    // The reference that names a failing scale length must itself give the
    // x87 unit's tables; two blocks, since it is slow.
    if (!testing::kHasExactReference)
        GTEST_SKIP() << "no 128-bit integer type for the exact reference on this compiler";
    const std::vector<std::int32_t> lengths = hashedScaleLengths();
    // The first and last blocks, so the lengths at 0 to 999 and at 99,000 to 99,999.
    for (const std::size_t block : {std::size_t{0}, kHashBlocks - 1}) {
        SCOPED_TRACE(block);
        DistanceHash hash;
        for (std::size_t i = 0; i < kHashBlockLengths; ++i)
            hash.add(testing::exactDistances(lengths[block * kHashBlockLengths + i], kMaxFretCount));
        // Compared as hexadecimal text so that a failure prints in the form of the golden table.
        EXPECT_EQ(hex(hash.value()), hex(kGoldenBlockHashes[block]));
    }
}

} // namespace
} // namespace fretcalc
