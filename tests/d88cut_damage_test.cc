// Damaged and hostile images and output faults, end to end: whatever the
// bytes, d88cut must end with the exact files, messages and status that its
// rules give, and leave the image as it was.

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/cut_check.h"
#include "tests/image_builder.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Outcome;

constexpr int32_t kProgSize = 57344;
constexpr int32_t kMusmodSize = 12288;
constexpr size_t kRecordSize = 16 + 256;

std::string ToolPath() { return d88test::ToolPath("D88CUT", D88CUT_PATH); }
std::string InfoPath() { return d88test::ToolPath("D88INFO", D88INFO_PATH); }

// A standard disk stored in order, with no name, so that the header bytes
// after its first are all zero.
Disk Plain() {
  Disk disk = d88test::StandardDisk(40, false);
  disk.name = "";
  return disk;
}

Bytes PlainImage() { return d88test::BuildImage({Plain()}); }

// Where record `index` (in stored order) of `track` starts in PlainImage.
size_t RecordAt(const Bytes& image, int32_t track, size_t index) {
  return d88test::TrackEntry(image, 0, track) + index * kRecordSize;
}

using Expected = d88test::ExpectedCut;

// What a run gives when `prog` and `musmod` bytes of PROG's and MUSMOD's
// standard runs came from the image, the sectors read in full and what
// arrived of the one that fell short (none: the region was not found).
Expected Cut(std::optional<int32_t> prog, std::optional<int32_t> musmod) {
  Expected expected;
  const auto add = [&](const char* name, int32_t track, int32_t size,
                       std::optional<int32_t> got) {
    if (!got) return;
    expected.out += std::string("cutting ... ") + name + "\n";
    if (*got < size) {
      expected.err += std::string(name) + ": only " + std::to_string(*got) +
                      " of " + std::to_string(size) +
                      " bytes could be read; the rest is filled with zeros\n";
    }
    Bytes bytes = d88test::ExpectedRun(track, *got);
    bytes.resize(static_cast<size_t>(size), 0);
    expected.files[name] = bytes;
  };
  add("PROG", 10, kProgSize, prog);
  add("MUSMOD", 24, kMusmodSize, musmod);
  return expected;
}

class DamagedImageTest : public testing::Test {
 public:
  // Runs the tool on `image` in a fresh directory and in one with older
  // files, and checks everything the runs leave against `expected`.
  void ExpectCut(const Bytes& image, const Expected& expected) {
    d88test::ExpectCutAsTold(ToolPath(), InfoPath(), image, expected);
  }

 protected:
  d88test::WorkDir work;
};

struct Case {
  const char* what;
  std::function<Bytes()> image;
  Expected expected;
};

void RunCases(DamagedImageTest& test, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test.ExpectCut(c.image(), c.expected);
  }
}

// An image whose table entry for `track` is `entry`, with the size field set
// to `size` when given.
std::function<Bytes()> WithEntry(int32_t track, uint32_t entry,
                                 std::optional<uint32_t> size = {}) {
  return [=] {
    Bytes image = PlainImage();
    d88test::PutLE32(image, d88test::TrackEntryAt(0, track), entry);
    if (size) d88test::PutLE32(image, 0x1C, *size);
    return image;
  };
}

std::function<Bytes()> WithSize(uint32_t size) {
  return [=] {
    Bytes image = PlainImage();
    d88test::PutLE32(image, 0x1C, size);
    return image;
  };
}

