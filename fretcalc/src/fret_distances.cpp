#include "fret_distances.h"

#include "fretcalc/fret_table.h"
#include "real_number.h"

#include <cassert>

namespace fretcalc {
namespace {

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
    // The table has checked its count; only a caller's bug goes beyond it.
    assert(fretCount >= 0 && fretCount <= kMaxFretCount);
    std::vector<double> distances;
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

} // namespace fretcalc
