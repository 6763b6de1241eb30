#include "tool/messages.h"

#include <cstring>

#include "d88/version.h"

namespace d88cut {

// "ファイルをオープンできません.\n" in Shift_JIS, spelled out byte by byte so
// that neither the source encoding nor the locale can change it.
const char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
static_assert(sizeof(kOpenFailureMessage) == 30 + 1,
              "the open-failure message is 30 bytes");

void PrintUsage(std::FILE* stream, int argc, char** argv, const char* fallback,
                const char* operands) {
  // An empty argument vector reaches Linux programs as one empty name.
  const char* program =
      argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : fallback;
  std::fprintf(stream, "Usage: %s %s\n", program, operands);
}

void PrintVersion(const char* name) {
  std::printf("%s %s\n", name, d88::kVersion);
}

CommonOption RecognizeCommonOption(const char* argument) {
  if (std::strcmp(argument, "--help") == 0 ||
      std::strcmp(argument, "-h") == 0) {
    return CommonOption::kHelp;
  }
  if (std::strcmp(argument, "--version") == 0 ||
      std::strcmp(argument, "-V") == 0) {
    return CommonOption::kVersion;
  }
  return CommonOption::kNone;
}

}  // namespace d88cut
