// The fret table against the same loop in the machine's own extended
// arithmetic (x87 long double), for 24 and 100 frets.

#include "fretcalc/fret_table.h"
#include "src/fret_distances.h"
#include "x87_reference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Times the whole call from input texts to rows that carry texts, so parsing and formatting count
// here, unlike in the two benchmarks below, which pass numbers.
void CalculateTable(benchmark::State &state, const char *fretCount)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fretcalc::CalculateFretTable("648", fretCount));
}
// The middle argument only names the case; the quoted one becomes fretCount.
BENCHMARK_CAPTURE(CalculateTable, 24 frets with texts, "24");
BENCHMARK_CAPTURE(CalculateTable, 100 frets with texts, "100");

void PortableDistances(benchmark::State &state)
{
    // DoNotOptimize keeps the unused result from being optimized away; range(0) is the Arg
    // registered below.
    for (auto _ : state)
        benchmark::DoNotOptimize(fretcalc::fretDistances(648, static_cast<std::int32_t>(state.range(0))));
}
BENCHMARK(PortableDistances)->Arg(24)->Arg(100);

void HardwareDistances(benchmark::State &state)
{
    if (!fretcalc::testing::kHasX87LongDouble) {
        state.SkipWithError("long double is not the 80-bit format here");
        // SkipWithError only marks the run as failed and does not leave the function.
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fretcalc::testing::hardwareDistances(648, static_cast<std::int32_t>(state.range(0))));
}
// Same counts as PortableDistances, so the results pair up.
BENCHMARK(HardwareDistances)->Arg(24)->Arg(100);

} // namespace
