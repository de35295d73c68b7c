// The fret table against the same loop in the machine's own extended
// arithmetic (x87 long double), for 24 and 100 frets.

#include "fret_table.h"
#include "real_number.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

void CalculateTable(benchmark::State &state, const char *fretCount)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fretcalc::CalculateFretTable("648", fretCount));
}
BENCHMARK_CAPTURE(CalculateTable, 24 frets with texts, "24");
BENCHMARK_CAPTURE(CalculateTable, 100 frets with texts, "100");

void PortableDistances(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fretcalc::fretDistances(648, static_cast<std::int32_t>(state.range(0))));
}
BENCHMARK(PortableDistances)->Arg(24)->Arg(100);

// The x87 loop, each stored value a double; the vector as in fretDistances.
std::vector<double> hardwareDistances(std::int32_t scaleLength, std::int32_t fretCount)
{
    long double ratio = 0;
    std::memcpy(&ratio, &fretcalc::SemitoneRatio.sig, 8);
    const auto signExp = static_cast<std::uint16_t>(fretcalc::SemitoneRatio.exp);
    std::memcpy(reinterpret_cast<char *>(&ratio) + 8, &signExp, 2);
    const long double tenth = fretcalc::kTenth;

    std::vector<double> distances;
    distances.reserve(static_cast<std::size_t>(fretCount));
    const double length = scaleLength;
    double remaining = static_cast<double>(length / ratio);
    double spacing = static_cast<double>(length - static_cast<long double>(remaining));
    double sum = 0;
    for (std::int32_t i = 1; i <= fretCount; ++i) {
        const double nextRemaining = static_cast<double>(remaining / ratio);
        const double nextSpacing = static_cast<double>(static_cast<long double>(remaining) - nextRemaining);
        sum = static_cast<double>(static_cast<long double>(spacing) + sum);
        distances.push_back(static_cast<double>(static_cast<long double>(std::llrintl(sum / tenth)) * tenth));
        remaining = nextRemaining;
        spacing = nextSpacing;
    }
    return distances;
}

void HardwareDistances(benchmark::State &state)
{
    if (std::numeric_limits<long double>::digits != 64) {
        state.SkipWithError("long double is not the 80-bit format here");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(hardwareDistances(648, static_cast<std::int32_t>(state.range(0))));
}
BENCHMARK(HardwareDistances)->Arg(24)->Arg(100);

} // namespace