TEST_F(DamagedImageTest, TrackTableEntries) {
  const Bytes plain = PlainImage();
  const uint32_t diskSize = static_cast<uint32_t>(plain.size());
  const uint32_t track10 = d88test::TrackEntry(plain, 0, 10);
  RunCases(*this,
           {
               {"negative", WithEntry(10, 0xFFFFFFF0u), Cut({}, kMusmodSize)},
               {"the most negative", WithEntry(10, 0x80000000u),
                Cut({}, kMusmodSize)},
               {"0", WithEntry(10, 0), Cut({}, kMusmodSize)},
               // The disk header read as records: its count field is zero.
               {"1", WithEntry(10, 1), Cut({}, kMusmodSize)},
               {"equal to the disk size", WithEntry(10, diskSize),
                Cut({}, kMusmodSize)},
               {"past the disk size", WithEntry(10, diskSize + 1),
                Cut({}, kMusmodSize)},
               {"2,147,483,647 inside a disk that large",
                WithEntry(10, 0x7FFFFFFF, 0x7FFFFFFF), Cut({}, kMusmodSize)},
               {"track 11 at track 10's records", WithEntry(11, track10),
                Cut(4096, kMusmodSize)},
               {"every track at track 10's records",
                [&] {
                  Bytes image = PlainImage();
                  for (int32_t t = 0; t < 164; ++t) {
                    d88test::PutLE32(image, d88test::TrackEntryAt(0, t),
                                     track10);
                  }
                  return image;
                },
                Cut(4096, {})},
           });
}

TEST_F(DamagedImageTest, DiskSizes) {
  const uint32_t fileSize = static_cast<uint32_t>(PlainImage().size());
  RunCases(*this, {
                      {"0", WithSize(0), Cut({}, {})},
                      {"negative", WithSize(0xFFFFFFFFu), Cut({}, {})},
                      {"smaller than the header", WithSize(100), Cut({}, {})},
                      {"larger than the file", WithSize(2 * fileSize),
                       Cut(kProgSize, kMusmodSize)},
                      {"a second disk whose end passes 2,147,483,647",
                       [] {
                         Disk far;
                         far.sizeField = 0x7FFFFFFF;
                         return d88test::BuildImage({Plain(), far});
                       },
                       Cut(kProgSize, kMusmodSize)},
                      {"65 disks",
                       [] {
                         std::vector<Disk> disks(65);
                         disks[0] = Plain();
                         return d88test::BuildImage(disks);
                       },
                       Cut(kProgSize, kMusmodSize)},
                  });
}

// An image whose track 10 records are changed by `change` before building.
std::function<Bytes()> WithTrack10(
    std::function<void(std::vector<d88test::SectorRecord>&)> change) {
  return [=] {
    Disk disk = Plain();
    change(disk.tracks[10].records);
    return d88test::BuildImage({disk});
  };
}

// Puts `junk` records that match nothing before track 10's sectors, and
// gives every record of the track a count that never says it is the last.
std::function<void(std::vector<d88test::SectorRecord>&)> JunkBefore(
    size_t junk) {
  return [junk](std::vector<d88test::SectorRecord>& records) {
    d88test::SectorRecord nothing;
    nothing.c = 0xFF;
    records.insert(records.begin(), junk, nothing);
    for (size_t k = 0; k < records.size(); ++k) {
      records[k].sectorCount = static_cast<int32_t>(k % 65534 + 2);
    }
  };
}

TEST_F(DamagedImageTest, SectorCounts) {
  RunCases(*this,
           {
               {"0 in every header", WithTrack10([](auto& records) {
                  for (auto& record : records) record.sectorCount = 0;
                }),
                Cut({}, kMusmodSize)},
               {"1 in every header: only the first stored is found",
                WithTrack10([](auto& records) {
                  for (auto& record : records) record.sectorCount = 1;
                }),
                Cut(256, kMusmodSize)},
               {"3 in the third header only",
                WithTrack10([](auto& records) { records[2].sectorCount = 3; }),
                Cut(768, kMusmodSize)},
               // The search for sector 5 runs on into track 11, whose first
               // header, the sixteenth seen, ends it.
               {"65,535 in every header, sector 5 missing",
                WithTrack10([](auto& records) {
                  records.erase(records.begin() + 4);
                  for (auto& record : records) record.sectorCount = 65535;
                }),
                Cut(1024, kMusmodSize)},
               // No track holds more than 65,535 records: with counts that
               // never end a walk, one ends after that many headers all the
               // same.
               {"sector 1 the 65,535th header of track 10",
                WithTrack10(JunkBefore(65534)), Cut(256, kMusmodSize)},
               {"sector 1 the 65,536th header of track 10",
                WithTrack10(JunkBefore(65535)), Cut({}, kMusmodSize)},
           });
}

