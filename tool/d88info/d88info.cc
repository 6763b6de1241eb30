#include "tool/d88info/d88info.h"

#include <cstdio>
#include <cstring>

#include "d88/d88_image.h"
#include "tool/common/cli.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

// d88info's own image, apart from d88cut's.
d88::D88Image image;

constexpr char kOperands[] = "[--json] d88file";

// What the command line asks for, read in one pass: options anywhere,
// every argument after "--" an operand.
struct CommandLine {
  cli::CommonOption asked = cli::CommonOption::kNone;  // the first
  bool json = false;
  const char* unknown = nullptr;  // the first option not known
  const char* path = nullptr;
  int32_t operands = 0;
};

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" is a file's name, as it is to most tools that take files.
    if (!options || argument[0] != '-' || argument[1] == '\0') {
      line.path = argument;
      ++line.operands;
    } else if (std::strcmp(argument, "--") == 0) {
      options = false;
    } else if (std::strcmp(argument, "--json") == 0) {
      line.json = true;
    } else if (const cli::CommonOption option =
                   cli::RecognizeCommonOption(argument);
               option != cli::CommonOption::kNone) {
      if (line.asked == cli::CommonOption::kNone && line.unknown == nullptr)
        line.asked = option;
    } else if (line.unknown == nullptr &&
               line.asked == cli::CommonOption::kNone) {
      line.unknown = argument;
    }
  }
  return line;
}

// Ends a run whose read of the image failed: what was listed before stays,
// followed by the reason.
int ReportReadError(const char* path) {
  standardOutput.Finish();
  std::fprintf(stderr, "d88info: %s: cannot read: %s\n", path,
               std::strerror(image.GetReadError()));
  return 1;
}

void PrintHelp(int argc, char** argv) {
  cli::PrintUsage(stdout, argc, argv, "d88info", kOperands);
  std::printf(
      "Shows what the D88 image d88file holds: its disks, their tracks and\n"
      "sectors, the damage seen in them, and whether d88cut can cut each of\n"
      "its regions from disk 0, and if not, why. The listing goes to\n"
      "standard output; the image is only read.\n"
      "  --json         print the same as one JSON document\n"
      "  -h, --help     print this help\n"
      "  -V, --version  print the version\n"
      "Options may come before or after d88file; \"--\" ends them, and a\n"
      "file named like an option is also given as ./--help.\n"
      "Exit status: 0 when the image was read, whatever it holds; 1 for a\n"
      "wrong command line, an image that cannot be opened or read, or\n"
      "standard output that could not be written.\n");
}

}  // namespace

int RunD88Info(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  // Whichever of help, version or an unknown option came first decides.
  if (line.unknown != nullptr) {
    std::fprintf(stderr, "d88info: unknown option '%s'\n", line.unknown);
    cli::PrintUsage(stderr, argc, argv, "d88info", kOperands);
    return 1;
  }
  if (line.asked == cli::CommonOption::kHelp) {
    PrintHelp(argc, argv);
    return 0;
  }
  if (line.asked == cli::CommonOption::kVersion) {
    cli::PrintVersion("d88info");
    return 0;
  }
  if (line.operands != 1) {
    cli::PrintUsage(stderr, argc, argv, "d88info", kOperands);
    return 1;
  }
  if (!image.Open(line.path)) {
    if (image.GetReadError() != 0) return ReportReadError(line.path);
    std::fprintf(stderr, "d88info: %s: %s\n", line.path,
                 std::strerror(image.GetOpenError()));
    return 1;
  }
  if (!WalkImage(image, line.path,
                 line.json ? kJsonRenderer : kListingRenderer)) {
    return ReportReadError(line.path);
  }
  image.Open(nullptr);
  standardOutput.Finish();
  return 0;
}

}  // namespace d88info
