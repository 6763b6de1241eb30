// Runs d88info, listing and JSON, on its input as an image file: whatever
// the bytes, it must finish without a fault and with status 0.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tool/d88info/d88info.h"

namespace {

const std::string& InputPath() {
  static const std::string path = [] {
    const char* directory = getenv("TMPDIR");
    return std::string(directory != nullptr && *directory ? directory
                                                          : "/tmp") +
           "/d88info_fuzz_" + std::to_string(getpid()) + ".d88";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The listing itself is not looked at; only how the run ends.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* input = std::fopen(InputPath().c_str(), "wb");
  if (input == nullptr || std::fwrite(data, 1, size, input) != size ||
      std::fclose(input) != 0) {
    abort();
  }
  std::string path = InputPath();
  std::string json = "--json";
  std::string name = "d88info";
  char* listing[] = {name.data(), path.data(), nullptr};
  char* document[] = {name.data(), json.data(), path.data(), nullptr};
  if (d88info::RunD88Info(2, listing) != 0) abort();
  if (d88info::RunD88Info(3, document) != 0) abort();
  unlink(path.c_str());
  return 0;
}