TEST_F(DamagedImageTest, DataLengths) {
  const auto length = [](size_t index, uint16_t value) {
    return [=] {
      Bytes image = PlainImage();
      d88test::PutLE16(image, RecordAt(image, 10, index) + 14, value);
      return image;
    };
  };
  RunCases(*this,
           {
               {"0 for sector 2", length(1, 0), Cut(256, kMusmodSize)},
               // Only the 128 bytes the length gives arrive, though the file
               // holds the whole sector there.
               {"128 for sector 2", length(1, 128), Cut(384, kMusmodSize)},
               // The first 256 bytes are the sector's; the rest is skipped.
               {"512 stored for sector 2", WithTrack10([](auto& records) {
                  records[1].data = d88test::SectorData(10, 2, 512);
                }),
                Cut(kProgSize, kMusmodSize)},
               {"65,535 for the last sector of the track", length(15, 65535),
                Cut(kProgSize, kMusmodSize)},
           });
}

TEST_F(DamagedImageTest, DuplicatedIdentificationsTakeTheFirstStored) {
  Expected expected = Cut(kProgSize, kMusmodSize);
  std::fill(expected.files["PROG"].begin() + 512,
            expected.files["PROG"].begin() + 768, 0xEE);
  ExpectCut(WithTrack10([](auto& records) {
              d88test::SectorRecord stranger = records[2];
              stranger.data.assign(256, 0xEE);
              records.insert(records.begin() + 2, stranger);
            })(),
            expected);
}

// Sectors the image marks as unreadable or deleted are cut as stored, and
// said to be so after the cut; copies and longer data are the layout's own
// rules and go unsaid (the cases above).
TEST_F(DamagedImageTest, SectorsMarkedBadOrDeletedAreTold) {
  Expected deleted = Cut(kProgSize, kMusmodSize);
  std::fill(deleted.files["PROG"].begin(), deleted.files["PROG"].begin() + 256,
            0xE5);
  deleted.err +=
      "PROG: 2 of 224 sectors carry an error status or a deleted mark in the "
      "image; d88info lists them\n";
  Expected partial = Cut(kProgSize, 4 * 256 + 100);
  partial.err +=
      "MUSMOD: 1 of 5 sectors carry an error status or a deleted mark in the "
      "image; d88info lists them\n";
  RunCases(*this, {
                      {"a deleted first copy of R 1, an error status on R 3",
                       WithTrack10([](auto& records) {
                         d88test::SectorRecord copy = records[0];
                         copy.deleted = 0x10;
                         copy.data.assign(256, 0xE5);
                         records[2].status = 0xA0;
                         records.insert(records.begin(), copy);
                       }),
                       deleted},
                      {"an error status in a region cut short",
                       [] {
                         Disk disk = Plain();
                         disk.tracks[24].records[0].status = 0xB0;
                         disk.tracks[24].records[4].data.resize(100);
                         return d88test::BuildImage({disk});
                       },
                       partial},
                  });
}

// What a track holds before the run's sectors is judged however many
// records it is: a listing's limit bounds only what d88info lists.
TEST_F(DamagedImageTest, RecordsPastAListingsLimitAreJudged) {
  Expected flagged = Cut(kProgSize, kMusmodSize);
  flagged.err +=
      "PROG: 1 of 224 sectors carry an error status or a deleted mark in the "
      "image; d88info lists them\n";
  RunCases(*this, {
                      {"5,000 records before track 10's, R 2 at status 0xB0",
                       d88test::RecordsBeforeProg, flagged},
                      {"4,100 records before each track the regions read",
                       d88test::JunkBeforeEveryRegionTrack,
                       Cut(kProgSize, kMusmodSize)},
                  });
}

