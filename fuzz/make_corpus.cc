// Writes the fuzzer's seed images into a directory: small images that reach
// every path of the reader (runs across sides and cylinders with a narrow
// sector range, interleaving, several disks) and the kinds of damage seen in
// real images. Each is a few kilobytes so that the fuzzer stays fast.

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "tests/image_builder.h"

namespace {

using d88test::Bytes;
using d88test::Disk;

// Tracks 10, 11, 24 and 25 of four 256-byte sectors each, which a sector
// range of 1-4 reads as one run per region.
Disk SmallDisk(bool interleaved) {
  Disk disk;
  disk.name = "SEED";
  for (int32_t t : {10, 11, 24, 25}) {
    disk.tracks.push_back(d88test::StandardTrack(t, 4, 256, interleaved));
  }
  return disk;
}

std::vector<std::pair<std::string, Bytes>> Seeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.emplace_back("sequential", d88test::BuildImage({SmallDisk(false)}));
  seeds.emplace_back("interleaved", d88test::BuildImage({SmallDisk(true)}));
  seeds.emplace_back("two_disks",
                     d88test::BuildImage({SmallDisk(false), SmallDisk(true)}));
  seeds.emplace_back("header_only", d88test::BuildImage({Disk{}}));

  Disk damaged = SmallDisk(false);
  damaged.mediaType = 0x20;
  damaged.writeProtect = 0x10;
  damaged.name = "\x83\x66\x83\x42\x83\x58\x83\x4E";  // Shift_JIS
  auto& track10 = damaged.tracks[0].records;
  track10[1] = track10[0];      // a duplicated identification
  track10[2].sectorCount = 9;   // counts that disagree
  track10[3].dataLength = 128;  // shorter than its size code says
  track10[3].deleted = 0x10;
  track10[3].status = 0xB0;
  auto& track11 = damaged.tracks[1].records;
  track11[0].c = 7;  // the wrong cylinder
  track11[1].n = 2;
  track11[1].data.resize(512);
  damaged.tracks[2].records[0].sectorCount = 0;
  seeds.emplace_back("damaged", d88test::BuildImage({damaged}));

  Bytes shared = d88test::BuildImage({SmallDisk(false)});
  for (int32_t t = 0; t < 164; ++t) {
    d88test::PutLE32(shared, d88test::TrackEntryAt(0, t),
                     d88test::TrackEntry(shared, 0, 10));
  }
  seeds.emplace_back("one_place", shared);

  Bytes cut = d88test::BuildImage({SmallDisk(false)});
  cut.resize(cut.size() - 300);
  seeds.emplace_back("cut_short", cut);

  Disk oversized = SmallDisk(false);
  oversized.sizeField = 0x7FFFFF00;
  Disk negative = SmallDisk(false);
  negative.sizeField = -688;
  seeds.emplace_back("odd_sizes", d88test::BuildImage({oversized}));
  seeds.emplace_back("negative_size",
                     d88test::Concat({d88test::BuildImage({SmallDisk(true)}),
                                      d88test::BuildImage({negative})}));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s directory\n", argv[0]);
    return 2;
  }
  try {
    for (const auto& [name, bytes] : Seeds()) {
      d88test::WriteFile(std::string(argv[1]) + "/" + name + ".d88", bytes);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
