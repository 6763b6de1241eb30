#include "tool/d88cut/d88cut.h"

#include <cstdio>
#include <cstring>

#include "tool/common/cli.h"
#include "tool/common/likeness.h"
#include "tool/common/stop_text.h"
#include "tool/d88cut/output_file.h"

namespace d88cut {
namespace {

// Keeps standard output ahead of what goes to standard error, so that a
// combined log reads in the order things happened.
void FlushOutputBeforeError() { cli::FlushStandardOutput(); }

// What the open image is, in `storage`; null when no image is open.
const d88::FileIdentity* IdentifyImage(d88::FileIdentity* storage) {
  return image.GetFileIdentity(storage) ? storage : nullptr;
}

// Writes `size` bytes of `data` to `name`, never over the image; reports and
// returns false on any failure.
bool WriteRegionFile(const char* name, const unsigned char* data,
                     int32_t size) {
  d88::FileIdentity source{};
  const int error = WriteOutputFile(name, data, size, IdentifyImage(&source));
  if (error == 0) return true;
  FlushOutputBeforeError();
  if (error == kOutputIsImage) {
    std::fprintf(stderr, "%s: cannot write: it is the image being read\n",
                 name);
  } else {
    std::fprintf(stderr, "%s: cannot write: %s\n", name, std::strerror(error));
  }
  return false;
}

// The account of the region being cut.
d88::RegionAccount account;

// The image's name as given, for messages about reading it.
const char* imageName = "";

// Says that a read of the image failed while `name` was being cut.
void TellReadFailure(const char* name) {
  FlushOutputBeforeError();
  std::fprintf(stderr, "%s: cannot read %s: %s\n", name, imageName,
               std::strerror(image.GetReadError()));
}

// Whether the image looks like a D88 image, judged once a region of the
// run is found not cut, and whether the run has said that it does not;
// CutRegions starts each run afresh.
bool likenessJudged = false;
cli::Likeness likeness = cli::Likeness::kD88;
bool toldNotD88 = false;

// Says why `name` is not cut, in d88info's words: where its run stopped, or
// once for the whole image, that it does not look like a D88 image. False
// when a read of the image failed while it was judged (told).
bool TellNotCut(const char* name, const d88::D88Image::RunStop& stop) {
  if (!likenessJudged) {
    if (!cli::JudgeLikeness(image, &likeness)) {
      TellReadFailure(name);
      return false;
    }
    likenessJudged = true;
  }
  FlushOutputBeforeError();
  if (likeness != cli::Likeness::kD88) {
    if (!toldNotD88) {
      std::fprintf(stderr, "d88cut: %s: does not look like a D88 image: %s\n",
                   imageName, cli::DescribeLikeness(likeness));
    }
    toldNotD88 = true;
    return true;
  }
  char reason[cli::kStopTextSize];
  cli::DescribeStop(stop, reason);
  std::fprintf(stderr, "%s: not cut: %s\n", name, reason);
  return true;
}

// After `name` was left unwritten, says what of that name the directory
// still holds: a file left by an earlier run would pass for this one's.
void TellWhatIsLeft(const char* name) {
  d88::FileIdentity source{};
  const LeftEntry left = FindLeftEntry(name, IdentifyImage(&source));
  if (left == LeftEntry::kNothing) return;
  FlushOutputBeforeError();
  if (left == LeftEntry::kImage) {
    std::fprintf(stderr, "%s: %s here is the image being read\n", name, name);
  } else {
    std::fprintf(stderr, "%s: the %s here was left as it was\n", name, name);
  }
}

// Opens `path` as the process-wide image and makes it ready to cut: disk 0
// current, sectors 1-16. False when the image cannot be opened, or cannot
// be read as far as disk 0's header.
bool PrepareImage(const char* path) {
  if (!image.Open(path)) return false;
  imageName = path;
  // With no disk the selection fails and every read after it finds nothing,
  // which is the successful run, each region not cut, that an image without
  // disks gets; a failed read is no such image, and nothing could be told
  // of it.
  if (!image.SelectDisk(0) && image.GetReadError() != 0) return false;
  image.SetSectorRange(1, 16);
  return true;
}

// The help for `d88cut --help`; the regions come from the table itself.
void PrintHelp(int argc, char** argv) {
  cli::PrintUsage(stdout, argc, argv, "d88cut", "[d88file]");
  std::printf(
      "Cuts regions of disk 0 of the D88 image d88file into files of the\n"
      "current directory, replacing files of those names:\n");
  for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
       ++entry) {
    std::printf("  %s: %d bytes from track %d\n", entry->name, entry->size,
                entry->track);
  }
  std::printf(
      "Each file is announced on standard output before it is written; the\n"
      "image is only read. A region the image does not hold is not cut;\n"
      "standard error says why, in d88info's words, and names any file of\n"
      "its name left as it was. An image that cannot be opened gets a fixed\n"
      "message in Shift_JIS, then a line with the reason. A file named like\n"
      "an option is given as ./--help.\n"
      "Exit status: 0 when the image was read and every file due was\n"
      "written; 1 for a wrong command line, an image that cannot be opened\n"
      "or read, or a file or standard output that could not be written.\n");
}

}  // namespace

