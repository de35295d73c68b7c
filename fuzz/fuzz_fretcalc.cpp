// Arbitrary bytes for the two texts of the window. The first byte says where
// the scale length text ends and which decimal separator to use; the rest is
// split there. Every answer must be a table or one of the two errors, and the
// table must be the one the rules give.

#include "fret_table.h"
#include "whole_number.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

std::string convertMessage(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

void checkParser(std::string_view text)
{
    const auto value = fretcalc::parseWholeNumber(text);
    if (value)
        require(fretcalc::parseWholeNumber(fretcalc::formatWholeNumber(*value)) == value, "whole numbers read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::size_t split = (data[0] >> 1) % (rest.size() + 1);
    const std::string_view scaleText = rest.substr(0, split);
    const std::string_view countText = rest.substr(split);
    const std::string_view separator = (data[0] & 1) ? "," : ".";
    checkParser(scaleText);
    checkParser(countText);

    const auto scale = fretcalc::parseWholeNumber(scaleText);
    const auto count = fretcalc::parseWholeNumber(countText);
    try {
        const std::vector<fretcalc::FretRow> rows = fretcalc::CalculateFretTable(scaleText, countText, separator);
        require(scale && count && *count >= 1 && *count <= 100, "a table only for valid texts");
        require(rows.size() == static_cast<std::size_t>(*count), "one row per fret");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            require(rows[i].fretNumber == static_cast<std::int32_t>(i + 1), "fret numbers in order");
            require(rows[i].numberText == "    " + std::to_string(i + 1), "number text");
            require(rows[i].distanceText.compare(0, 23, std::string(23, ' ')) == 0, "distance indent");
        }
        if (*count < 100) {
            const auto longer = fretcalc::CalculateFretTable(scaleText, std::to_string(*count + 1), separator);
            for (std::size_t i = 0; i < rows.size(); ++i)
                require(rows[i].distanceText == longer[i].distanceText, "rows of a count are a prefix");
        }
    } catch (const fretcalc::EConvertError &error) {
        require(error.message() == convertMessage(scale ? countText : scaleText), "conversion message");
        require(!scale || !count, "conversion error only for invalid texts");
    } catch (const fretcalc::EFretCountError &) {
        require(scale && count && (*count < 1 || *count > 100), "count error only out of range");
    }
    return 0;
}
