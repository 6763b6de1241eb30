// Disk reports as a program sees them: each problem's kind, record and numbers,
// in the order they are found, without any text.

#include "d88/disk_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace d88 {
namespace {

using d88test::SectorRecord;

struct Expected {
  ProblemKind kind;
  int32_t record;
  std::vector<int32_t> values;
};

void ExpectProblems(const ProblemList& list,
                    const std::vector<Expected>& expected) {
  ASSERT_EQ(list.count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < list.count; ++i) {
    SCOPED_TRACE(i);
    const Problem& problem = list.items[i];
    EXPECT_EQ(problem.kind, expected[i].kind);
    EXPECT_EQ(problem.record, expected[i].record);
    EXPECT_EQ(std::vector<int32_t>(problem.values,
                                   problem.values + problem.valueCount),
              expected[i].values);
  }
}

class DiskReportTest : public testing::Test {
 protected:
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
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].c = 2;
    records[i].r = static_cast<uint8_t>(i + 1);
    records[i].sectorCount = 5;
    records[i].data.assign(256, 0x5A);
  }
  records[1].c = 3;
  records[2].data.resize(128);
  records[2].status = 0xB0;
  records[3].r = 1;
  records[3].deleted = 0x10;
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
  ExpectProblems(track->problems,
                 {{ProblemKind::kEntryPastDisk, -1, {688, 600}}});

  one.sizeField.reset();
  Load({one});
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

TEST_F(DiskReportTest, EntriesThatCannotBeReadAndDisksThatAreNotThere) {
  d88test::Disk one;
  one.sizeField = 688;  // a header and nothing more is no problem
  d88test::Bytes bytes = d88test::BuildImage({one});
  d88test::PutLE32(bytes, d88test::TrackEntryAt(0, 0), 0xFFFFFF00u);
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

  // A track of one record whose data the end of the file cuts.
  d88test::Disk cut;
  cut.tracks = {d88test::StandardTrack(0, 1, 256, false)};
  bytes = d88test::BuildImage({cut});
  bytes.resize(bytes.size() - 56);
  d88test::WriteFile(path, bytes);
  ASSERT_TRUE(image->Open(path.c_str()));
  ASSERT_TRUE(InspectDisk(*image, 0, disk.get()));
  InspectTrack(*image, 0, 16, track.get());
  ExpectProblems(track->problems,
                 {{ProblemKind::kEndInsideData, 0, {200, 256}}});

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
    if (problem.record == 6 && problem.kind != ProblemKind::kEndAfterRecord) {
      ++lengths;
      EXPECT_EQ(problem.kind, ProblemKind::kLengthMismatch);
      EXPECT_EQ(std::vector<int32_t>(problem.values,
                                     problem.values + problem.valueCount),
                (std::vector<int32_t>{9, 0, 23, 128 << 23}));
    }
    if (problem.kind != ProblemKind::kCountsDisagree) continue;
    ++counts;
    EXPECT_EQ(problem.record, 1);
    EXPECT_EQ(std::vector<int32_t>(problem.values,
                                   problem.values + problem.valueCount),
              (std::vector<int32_t>{1, 10, 0, 11, 1, 12, 2, 13, 3}));
  }
  EXPECT_EQ(counts, 1);
  EXPECT_EQ(lengths, 1);
}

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
