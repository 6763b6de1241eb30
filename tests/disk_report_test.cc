// Disk reports as a program sees them: each problem's kind, record and numbers,
// in the order they are found, without any text.

#include "d88/disk_report.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace d88 {
namespace {

using d88test::SectorRecord;

// One problem as a test states it. A record of -1 marks a problem of the disk or of a track's
// entry, one that belongs to no single record.
struct Expected {
  ProblemKind kind;
  int32_t record;
  std::vector<int32_t> values;
};

// Compares kind, record and values position by position, so the order of the problems is checked
// too. It does not look at `more`. An ASSERT here returns from this helper only: the calling test
// carries on.
void ExpectProblems(const ProblemList& list,
                    const std::vector<Expected>& expected) {
  // Must come before the loop, which indexes `expected` by the list's own count.
  ASSERT_EQ(list.count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < list.count; ++i) {
    SCOPED_TRACE(i);
    const Problem& problem = list.items[i];
    EXPECT_EQ(problem.kind, expected[i].kind);
    EXPECT_EQ(problem.record, expected[i].record);
    // Only the first valueCount entries of `values` belong to the problem. Comparing them as a
    // vector checks their number as well, so an extra or missing value fails.
    EXPECT_EQ(std::vector<int32_t>(problem.values,
                                   problem.values + problem.valueCount),
              expected[i].values);
  }
}

// Each test builds an image file, opens it through `image` and inspects it into `disk` and
// `track`. These reports are reused from call to call within a test, so a call that failed to
// reset one would show. `dir` is declared first and so destroyed last, after the image that was
// opened from it.
class DiskReportTest : public testing::Test {
 protected:
  // Can be called again within a test: it overwrites the same file and reopens the same image
  // object. InspectTrack takes no disk number, so the tests rely on InspectDisk here having made
  // disk 0 the current one.
  void Load(const std::vector<d88test::Disk>& disks) {
    const std::string path = dir.File("image.d88");
    d88test::WriteFile(path, d88test::BuildImage(disks));
    ASSERT_TRUE(image->Open(path.c_str()));
    ASSERT_TRUE(InspectDisk(*image, 0, disk.get()));
  }

  d88test::TempDir dir;
  std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
  std::unique_ptr<DiskReport> disk = std::make_unique<DiskReport>();
  std::unique_ptr<TrackReport> track = std::make_unique<TrackReport>();
};

TEST_F(DiskReportTest, FindsEveryProblemOfATrackInOrder) {
  // Track 4 is cylinder 2, side 0, and the last thing in the file.
  std::vector<SectorRecord> records(5);
  // Starts from records without a fault of their own: track 4 gives C = 4 / 2 = 2, the R values
  // differ, the counts agree, and 256 bytes match N = 1 (128 << 1). Each change below then
  // accounts for particular problems.
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].c = 2;
    records[i].r = static_cast<uint8_t>(i + 1);
    records[i].sectorCount = 5;
    records[i].data.assign(256, 0x5A);
  }
  records[1].c = 3;
  // N stays 1, so 128 bytes are stored where 256 are implied.
  records[2].data.resize(128);
  records[2].status = 0xB0;
  // Makes record 3 a copy of record 0, both now 2, 0, 1, 1. The pair is expected at record 0, not
  // where the copy stands.
  records[3].r = 1;
  records[3].deleted = 0x10;
  // A size code out of range is told as that alone: the empty data below adds no length mismatch.
  records[4].n = 30;
  records[4].sectorCount = 4;
  records[4].data.clear();
  d88test::Disk one;
  one.name = "INSPECT";
  one.mediaType = 0x20;
  one.tracks = {{4, records}};
  Load({one});

  EXPECT_STREQ(disk->name, "INSPECT");
  EXPECT_EQ(disk->mediaType, 0x20);
  EXPECT_STREQ(MediaTypeName(disk->mediaType), "2HD");
  EXPECT_EQ(disk->problems.count, 0);
  InspectTrack(*image, 4, kMaxInspectedRecords, track.get());
  EXPECT_TRUE(track->listed);
  EXPECT_EQ(track->recordCount, 5);
  EXPECT_EQ(track->end, D88Image::ListingEnd::kEndOfFile);
  // Sorted by record, then in a fixed order within one. The values of kCountsDisagree are a
  // leading 0, then pairs of a count and the first record that has it: 5 at record 0, 4 at record
  // 4. It is told at record 4, the first to differ.
  ExpectProblems(track->problems,
                 {
                     {ProblemKind::kDuplicate, 0, {2, 0, 1, 1, 2}},
                     {ProblemKind::kWrongCylinderSide, 1, {2, 3, 0}},
                     {ProblemKind::kLengthMismatch, 2, {3, 128, 1, 256}},
                     {ProblemKind::kControllerStatus, 2, {3, 0xB0}},
                     {ProblemKind::kDeletedData, 3, {1, 0x10}},
                     {ProblemKind::kInvalidSizeCode, 4, {5, 30}},
                     {ProblemKind::kCountsDisagree, 4, {0, 5, 0, 4, 4}},
                     {ProblemKind::kEndAfterRecord, 4, {5}},
                 });
}