// The file cut at every byte of a record: the data bytes of it that arrived
// are kept after the sectors read in full, but a region whose first sector
// is cut short is still not found.
TEST_F(DamagedImageTest, FileCutInsideARecord) {
  const Bytes plain = PlainImage();
  struct Where {
    const char* what;
    size_t record;
    std::optional<int32_t> progBefore;  // PROG before the record
  };
  const Where places[] = {
      {"the first record of track 10", RecordAt(plain, 10, 0), {}},
      {"the last record of track 23", RecordAt(plain, 23, 15), kProgSize - 256},
  };
  constexpr size_t kHeaderSize = 16;
  std::vector<d88test::CutCase> cases;
  for (const Where& place : places) {
    for (size_t cut = 0; cut <= kRecordSize; ++cut) {
      const Bytes image(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(
                                                           place.record + cut));
      const int32_t arrived =
          static_cast<int32_t>(cut < kHeaderSize ? 0 : cut - kHeaderSize);
      std::optional<int32_t> prog = place.progBefore;
      if (prog || cut == kRecordSize) prog = prog.value_or(0) + arrived;
      // Older files change nothing of what a byte more or less does: they
      // are checked where what was cut changes, in the header, at its end,
      // in the data and at the record's end.
      const bool edge = cut <= 1 ||
                        (cut >= kHeaderSize - 1 && cut <= kHeaderSize + 1) ||
                        cut + 1 >= kRecordSize;
      cases.push_back(
          {std::string(place.what) + ", byte " + std::to_string(cut), image,
           Cut(prog, {}), edge});
    }
  }
  d88test::ExpectCutsAsTold(ToolPath(), InfoPath(), cases);
}

// A sparse image past 2 GiB: disk 0 well formed, then a hole up to a disk
// header just under 2 GiB whose size points past the addressable range, and
// another header beyond. The scan stops, and disk 0 is cut as usual.
TEST_F(DamagedImageTest, SparseImagePastTwoGibibytes) {
  Bytes first = PlainImage();
  d88test::PutLE32(first, 0x1C, 0x7FFFF000);
  Disk far;
  far.sizeField = 0x2000;
  const Bytes farHeader = d88test::BuildImage({far});

  work.Renew();
  const std::string path = work.File("image.d88");
  d88test::WriteSparseFile(
      path, {{0, first}, {0x7FFFF000, farHeader}, {0x80001000LL, farHeader}});
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_GT(before.st_size, 0x80000000LL);

  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"});
  SCOPED_TRACE(outcome);
  const Expected expected = Cut(kProgSize, kMusmodSize);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, d88test::Text(expected.out));
  EXPECT_EQ(outcome.err, "");
  for (const auto& [name, bytes] : expected.files) {
    EXPECT_TRUE(d88test::ReadFile(work.File(name)) == bytes) << name;
  }
  EXPECT_EQ(work.List(),
            (std::vector<std::string>{"MUSMOD", "PROG", "image.d88"}));
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// A directory the user cannot write to. Root writes anywhere by its override
// capabilities, so the tool runs without them, which leaves it root's view of
// the checkout and of Wine's prefix.
TEST_F(DamagedImageTest, ReadOnlyDirectory) {
  const std::string obstacle = d88test::TryDropOverride();
  if (!obstacle.empty()) {
    GTEST_SKIP() << "cannot run the tool without the override capabilities: "
                 << obstacle;
  }
  work.Renew();
  work.PutImage(PlainImage());
  ASSERT_EQ(chmod(work.File("image.d88").c_str(), 0644), 0);
  ASSERT_EQ(chmod(work.path().c_str(), 0555), 0);
  d88test::RunOptions withoutOverride;
  withoutOverride.privilege = d88test::Privilege::kWithoutOverride;
  const Outcome outcome =
      d88test::RunTool(ToolPath(), work.path(), {"image.d88"}, withoutOverride);
  SCOPED_TRACE(outcome);
  ASSERT_EQ(chmod(work.path().c_str(), 0700), 0);

  const std::string denied = std::strerror(EACCES);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            d88test::Text("cutting ... PROG\ncutting ... MUSMOD\n"));
  EXPECT_EQ(outcome.err,
            d88test::Text("PROG: cannot write: " + denied +
                          "\nMUSMOD: cannot write: " + denied + "\n"));
  EXPECT_EQ(work.List(), std::vector<std::string>{"image.d88"});
  EXPECT_TRUE(work.ImageUnchanged());
}

