// Writes the fuzzer's seed images into a directory: small images that reach
// every path of the reader (runs across sides and cylinders with a narrow
// sector range, interleaving, several disks) and the kinds of damage seen in
// real images. Each is a few kilobytes so that the fuzzer stays fast, but
// for the two slow shapes, 64 KiB each: a chain of records whose counts
// never end a walk, and tracks that enter one chain at different records.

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

// 64 KiB: a disk header, then one chain of 16-byte records that match
// nothing and whose counts never say a record is the last, then the sectors
// of SmallDisk's tracks. Every track is at the chain's first record, or with
// `entered`, at a record of its own.
Bytes Chain(bool entered) {
  constexpr size_t kImageSize = size_t{64} * 1024;
  Disk disk;
  disk.name = "CHAIN";
  d88test::Track chain;
  chain.number = 0;
  d88test::SectorRecord nothing;
  nothing.c = 0xFF;
  const size_t sectors = size_t{16} * (16 + 256);
  chain.records.assign((kImageSize - 688 - sectors) / 16, nothing);
  for (const d88test::Track& track : SmallDisk(false).tracks) {
    chain.records.insert(chain.records.end(), track.records.begin(),
                         track.records.end());
  }
  for (size_t k = 0; k < chain.records.size(); ++k) {
    chain.records[k].sectorCount = static_cast<int32_t>(k % 65534 + 2);
  }
  disk.tracks.push_back(chain);
  Bytes image = d88test::BuildImage({disk});
  for (int32_t t = 1; t < 164; ++t) {
    const uint32_t record = entered ? static_cast<uint32_t>(t) * 20 : 0;
    d88test::PutLE32(image, d88test::TrackEntryAt(0, t), 688 + 16 * record);
  }
  return image;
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

  // More sector counts on one track than d88info's line of them shows; the
  // fuzzer found a read past that line's table with such a track.
  Disk counts = SmallDisk(false);
  auto& track25 = counts.tracks[3].records;
  for (size_t i = 1; i < track25.size(); ++i) {
    track25[i].sectorCount = static_cast<int32_t>(20 + i);
  }
  track25.push_back(track25[1]);
  track25.back().sectorCount = 30;
  seeds.emplace_back("many_counts", d88test::BuildImage({counts}));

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
  seeds.emplace_back("endless_chain", Chain(false));
  seeds.emplace_back("entered_chain", Chain(true));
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
