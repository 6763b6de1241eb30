// read_prog: writes PROG's run of a D88 image to standard output, read the
// way d88cut cuts it, on a thread whose stack is only 64 KiB; a small
// program of a user of the d88 library who keeps the image on the stack.
//
//   read_prog IMAGE > PROG
//
// Exit status 0 when the whole region was read and written, 1 otherwise,
// with the reason on standard error.

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"
#include "d88/region.h"

namespace {

constexpr size_t kStackSize = size_t{64} * 1024;

struct Job {
  const char* path;
  const char* failure;  // null once the region was read in full
};

// The buffer is large and lives as long as the process; the image is small
// and lives on this thread's stack.
unsigned char region[d88::kMaxRegionSize];

void* ReadProg(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  d88::D88Image image;
  if (!image.Open(job.path)) {
    job.failure = "cannot open the image";
    return nullptr;
  }
  if (!image.SelectDisk(0)) {
    job.failure = "the image holds no disk";
    return nullptr;
  }
  image.SetSectorRange(1, 16);
  const d88::RegionEntry& prog = d88::RegionTable[0];
  const d88::RegionOutcome run = d88::ReadRegion(
      image, prog.track, prog.sector, d88::kRegionSizeCode, prog.size, region);
  job.failure = run.fromImage == prog.size ? nullptr : "PROG is not whole";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: read_prog IMAGE > PROG\n");
    return 1;
  }
  Job job{argv[1], "the reading thread did not run"};
  pthread_attr_t attributes;
  pthread_t thread{};
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, kStackSize) != 0 ||
      pthread_create(&thread, &attributes, ReadProg, &job) != 0 ||
      pthread_join(thread, nullptr) != 0) {
    std::fprintf(stderr, "read_prog: cannot run a thread of 64 KiB\n");
    return 1;
  }
  if (job.failure != nullptr) {
    std::fprintf(stderr, "%s: %s\n", job.path, job.failure);
    return 1;
  }
  const size_t size = static_cast<size_t>(d88::RegionTable[0].size);
  if (std::fwrite(region, 1, size, stdout) != size ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "standard output: cannot write\n");
    return 1;
  }
  return 0;
}