TEST_F(DiskReportTest, TracksThatAreNotReadAndListingsCutShort) {
  d88test::Disk one;
  one.tracks = {d88test::StandardTrack(0, 16, 256, false),
                d88test::StandardTrack(1, 16, 256, false)};
  one.sizeField = 600;  // smaller than a header: every entry is past it
  Load({one});
  ExpectProblems(disk->problems, {{ProblemKind::kDiskTooSmall, -1, {600}}});
  InspectTrack(*image, 0, 16, track.get());
  EXPECT_EQ(track->state, D88Image::TrackState::kPastDisk);
  EXPECT_FALSE(track->listed);
  // The first track's entry is 688, just behind the header, which lies beyond the 600 bytes the
  // disk claims.
  ExpectProblems(track->problems,
                 {{ProblemKind::kEntryPastDisk, -1, {688, 600}}});

  one.sizeField.reset();
  Load({one});
  // Room for one of 16 records. Stopping for lack of room is the caller's choice, so it shows in
  // `end` but is not a problem.
  InspectTrack(*image, 1, 1, track.get());
  EXPECT_TRUE(track->listed);
  EXPECT_EQ(track->recordCount, 1);
  EXPECT_EQ(track->end, D88Image::ListingEnd::kNoRoom);
  EXPECT_EQ(track->problems.count, 0);
  // No room: present, but not listed and not looked at.
  InspectTrack(*image, 1, 0, track.get());
  EXPECT_EQ(track->state, D88Image::TrackState::kPresent);
  EXPECT_FALSE(track->listed);
  EXPECT_EQ(track->recordCount, 0);
  InspectTrack(*image, 2, 16, track.get());
  EXPECT_EQ(track->state, D88Image::TrackState::kAbsent);
  EXPECT_EQ(track->problems.count, 0);
}

// ListTrack describes a track as InspectTrack does, whatever its state and
// room, and clears the problems a report held before without looking for
// any.
TEST_F(DiskReportTest, ListTrackDescribesAsInspectTrackDoesButFindsNoProblem) {
  d88test::Disk one;
  one.tracks = {d88test::StandardTrack(0, 16, 256, false)};
  // One status problem per record gives the 16 expected at the end of the test.
  for (SectorRecord& record : one.tracks[0].records) record.status = 0xA0;
  d88test::Bytes bytes = d88test::BuildImage({one});
  // Read as a signed 32-bit number, 0xFFFFFF00 is -256, so track 1 has a negative entry.
  d88test::PutLE32(bytes, d88test::TrackEntryAt(0, 1), 0xFFFFFF00u);
  const std::string path = dir.File("image.d88");
  d88test::WriteFile(path, bytes);
  ASSERT_TRUE(image->Open(path.c_str()));
  // No InspectDisk here, so the disk has to be selected before a track can be listed or inspected.
  ASSERT_TRUE(image->SelectDisk(0));
  // In turn: a whole listing, one cut short after 3 records, a present track with no room, a
  // negative entry and an absent track.
  const struct {
    int32_t track;
    int32_t room;
  } cases[] = {{0, kMaxInspectedRecords}, {0, 3}, {0, 0}, {1, 16}, {2, 16}};
  auto listing = std::make_unique<TrackReport>();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "track " << c.track << ", room " << c.room);
    // Fills the report with track 0's problems first. Without this, the check that ListTrack
    // leaves none would pass on a report that was empty anyway.
    InspectTrack(*image, 0, kMaxInspectedRecords, listing.get());
    ASSERT_GT(listing->problems.count, 0);
    ListTrack(*image, c.track, c.room, listing.get());
    InspectTrack(*image, c.track, c.room, track.get());
    EXPECT_EQ(listing->track, c.track);
    EXPECT_EQ(listing->entry, track->entry);
    EXPECT_EQ(listing->state, track->state);
    EXPECT_EQ(listing->listed, track->listed);
    EXPECT_EQ(listing->end, track->end);
    // Fatal, because the loop reads both record arrays up to this count.
    ASSERT_EQ(listing->recordCount, track->recordCount);
    for (int32_t i = 0; i < track->recordCount; ++i) {
      EXPECT_EQ(listing->records[i].id.r, track->records[i].id.r);
      EXPECT_EQ(listing->records[i].position, track->records[i].position);
    }
    EXPECT_EQ(listing->problems.count, 0);
    EXPECT_EQ(listing->problems.more, 0);
  }
  // The cases are told apart: the track's problems, its entry's, none.
  InspectTrack(*image, 0, kMaxInspectedRecords, track.get());
  EXPECT_EQ(track->problems.count, 16);
  InspectTrack(*image, 1, 16, track.get());
  EXPECT_EQ(track->state, D88Image::TrackState::kNegative);
  EXPECT_EQ(track->problems.count, 1);
}

