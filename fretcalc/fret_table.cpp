#include "fret_table.h"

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
    std::string message;
    message.reserve(text.size() + 32);
    message += '\'';
    message += text;
    message += "' is not a valid integer value";
    throw EConvertError(message);
}

// Every value below is stored to a double the moment it is formed, as the
// calculation has always done; only the operations themselves are extended.
constexpr ExtendedDivisor kSemitoneDivisor{SemitoneRatio};

double divideBySemitone(double length)
{
    return toDouble(toExtended(length) / kSemitoneDivisor);
}

double subtract(double a, double b)
{
    return toDouble(toExtended(a) - toExtended(b));
}

double add(double a, double b)
{
    return toDouble(toExtended(a) + toExtended(b));
}

} // namespace

std::vector<double> fretDistances(std::int32_t scaleLength, std::int32_t fretCount)
{
    std::vector<double> distances;
    if (fretCount <= 0)
        return distances;
    distances.reserve(static_cast<std::size_t>(fretCount));

    const double length = scaleLength; // exact: an int32 fits a double
    double remaining = divideBySemitone(length); // A[1]
    double spacing = subtract(length, remaining); // B[1]
    double sum = 0;                                // s

    // Fret i needs A[i] and B[i]; its step also forms A[i+1] and B[i+1]. The
    // spacing comes from two successive remaining lengths and the distance is
    // the running sum of the spacings, never L minus the remaining length.
    for (std::int32_t i = 1; i <= fretCount; ++i) {
        const double nextRemaining = divideBySemitone(remaining);
        const double nextSpacing = subtract(remaining, nextRemaining);
        sum = add(spacing, sum);
        distances.push_back(roundToTenth(sum));
        remaining = nextRemaining;
        spacing = nextSpacing;
    }
    return distances;
}

std::vector<FretRow> CalculateFretTable(std::string_view scaleLengthText,
                                        std::string_view fretCountText,
                                        std::string_view decimalSeparator)
{
    const std::int32_t scaleLength = readWholeNumber(scaleLengthText);
    const std::int32_t fretCount = readWholeNumber(fretCountText);
    if (fretCount < kMinFretCount || fretCount > kMaxFretCount)
        throw EFretCountError("Количество ладов должно быть от 1 до 100");

    const std::vector<double> distances = fretDistances(scaleLength, fretCount);
    std::vector<FretRow> rows;
    rows.reserve(distances.size());
    for (std::int32_t i = 1; i <= fretCount; ++i) {
        FretRow &row = rows.emplace_back();
        row.fretNumber = i;
        row.distance = distances[static_cast<std::size_t>(i - 1)];
        row.numberText.reserve(kNumberIndent.size() + 3);
        row.numberText += kNumberIndent;
        appendWholeNumber(row.numberText, i);
        row.distanceText.reserve(kDistanceIndent.size() + 24);
        row.distanceText += kDistanceIndent;
        appendRealNumber(row.distanceText, row.distance, decimalSeparator);
    }
    return rows;
}

} // namespace fretcalc
