#include "tool/d88info/d88info.h"

#include <cstdio>
#include <cstring>

#include "d88/d88_image.h"
#include "d88/region.h"
#include "tool/common/cli.h"
#include "tool/common/crc32.h"
#include "tool/d88info/text.h"
#include "tool/d88info/walk.h"

namespace d88info {
namespace {

// d88info's own image, apart from d88cut's.
d88::D88Image image;

constexpr char kOperands[] = "[--json | -s] [--crc32] d88file...";

// What the command line asks for, read in one pass: options anywhere,
// every argument after "--" an operand.
struct CommandLine {
  cli::CommonOption asked = cli::CommonOption::kNone;  // the first
  bool json = false;
  bool summary = false;
  bool crc32 = false;
  const char* unknown = nullptr;  // the first option not known
  int32_t operands = 0;
};

enum class Argument : int32_t { kOperand, kEndOfOptions, kOption };

// What `argument` is, the arguments before it having left `*options`:
// true until "--", which makes it false. The one rule both passes over
// the command line follow. A lone "-" is a file's name, as it is to most
// tools that take files.
Argument SortArgument(const char* argument, bool* options) {
  if (!*options || argument[0] != '-' || argument[1] == '\0') {
    return Argument::kOperand;
  }
  if (std::strcmp(argument, "--") != 0) return Argument::kOption;
  *options = false;
  return Argument::kEndOfOptions;
}

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const Argument kind = SortArgument(argument, &options);
    if (kind == Argument::kOperand) {
      ++line.operands;
    } else if (kind == Argument::kEndOfOptions) {
      continue;
    } else if (std::strcmp(argument, "--json") == 0) {
      line.json = true;
    } else if (std::strcmp(argument, "--summary") == 0 ||
               std::strcmp(argument, "-s") == 0) {
      line.summary = true;
    } else if (std::strcmp(argument, "--crc32") == 0) {
      line.crc32 = true;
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

// Writes what standard output has been given so far, so that a message on
// standard error comes after it in a log that holds both.
void FlushOutput() {
  standardOutput.Flush();
  cli::FlushStandardOutput();
}

// Why an image failed, as its message gives it after the name.
struct Failure {
  bool reading;  // a read failed, rather than the open
  int error;     // errno value
};

void ReportFailure(const char* path, const Failure& failure, bool json) {
  char reason[cli::kImageFailureSize];
  cli::FormatImageFailure(failure.reading, failure.error, reason);
  if (json) WriteErrorLine(path, reason);
  FlushOutput();
  std::fprintf(stderr, "d88info: %s: %s\n", path, reason);
}

// Opens `path` as the image; false, with why in `*failure`, when it cannot.
bool OpenImage(const char* path, Failure* failure) {
  if (image.Open(path)) return true;
  *failure = image.GetReadError() != 0 ? Failure{true, image.GetReadError()}
                                       : Failure{false, image.GetOpenError()};
  return false;
}

// The CRC is of the file the verdicts are read from: read by the image's
// own descriptor, never by opening the name again, which may lead to
// another file by then.
bool ComputeCrc(char text[9], Failure* failure) {
  uint32_t crc = 0;
  if (!cli::ComputeImageCrc32(image, &crc)) {
    *failure = Failure{true, image.GetReadError()};
    return false;
  }
  cli::FormatCrc32(crc, text);
  return true;
}

// One image listed or written as a document; false when it failed, which
// is then reported.
bool InspectImage(const char* path, const CommandLine& line, bool first) {
  Failure failure{};
  char crc[9];
  bool done =
      OpenImage(path, &failure) && (!line.crc32 || ComputeCrc(crc, &failure));
  if (done) {
    ImageStart start;
    start.path = path;
    start.crc32 = line.crc32 ? crc : nullptr;
    start.first = first;
    done =
        WalkImage(image, start, line.json ? kJsonRenderer : kListingRenderer);
    if (!done) failure = Failure{true, image.GetReadError()};
  }
  image.Open(nullptr);
  if (!done) ReportFailure(path, failure, line.json);
  return done;
}

// --- The summary: a line per image -------------------------------------------

constexpr int32_t kMaxVerdicts = 8;
constexpr int32_t kVerdictSize = 32;
char verdicts[kMaxVerdicts][kVerdictSize];
int32_t verdictCount = 0;
// Whether the image being summarized looks like a D88 image.
bool looksLikeD88 = true;

// The verdict of a region as the JSON document's status, read and flagged
// give it.
void KeepVerdict(const d88::RegionEntry&, const d88::RegionAccount& account,
                 bool first) {
  if (first) verdictCount = 0;
  if (verdictCount == kMaxVerdicts) return;
  char* verdict = verdicts[verdictCount++];
  const d88::RegionOutcome& outcome = account.outcome;
  // "not-d88" says why a region is absent. A file unlike a D88 image that
  // d88cut still cuts a region of gets that region's verdict, as its
  // cut's files are there to say.
  if (outcome.status == d88::RegionStatus::kAbsent) {
    FormatText(verdict, kVerdictSize, looksLikeD88 ? "absent" : "not-d88");
  } else if (outcome.status == d88::RegionStatus::kPartial) {
    FormatText(verdict, kVerdictSize, "partial:%d", outcome.fromImage);
  } else if (account.flagged > 0) {
    FormatText(verdict, kVerdictSize, "flagged:%d", account.flagged);
  } else {
    FormatText(verdict, kVerdictSize, "complete");
  }
}

void PrintSummaryHeader() {
  standardOutput.Put("disks");
  for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
       ++entry) {
    standardOutput.PutChar('\t');
    standardOutput.Put(entry->name);
  }
  standardOutput.Put("\tcrc32\tfile\n");
}

// The name last, as given but for bytes below 0x20 and 0x7F, each a "?",
// so that no name can make a line, or a field, of its own.
void PrintSummaryName(const char* path) {
  for (const char* p = path; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    standardOutput.PutChar(byte < 0x20 || byte == 0x7F ? '?' : *p);
  }
  standardOutput.PutChar('\n');
}

// Each verdict is `each` when it is not null, else the one kept.
void PrintSummaryLine(const char* disks, const char* each, const char* crc,
                      const char* path) {
  standardOutput.Put(disks);
  int32_t region = 0;
  for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
       ++entry, ++region) {
    standardOutput.PutChar('\t');
    standardOutput.Put(each != nullptr ? each : verdicts[region]);
  }
  standardOutput.PutChar('\t');
  standardOutput.Put(crc);
  standardOutput.PutChar('\t');
  PrintSummaryName(path);
}

// Only what the line needs is read: the disks' headers, disk 0's likeness
// and both regions, and the CRC; no other track is walked.
bool SummarizeImage(const char* path) {
  Failure failure{};
  char crc[9];
  bool done = OpenImage(path, &failure);
  if (done) {
    image.SetSectorRange(kFirstSector, kLastSector);
    cli::Likeness likeness = cli::Likeness::kD88;
    done = cli::JudgeLikeness(image, &likeness);
    looksLikeD88 = likeness == cli::Likeness::kD88;
    done = done && WalkRegions(image, KeepVerdict);
    if (!done) failure = Failure{true, image.GetReadError()};
    done = done && ComputeCrc(crc, &failure);
  }
  char disks[16];
  FormatText(disks, sizeof disks, "%d", image.GetDiskCount());
  image.Open(nullptr);
  if (!done) {
    PrintSummaryLine("-", "error", "-", path);
    ReportFailure(path, failure, false);
    return false;
  }
  PrintSummaryLine(disks, nullptr, crc, path);
  return true;
}

void PrintHelp(int argc, char** argv) {
  cli::PrintUsage(stdout, argc, argv, "d88info", kOperands);
  std::printf(
      "Shows what each D88 image d88file holds: its disks, their tracks and\n"
      "sectors, the damage seen in them, and whether d88cut can cut each of\n"
      "its regions from disk 0, and if not, why. The listings go to\n"
      "standard output, a blank line between two; the images are only read.\n"
      "  --json         print one JSON document per image instead, a line\n"
      "                 each\n"
      "  -s, --summary  print a header, then a line per image: its disks,\n"
      "                 each region's verdict, its CRC-32 and its name,\n"
      "                 separated by tabs\n"
      "  --crc32        also give the CRC-32 of each file\n"
      "  -h, --help     print this help\n"
      "  -V, --version  print the version\n"
      "Options may come before or after the images; \"--\" ends them, and a\n"
      "file named like an option is also given as ./--help.\n"
      "Exit status: 0 when every image was read, whatever it holds; 1 for a\n"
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
  if (line.summary && line.json) {
    std::fprintf(stderr,
                 "d88info: --summary and --json cannot be given together\n");
    cli::PrintUsage(stderr, argc, argv, "d88info", kOperands);
    return 1;
  }
  if (line.operands == 0) {
    cli::PrintUsage(stderr, argc, argv, "d88info", kOperands);
    return 1;
  }
  if (line.summary) PrintSummaryHeader();
  // Whether a listing was written before is told by the writer, since an
  // image whose first read fails writes nothing.
  const uint64_t start = standardOutput.Count();
  int status = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* path = argv[i];
    if (SortArgument(path, &options) != Argument::kOperand) continue;
    const bool done =
        line.summary
            ? SummarizeImage(path)
            : InspectImage(path, line, standardOutput.Count() == start);
    if (!done) status = 1;
  }
  standardOutput.Finish();
  return status;
}

}  // namespace d88info