TEST_F(DiskReportTest, EntriesThatCannotBeReadAndDisksThatAreNotThere) {
  d88test::Disk one;
  one.sizeField = 688;  // a header and nothing more is no problem
  d88test::Bytes bytes = d88test::BuildImage({one});
  d88test::PutLE32(bytes, d88test::TrackEntryAt(0, 0), 0xFFFFFF00u);
  // The image is a bare header of 688 bytes, so this entry equals the disk's size. That does not
  // yet count as past the disk: the track is listed and ends at once.
  d88test::PutLE32(bytes, d88test::TrackEntryAt(0, 1), 688);
  const std::string path = dir.File("image.d88");
  d88test::WriteFile(path, bytes);
  ASSERT_TRUE(image->Open(path.c_str()));
  ASSERT_TRUE(InspectDisk(*image, 0, disk.get()));
  EXPECT_EQ(disk->problems.count, 0);
  InspectTrack(*image, 0, 16, track.get());
  ExpectProblems(track->problems, {{ProblemKind::kNegativeEntry, -1, {-256}}});
  // Track 1 starts where the file ends.
  InspectTrack(*image, 1, 16, track.get());
  EXPECT_EQ(track->end, D88Image::ListingEnd::kEndOfFile);
  ExpectProblems(track->problems,
                 {{ProblemKind::kEndBeforeFirstRecord, -1, {}}});

  // A disk too small for its header, whose problem the next disk described
  // in the same report does not inherit.
  one.sizeField = 100;
  d88test::WriteFile(path, d88test::BuildImage({one}));
  ASSERT_TRUE(image->Open(path.c_str()));
  ASSERT_TRUE(InspectDisk(*image, 0, disk.get()));
  ExpectProblems(disk->problems, {{ProblemKind::kDiskTooSmall, -1, {100}}});

  // A track of one record whose data the end of the file cuts.
  d88test::Disk cut;
  cut.tracks = {d88test::StandardTrack(0, 1, 256, false)};
  bytes = d88test::BuildImage({cut});
  // The record's data is the last thing in the file, so cutting 56 of its 256 bytes leaves the 200
  // expected below.
  bytes.resize(bytes.size() - 56);
  d88test::WriteFile(path, bytes);
  ASSERT_TRUE(image->Open(path.c_str()));
  ASSERT_TRUE(InspectDisk(*image, 0, disk.get()));
  EXPECT_EQ(disk->problems.count, 0);
  InspectTrack(*image, 0, 16, track.get());
  ExpectProblems(track->problems,
                 {{ProblemKind::kEndInsideData, 0, {200, 256}}});

  // A marker value: asking for a disk that does not exist must return false and leave the index in
  // the report as it was.
  disk->index = 7;
  EXPECT_FALSE(InspectDisk(*image, 1, disk.get()));
  EXPECT_EQ(disk->index, 7);
}

