// The speed of d88info's CRC-32 over a buffer of 64 MiB, in bytes per
// second: what --crc32 and --summary add to a run, past reading the file.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tool/common/crc32.h"

namespace {

void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> buffer(64u << 20);
  uint32_t seed = 1;
  for (uint8_t& byte : buffer) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(cli::UpdateCrc32(0, buffer.data(), buffer.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(buffer.size()));
}

}  // namespace

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
