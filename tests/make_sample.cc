// Writes a sample D88 image: one two-sided disk of 40 cylinders, 16 sectors
// of 256 bytes per track, each sector's data telling it apart from every
// other. Stored interleaved (1, 3, 5, ..., 2, 4, ...) unless --sequential
// (1, 2, 3, ...) or --shuffled (each track in an order of its own that
// steps back and forth, the same on every run; the same bytes in every
// sector). --slow writes the slow-lookup benchmark image instead, and
// --damaged the disk with the kinds of damage old disks show: a sector of
// track 12 stored short with a CRC error, track 25 missing. --flagged
// writes a disk whose regions read in full past what sets sectors apart:
// track 10 holds 16 sectors of cylinder 99 before its own, and track 11 a
// deleted-data mark (R 2), a CRC error on data in full (R 4), R 6 stored
// twice and data longer than N says (R 8). --second-disk puts a second disk
// after the first, "SECOND": 14 cylinders of 12 sectors of 256 bytes each,
// stored in order, every byte of their data the inverse of the first disk's
// sector of the same track and R, and R 3 of track 2 with a CRC error.

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "tests/image_builder.h"

namespace {

void PrintUsage(std::FILE* stream, const char* program) {
  std::fprintf(
      stream,
      "Usage: %s [--sequential | --shuffled | --slow | --damaged | --flagged] "
      "[--second-disk] output.d88\n"
      "       %s --help\n",
      program, program);
}

}  // namespace

int main(int argc, char** argv) {
  enum class Order { kInterleaved, kSequential, kShuffled };
  Order order = Order::kInterleaved;
  bool slow = false;
  bool damaged = false;
  bool flagged = false;
  bool secondDisk = false;
  const char* path = nullptr;
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0) {
      PrintUsage(stdout, argv[0]);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (std::strcmp(argument, "--sequential") == 0) {
      order = Order::kSequential;
    } else if (std::strcmp(argument, "--shuffled") == 0) {
      order = Order::kShuffled;
    } else if (std::strcmp(argument, "--slow") == 0) {
      slow = true;
    } else if (std::strcmp(argument, "--damaged") == 0) {
      damaged = true;
    } else if (std::strcmp(argument, "--flagged") == 0) {
      flagged = true;
    } else if (std::strcmp(argument, "--second-disk") == 0) {
      secondDisk = true;
    } else if (argument[0] == '-' || path != nullptr) {
      // A mistyped option would otherwise become the name of the image.
      usable = false;
    } else {
      path = argument;
    }
  }
  if (!usable || path == nullptr) {
    PrintUsage(stderr, argv[0]);
    return 2;
  }
  try {
    d88test::Disk disk =
        order == Order::kShuffled
            ? d88test::ShuffledDisk(40)
            : d88test::StandardDisk(40, order == Order::kInterleaved);
    if (damaged) {
      for (d88test::SectorRecord& record : disk.tracks[12].records) {
        if (record.r == 7) {
          record.data.resize(128);
          record.status = 0xB0;
        }
      }
      disk.tracks.erase(disk.tracks.begin() + 25);
    }
    if (flagged) {
      // Stored first: a run finds the track's own sectors past them.
      std::vector<d88test::SectorRecord>& first = disk.tracks[10].records;
      std::vector<d88test::SectorRecord> other =
          d88test::StandardTrack(10, 16, 256, true).records;
      for (d88test::SectorRecord& record : other) record.c = 99;
      first.insert(first.begin(), other.begin(), other.end());
      std::vector<d88test::SectorRecord>& marked = disk.tracks[11].records;
      for (d88test::SectorRecord& record : marked) {
        if (record.r == 2) record.deleted = 0x10;
        if (record.r == 4) record.status = 0xB0;
        if (record.r == 8) record.data.resize(512, 0xE5);
      }
      d88test::SectorRecord again = marked.front();
      again.r = 6;
      again.data.assign(256, 0xE5);
      marked.push_back(again);
    }
    std::vector<d88test::Disk> disks = {disk};
    if (secondDisk) {
      d88test::Disk second;
      second.name = "SECOND";
      for (int32_t t = 0; t < 28; ++t) {
        second.tracks.push_back(d88test::StandardTrack(t, 12, 256, false));
        for (d88test::SectorRecord& record : second.tracks.back().records) {
          for (uint8_t& byte : record.data) byte = static_cast<uint8_t>(~byte);
          if (t == 2 && record.r == 3) record.status = 0xB0;
        }
      }
      disks.push_back(second);
    }
    d88test::WriteFile(
        path, slow ? d88test::SlowImage(20000) : d88test::BuildImage(disks));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
