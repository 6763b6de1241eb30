// Writes a sample D88 image: one two-sided disk of 40 cylinders, 16 sectors
// of 256 bytes per track, each sector's data telling it apart from every
// other. Stored interleaved (1, 3, 5, ..., 2, 4, ...) unless --sequential
// (1, 2, 3, ...) or --shuffled (each track in an order of its own that
// steps back and forth, the same on every run; the same bytes in every
// sector). --slow writes the slow-lookup benchmark image instead, and
// --damaged the disk with the kinds of damage old disks show: a sector of
// track 12 stored short with a CRC error, track 25 missing.

#include <cstdio>
#include <cstring>
#include <exception>

#include "tests/image_builder.h"

namespace {

void PrintUsage(std::FILE* stream, const char* program) {
  std::fprintf(
      stream,
      "Usage: %s [--sequential | --shuffled | --slow | --damaged] output.d88\n"
      "       %s --help\n",
      program, program);
}

}  // namespace

int main(int argc, char** argv) {
  enum class Order { kInterleaved, kSequential, kShuffled };
  Order order = Order::kInterleaved;
  bool slow = false;
  bool damaged = false;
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
    d88test::WriteFile(
        path, slow ? d88test::SlowImage(20000) : d88test::BuildImage({disk}));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
