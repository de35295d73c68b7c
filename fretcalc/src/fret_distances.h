#pragma once

#include "extended.h"

#include <cstdint>
#include <vector>

namespace fretcalc {

// From one fret to the next the vibrating length is divided by this: the
// extended value nearest 1.05946 (not the double nearest it, and not 2^(1/12)).
// It exceeds 1.05946 by about 4.9e-20.
inline constexpr Extended SemitoneRatio{false, kExtendedBias, 0x879C'62A1'B5C7'CD8A};

// The distances of the table alone: R[1..fretCount] for a scale length in
// millimetres, fretCount from 0 to kMaxFretCount. The rows of a count are a
// prefix of those of a larger count.
std::vector<double> fretDistances(std::int32_t scaleLength, std::int32_t fretCount);

} // namespace fretcalc
