// Deriving the brand theme sits on the start-up path: the whole scheme is
// computed from the seed before the first frame.
#include <benchmark/benchmark.h>

#include "color/color_scheme.h"

namespace {

void BM_BrandSchemeFromSeed(benchmark::State& state) {
  for (auto _ : state) {
    vd::color::ColorScheme scheme = vd::color::tonalSpotScheme(0xFF0F7BF2, false, 0.0);
    benchmark::DoNotOptimize(scheme);
  }
}
BENCHMARK(BM_BrandSchemeFromSeed)->Unit(benchmark::kMicrosecond);

}  // namespace
