/*
 * Pins down both directions between text and 32-bit whole numbers. One table lists texts with the
 * value that parseWholeNumber must return, or nullopt where it must refuse the whole text. The
 * other lists values with the decimal text that appendWholeNumber must write, and feeds that text
 * back through the parser.
 */
#include "src/whole_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace fretcalc {
namespace {

using namespace std::string_view_literals;

TEST(WholeNumber, ReadsTheWholeTextOrNothing)
{
    // The text is a view, so its length counts: with the sv suffix, "648\0" has four characters
    // and is refused, where a plain literal would end at the zero and read as 648.
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> value;
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // Decimal digits are held to the signed range, hexadecimal ones to 32 bits: "2147483648" is
    // refused, but "$80000000" gives kMin and "$FFFFFFFF" gives -1. A minus sign negates that
    // result, so "-$FFFFFFFF" is 1, and "-$80000000" wraps back to kMin. Leading zeros count
    // towards neither limit.
    const Case cases[] = {
        {"648", 648},
        {"   648", 648},
        {"648 ", std::nullopt},
        {"\t648", std::nullopt},
        {"6 48", std::nullopt},
        {"+24", 24},
        {"-24", -24},
        {"  -24", -24},
        {"- 24", std::nullopt},
        {"+-24", std::nullopt},
        {"--24", std::nullopt},
        {"0024", 24},
        {"0000000000000000000000000000000024", 24},
        {"010", 10},
        {"0", 0},
        {"-0", 0},
        {"2147483647", kMax},
        {"2147483648", std::nullopt},
        {"-2147483648", kMin},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999999999999", std::nullopt},
        {"4294967296", std::nullopt},
        {"$288", 648},
        {"x288", 648},
        {"X288", 648},
        {"0x288", 648},
        {"0X288", 648},
        {"$aBcD", 0xABCD},
        {"-$288", -648},
        {"+x18", 24},
        {"   0x18", 24},
        {"$7FFFFFFF", kMax},
        {"$80000000", kMin},
        {"$FFFFFFFF", -1},
        {"-$FFFFFFFF", 1},
        {"-$80000000", kMin},
        {"$000000000000FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"0x", std::nullopt},
        {"-$", std::nullopt},
        {"$ 1", std::nullopt},
        {"$1G", std::nullopt},
        {"0$1", std::nullopt},
        {"00x1", std::nullopt},
        {"$0x1", std::nullopt},
        {"1e3", std::nullopt},
        {"12.0", std::nullopt},
        {"1,000", std::nullopt},
        {"", std::nullopt},
        {"    ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" - ", std::nullopt},
        {"abc", std::nullopt},
        {"\xD9\xA6", std::nullopt}, // ARABIC-INDIC DIGIT SIX is not a digit here
        {"６４８", std::nullopt},     // nor are full-width digits
        {"64\0" "8"sv, std::nullopt},
        {"648\0"sv, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(parseWholeNumber(c.text), c.value);
    }
}

TEST(WholeNumber, WritesPlainDecimal)
{
    struct Case {
        std::int32_t value;
        std::string_view text;
    };
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {24, "24"},
        {-648, "-648"},
        {1000000, "1000000"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const Case &c : cases) {
        std::string text;
        appendWholeNumber(text, c.value);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(parseWholeNumber(c.text), c.value) << "reads back";
    }
    // Text already in the string stays in front of the number: four spaces and 12 give "    12".
    std::string text = "    ";
    appendWholeNumber(text, 12);
    EXPECT_EQ(text, "    12");
}

} // namespace
} // namespace fretcalc