TEST_F(DiskReportTest, IdentificationsAndCountsAreToldApartWhole) {
  // Pairs that share no identification but would if any field were moved
  // into another's bits; and five different counts, one more than are kept.
  const uint8_t ids[][4] = {{0, 0, 1, 1},   {128, 0, 1, 1}, {1, 0, 2, 1},
                            {0, 128, 2, 1}, {0, 1, 0, 1},   {0, 0, 128, 1}};
  std::vector<SectorRecord> records;
  for (const auto& id : ids) {
    SectorRecord record;
    record.c = id[0];
    record.h = id[1];
    record.r = id[2];
    record.n = id[3];
    // Gives 10, 11, 12, 13, 14 and again 10. `large` copies record 0 and so has 10 too.
    record.sectorCount = static_cast<int32_t>(records.size() % 5 + 10);
    record.data.assign(256, 0);
    records.push_back(record);
  }
  SectorRecord large = records[0];  // a valid size code, if never stored
  large.r = 9;                      // in full
  large.n = 23;
  large.data.clear();
  records.push_back(large);
  d88test::Disk one;
  one.tracks = {{0, records}};
  Load({one});
  InspectTrack(*image, 0, kMaxInspectedRecords, track.get());
  ASSERT_EQ(track->recordCount, 7);
  int32_t counts = 0;
  int32_t lengths = 0;
  for (int32_t i = 0; i < track->problems.count; ++i) {
    const Problem& problem = track->problems.items[i];
    EXPECT_NE(problem.kind, ProblemKind::kDuplicate)
        << "record " << problem.record;
    // Record 6 is the last, so the problem of the file's end may fall on it as well and is passed
    // over.
    if (problem.record == 6 && problem.kind != ProblemKind::kEndAfterRecord) {
      ++lengths;
      EXPECT_EQ(problem.kind, ProblemKind::kLengthMismatch);
      // No data against 128 << 23 = 1073741824 bytes, which still fits an int32_t.
      EXPECT_EQ(std::vector<int32_t>(problem.values,
                                     problem.values + problem.valueCount),
                (std::vector<int32_t>{9, 0, 23, 128 << 23}));
    }
    if (problem.kind != ProblemKind::kCountsDisagree) continue;
    ++counts;
    EXPECT_EQ(problem.record, 1);
    // The leading 1 tells that not all counts are given. Four pairs of count and first record
    // follow, and 14, first seen at record 4, is left out.
    EXPECT_EQ(std::vector<int32_t>(problem.values,
                                   problem.values + problem.valueCount),
              (std::vector<int32_t>{1, 10, 0, 11, 1, 12, 2, 13, 3}));
  }
  EXPECT_EQ(counts, 1);
  EXPECT_EQ(lengths, 1);
}

// pthread_create passes a single pointer, so both arguments travel in this struct. It owns neither
// object.
struct Inspection {
  D88Image* image;
  TrackReport* report;
};

void* InspectTrackZero(void* argument) {
  const Inspection& job = *static_cast<Inspection*>(argument);
  InspectTrack(*job.image, 0, kMaxInspectedRecords, job.report);
  return nullptr;
}

