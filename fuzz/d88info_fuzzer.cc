// Runs d88info, listing and JSON, on its input as an image file: whatever
// the bytes, it must finish without a fault and with status 0.

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tool/d88info/d88info.h"

namespace {

// The input as a file: one in memory, made once and rewritten for each
// input, and named by its /proc entry. Nothing is left behind when a crash
// ends the run.
int inputFile = -1;
std::string inputPath;

void WriteInput(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote =
        pwrite(inputFile, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) abort();
    done += static_cast<size_t>(wrote);
  }
  if (ftruncate(inputFile, static_cast<off_t>(size)) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The listing itself is not looked at; only how the run ends.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) abort();
  inputFile = memfd_create("d88info_fuzz_input", MFD_CLOEXEC);
  if (inputFile < 0) abort();
  inputPath = "/proc/self/fd/" + std::to_string(inputFile);
  if (access(inputPath.c_str(), R_OK) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  std::string path = inputPath;
  std::string json = "--json";
  std::string name = "d88info";
  char* listing[] = {name.data(), path.data(), nullptr};
  char* document[] = {name.data(), json.data(), path.data(), nullptr};
  if (d88info::RunD88Info(2, listing) != 0) abort();
  if (d88info::RunD88Info(3, document) != 0) abort();
  return 0;
}