d88::D88Image image;

unsigned char TransferBuffer[kTransferBufferSize];

int32_t CutRegion(const char* name, int32_t track, int32_t sector, int32_t n,
                  int32_t offset, int32_t size) {
  if (offset < 0 || size < 0 || offset > kTransferBufferSize - size) {
    return 0;
  }
  // The bytes past a failed read are unknown, not absent: writing them as
  // zeros would replace a good file with a wrong one. What the image says
  // of the sectors is part of the cut, so a failure to learn it fails it
  // too.
  if (!d88::AccountRegion(image, track, sector, n, offset + size,
                          TransferBuffer, &account)) {
    TellReadFailure(name);
    TellWhatIsLeft(name);
    return -1;
  }
  const d88::RegionOutcome& outcome = account.outcome;
  if (outcome.status == d88::RegionStatus::kAbsent) {
    const bool told = TellNotCut(name, outcome.stop);
    TellWhatIsLeft(name);
    return told ? 0 : -1;
  }

  std::printf("cutting ... %s\n", name);
  if (!WriteRegionFile(name, TransferBuffer + offset, size)) {
    TellWhatIsLeft(name);
    return -1;
  }
  // The leading `offset` bytes are read but not written, so they are not
  // counted either.
  const int32_t written =
      outcome.fromImage > offset ? outcome.fromImage - offset : 0;
  if (written < size) {
    FlushOutputBeforeError();
    std::fprintf(stderr,
                 "%s: only %d of %d bytes could be read; the rest is filled "
                 "with zeros\n",
                 name, written, size);
  }
  // The image itself records that these could not be read, or were
  // deleted: a cut that hid it would be a failure told as a success.
  if (account.damaged > 0) {
    FlushOutputBeforeError();
    std::fprintf(stderr,
                 "%s: %d of %d sectors carry an error status or a deleted "
                 "mark in the image; d88info lists them\n",
                 name, account.damaged, account.sectorCount);
  }
  return size;
}

bool CutRegions(const d88::RegionEntry* table) {
  likenessJudged = false;
  toldNotD88 = false;
  bool written = true;
  for (const d88::RegionEntry* entry = table; entry->track != 0; ++entry) {
    if (CutRegion(entry->name, entry->track, entry->sector,
                  d88::kRegionSizeCode, 0, entry->size) < 0) {
      written = false;
    }
  }
  return written;
}

int RunD88Cut(int argc, char** argv) {
  // Before anything is written, standard output included: under a file-size
  // limit a write then fails and says so, and the other file is still cut.
  PrepareOutputFiles();
  if (argc != 2) {
    cli::PrintUsage(stderr, argc, argv, "d88cut", "[d88file]");
    return 1;
  }
  // Only as the one argument; anything else is an image's name, as it
  // always was.
  switch (cli::RecognizeCommonOption(argv[1])) {
    case cli::CommonOption::kHelp:
      PrintHelp(argc, argv);
      return 0;
    case cli::CommonOption::kVersion:
      cli::PrintVersion("d88cut");
      return 0;
    case cli::CommonOption::kNone:
      break;
  }
  if (!PrepareImage(argv[1])) {
    // The fixed message first, as it always was, then the reason in words
    // any terminal shows.
    const bool reading = image.GetReadError() != 0;
    char reason[cli::kImageFailureSize];
    cli::FormatImageFailure(
        reading, reading ? image.GetReadError() : image.GetOpenError(), reason);
    std::fprintf(stderr, "%sd88cut: %s: %s\n", cli::kOpenFailureMessage,
                 argv[1], reason);
    return 1;
  }
  return CutRegions(d88::RegionTable) ? 0 : 1;
}

}  // namespace d88cut