// Copies of several identifications, interleaved: each group is told once,
// at its first record, among that record's other problems; on a track as
// long as a listing takes too, inspected on a thread whose stack is 64 KiB;
// and among more identifications than a track can hold sectors of, 17
// cylinders of 256 sectors each.
TEST_F(DiskReportTest, TellsEveryGroupOfCopiesAtItsFirst) {
  // R 1 stands at records 0, 2 and 5, R 2 at 1 and 4, R 3 at 3 and 7. R 4 occurs once and must not
  // be reported.
  const uint8_t sectors[] = {1, 2, 1, 3, 2, 1, 4, 3};
  std::vector<SectorRecord> records;
  for (const uint8_t r : sectors) {
    SectorRecord record;
    record.r = r;
    record.data.assign(256, 0);
    records.push_back(record);
  }
  // Record 3 is also the first of the R 3 group, which shows that a record's status is told before
  // its copies.
  records[3].status = 0xA0;
  d88test::Disk one;
  one.tracks = {{0, records}};
  Load({one});
  InspectTrack(*image, 0, kMaxInspectedRecords, track.get());
  ExpectProblems(track->problems,
                 {
                     {ProblemKind::kDuplicate, 0, {0, 0, 1, 1, 3}},
                     {ProblemKind::kDuplicate, 1, {0, 0, 2, 1, 2}},
                     {ProblemKind::kControllerStatus, 3, {3, 0xA0}},
                     {ProblemKind::kDuplicate, 3, {0, 0, 3, 1, 2}},
                 });

  records.assign(kMaxInspectedRecords, SectorRecord());
  for (size_t i = 0; i < records.size(); ++i) {
    // Three identifications in turn over 4096 records: 1366 for R 1 and 1365 each for R 2 and R 3.
    records[i].r = static_cast<uint8_t>(i % 3 + 1);
    records[i].n = 0;
    records[i].data.assign(128, 0);
  }
  one.tracks = {{0, records}};
  Load({one});
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // A working table of 4096 entries of 16 bytes would fill this stack by itself, so InspectTrack
  // cannot keep such a table in a local variable. An overflow would crash the test, not fail an
  // expectation.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  // Lives on this stack frame while the thread uses it, so the join must come before the test
  // leaves it and before `track` is read.
  Inspection job{image.get(), track.get()};
  ASSERT_EQ(pthread_create(&thread, &attributes, InspectTrackZero, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(track->recordCount, kMaxInspectedRecords);
  ExpectProblems(track->problems,
                 {
                     {ProblemKind::kDuplicate, 0, {0, 0, 1, 0, 1366}},
                     {ProblemKind::kDuplicate, 1, {0, 0, 2, 0, 1365}},
                     {ProblemKind::kDuplicate, 2, {0, 0, 3, 0, 1365}},
                 });

  for (size_t i = 0; i < records.size(); ++i) {
    // C and R together differ for every i: i / 17 reaches only 240, so R does not wrap.
    records[i].c = static_cast<uint8_t>(i % 17);
    records[i].r = static_cast<uint8_t>(i / 17 % 256);
    records[i].n = 1;
    records[i].data.assign(256, 0);
  }
  // The copies come first, so that their problems are among those kept,
  // and interleaved, so that only sorting brings each group together.
  for (const size_t i : {0, 1, 2, 3, 4}) {
    // N = 0 sets these five apart from all others, which have N = 1. R runs 1, 2, 1, 2, 1, giving
    // groups of three and two, and C = 0 fits track 0, so they raise no cylinder problem.
    records[i].c = 0;
    records[i].r = i % 2 == 0 ? 1 : 2;
    records[i].n = 0;
    records[i].data.assign(128, 0);
  }
  one.tracks = {{0, records}};
  Load({one});
  InspectTrack(*image, 0, kMaxInspectedRecords, track.get());
  ASSERT_EQ(track->recordCount, kMaxInspectedRecords);
  ASSERT_GE(track->problems.count, 2);
  // A shortened copy, since ExpectProblems wants the exact count. The track's own list stays whole
  // for the loop below.
  ProblemList firstTwo = track->problems;
  firstTwo.count = 2;
  ExpectProblems(firstTwo, {
                               {ProblemKind::kDuplicate, 0, {0, 0, 1, 0, 3}},
                               {ProblemKind::kDuplicate, 1, {0, 0, 2, 0, 2}},
                           });
  // Most later records have a C other than 0 on track 0. A distinct record wrongly taken for a
  // copy would appear among these as a duplicate.
  for (int32_t i = 2; i < track->problems.count; ++i) {
    EXPECT_EQ(track->problems.items[i].kind, ProblemKind::kWrongCylinderSide)
        << "problem " << i;
  }
}

// Each of the 40 records has exactly one problem, so problem k belongs to record k. The last one
// kept therefore proves that the earliest were kept, and `more` holds the remainder.
TEST_F(DiskReportTest, KeepsTheFirstProblemsAndCountsTheRest) {
  d88test::Disk one;
  one.tracks = {d88test::StandardTrack(0, 40, 256, false)};
  for (SectorRecord& record : one.tracks[0].records) record.status = 0xA0;
  Load({one});
  InspectTrack(*image, 0, kMaxInspectedRecords, track.get());
  EXPECT_EQ(track->problems.count, kMaxKeptProblems);
  EXPECT_EQ(track->problems.more, 40 - kMaxKeptProblems);
  EXPECT_EQ(track->problems.items[kMaxKeptProblems - 1].record,
            kMaxKeptProblems - 1);
}

}  // namespace
}  // namespace d88
