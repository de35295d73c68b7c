/*
 * Turns two typed texts into the rows of a fret table, or throws at the first input that fails.
 * Both texts are parsed and the count is bounded before any arithmetic; the distances are then
 * computed in one call, and each is paired with its padded display texts.
 */
#include "fretcalc/fret_table.h"

#include "fret_distances.h"
#include "real_number.h"
#include "whole_number.h"

namespace fretcalc {
namespace {

constexpr std::string_view kNumberIndent = "    ";
constexpr std::string_view kDistanceIndent = "                       ";
static_assert(kNumberIndent.size() == 4 && kDistanceIndent.size() == 23);

std::int32_t readWholeNumber(std::string_view text)
{
    if (const auto value = parseWholeNumber(text))
        return *value;
    throw EConvertError(text);
}

// Says the bounds as the constants have them, so that the two cannot part.
std::string fretCountMessage()
{
    std::string message = "Количество ладов должно быть от ";
    appendWholeNumber(message, kMinFretCount);
    message += " до ";
    appendWholeNumber(message, kMaxFretCount);
    return message;
}

} // namespace

std::vector<FretRow> CalculateFretTable(std::string_view scaleLengthText,
                                        std::string_view fretCountText,
                                        std::string_view decimalSeparator)
{
    // Read before the count, so when both texts are invalid the error quotes this one. Zero and
    // negative lengths pass.
    const std::int32_t scaleLength = readWholeNumber(scaleLengthText);
    const std::int32_t fretCount = readWholeNumber(fretCountText);
    // Must come before fretDistances, which merely asserts its range and sizes a vector from the
    // count.
    if (fretCount < kMinFretCount || fretCount > kMaxFretCount)
        throw EFretCountError(fretCountMessage());

    const std::vector<double> distances = fretDistances(scaleLength, fretCount);
    std::vector<FretRow> rows;
    rows.reserve(distances.size());
    for (std::int32_t i = 1; i <= fretCount; ++i) {
        FretRow &row = rows.emplace_back();
        row.fretNumber = i;
        // Frets count from 1, the vector from 0: fret 12 takes distances[11].
        row.distance = distances[static_cast<std::size_t>(i - 1)];
        row.numberText.reserve(kNumberIndent.size() + 3);
        row.numberText += kNumberIndent;
        appendWholeNumber(row.numberText, i);
        // Only a capacity hint; a longer text would still fit.
        row.distanceText.reserve(kDistanceIndent.size() + 24);
        row.distanceText += kDistanceIndent;
        appendRealNumber(row.distanceText, row.distance, decimalSeparator);
    }
    return rows;
}

} // namespace fretcalc
