// ReadSectors over the two regions d88cut cuts, on two images:
//   standard: a two-sided 40-cylinder disk, 16 sequential 256-byte sectors
//             per track;
//   slow:     tracks 10 to 26 all point at one chain of 20,000 records that
//             match nothing, followed by every wanted sector, so each lookup
//             reads some 20,000 headers.
// The "headers" counter is sector headers read per second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "d88/d88_image.h"
#include "tests/image_builder.h"

namespace {

constexpr int32_t kJunk = 20000;
constexpr int32_t kSectors = 16;

struct Region {
  int32_t track;
  int32_t size;
};
constexpr Region kRegions[] = {{10, 0xE000}, {24, 0x3000}};

unsigned char buffer[0x50000];

// Headers that one lookup of the k-th wanted sector reads: in the standard
// image its position in its track, in the slow image the whole junk chain
// and the wanted sectors before it.
int64_t HeadersRead(bool slow) {
  int64_t headers = 0;
  int64_t k = 0;
  for (const Region& region : kRegions) {
    for (int32_t s = 0; s < region.size / 256; ++s, ++k) {
      headers += slow ? kJunk + k + 1 : s % kSectors + 1;
    }
  }
  return headers;
}

void CutBoth(benchmark::State& state, bool slow) {
  d88test::TempDir dir;
  const std::string path = dir.File("image.d88");
  d88test::WriteFile(
      path, slow ? d88test::SlowImage(kJunk)
                 : d88test::BuildImage({d88test::StandardDisk(40, false)}));
  auto image = std::make_unique<d88::D88Image>();
  if (!image->Open(path.c_str()) || !image->SelectDisk(0)) {
    state.SkipWithError("cannot open the image");
    return;
  }
  for (auto _ : state) {
    for (const Region& region : kRegions) {
      const int32_t got =
          image->ReadSectors(region.track, region.track / 2, region.track % 2,
                             1, 1, buffer, region.size);
      if (got != region.size) state.SkipWithError("short read");
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.counters["headers"] =
      benchmark::Counter(static_cast<double>(HeadersRead(slow)) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ReadSectorsStandard(benchmark::State& state) { CutBoth(state, false); }
void BM_ReadSectorsSlow(benchmark::State& state) { CutBoth(state, true); }

BENCHMARK(BM_ReadSectorsStandard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSectorsSlow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