// A run that the harness cannot start fails the test with the reason, and is
// not taken for the tool's result: its exit status would pass for the tool's.
TEST(ToolRunnerTest, HarnessFailureFailsTheTest) {
  const d88test::TempDir dir;
  const std::string missing = dir.File("missing");
  const std::string absent = std::strerror(ENOENT);
  const struct {
    std::function<Outcome()> run;
    std::string reason;
  } cases[] = {
      {[&] { return d88test::RunTool(ToolPath(), missing, {"image.d88"}); },
       "chdir " + missing + ": " + absent},
      {[&] { return d88test::RunToolWithArgv(missing, dir.path(), {"x"}); },
       "exec " + missing + ": " + absent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Outcome outcome;
    EXPECT_NONFATAL_FAILURE(outcome = c.run(), c.reason);
    EXPECT_EQ(outcome.harness, c.reason);
  }
}

// Under Wine the tool's standard error carries Wine's debug lines too; only
// those go to the log, so that the tool's own lines are compared as it
// wrote them.
TEST(ToolRunnerTest, WineLinesAreTakenOutOfTheToolsStream) {
  const std::string kTool = "cutting ... PROG\r\ncutting ... MUSMOD\r\n";
  const std::string kLookalikes =
      "err: PROG\r\nwarn:x: y\r\n0024:info:a:b c\n - 0024:err:a:b c\n"
      "wine: could not load kernel32.dll\n";
  const std::string kWine = "0024:err:module:import_dll not found\n";
  const std::string kEarly =
      "err:virtual:virtual_alloc_first_teb wine: failed\n";
  const std::string kUnended = "0094:fixme:hid:handle_IRP_MN_QUERY_ID type 5";
  const struct {
    const char* what;
    std::string stream;
    std::string kept;
    std::string taken;
  } cases[] = {
      {"between the tool's lines",
       kTool.substr(0, 18) + kWine + kTool.substr(18), kTool, kWine},
      {"before the first thread exists, and the last without its end",
       kEarly + kUnended, "", kEarly + kUnended},
      {"the tool's lines that only look a little like Wine's", kLookalikes,
       kLookalikes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string stream = c.stream;
    EXPECT_EQ(d88test::TakeWineLines(&stream), c.taken);
    EXPECT_EQ(stream, c.kept);
  }
}

// The two ways Wine was seen to fail a run that never was the tool's: the
// start-up that could not map the shared user data (status 1, nothing on
// the tool's streams) and the loader's assertion on the way out.
TEST(ToolRunnerTest, WineFailuresAreToldApartFromTheTools) {
  Outcome start;
  start.status = 1;
  start.wineLog =
      "err:virtual:virtual_alloc_first_teb wine: failed to map the shared "
      "user data: c0000018\n";
  Outcome end;
  end.status = 127;
  end.err =
      "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion "
      "`ns != LM_ID_BASE || i == nloaded' failed!\n";
  Outcome tool;
  tool.status = 1;
  tool.err = "PROG: cannot write: Permission denied\r\n";
  tool.wineLog = "0024:err:ntdll:NtQueryInformationProcess stub\n";
  EXPECT_EQ(d88test::FindWineFailure(start),
            "Wine could not start the tool: " +
                start.wineLog.substr(0, start.wineLog.size() - 1));
  EXPECT_EQ(d88test::FindWineFailure(end),
            "the dynamic loader of Wine's process failed: " +
                end.err.substr(0, end.err.size() - 1));
  EXPECT_EQ(d88test::FindWineFailure(tool), "");
}

}  // namespace
