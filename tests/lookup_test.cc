// Sector lookups and listings on random damaged images, in random order,
// each answer checked against the reference walk over the image's bytes
// from the track's first record with nothing remembered. The reader may
// remember what it read from one call to the next, along long tracks as
// along short ones; nothing it remembers may change an answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "d88/d88_image.h"
#include "tests/image_builder.h"
#include "tests/reference_walk.h"

namespace d88 {
namespace {

using d88test::Bytes;
using End = D88Image::ListingEnd;
using Failure = D88Image::ReadFailure;

constexpr uint8_t kUntouched = 0xEE;

// --- The plain walk ----------------------------------------------------------

// Walks longer than this are long: longer than any real track.
constexpr int32_t kLongWalk = 256;

// Where `track`'s first header is in an image of one disk; -1 when absent.
int64_t PlainTrackStart(const Bytes& image, int32_t track) {
  return d88test::TrackStart(image.data(), image.size(), track);
}

struct PlainSector {
  Failure failure;  // why fewer than `limit` bytes arrive
  int32_t arrived;
  size_t data;     // where they come from
  int32_t walked;  // headers read
};

PlainSector PlainLookup(const Bytes& image, int32_t track, int32_t c, int32_t h,
                        int32_t r, int32_t n, int32_t limit) {
  const int64_t start = PlainTrackStart(image, track);
  if (start < 0) return {Failure::kTrackAbsent, 0, 0, 0};
  const d88test::SectorAnswer answer =
      d88test::LookUpSector(image.data(), image.size(),
                            static_cast<size_t>(start), c, h, r, n, limit);
  if (!answer.found) {
    return {answer.endOfFile ? Failure::kEndOfFile : Failure::kNotFound, 0, 0,
            answer.walked};
  }
  const Failure failure = answer.delivered < answer.wanted ? Failure::kEndOfFile
                          : answer.wanted < limit          ? Failure::kShortData
                                                           : Failure::kNone;
  return {failure, answer.delivered, answer.position + 16, answer.walked};
}

struct PlainListing {
  std::vector<d88test::WalkedRecord> records;
  End end;
};

PlainListing PlainList(const Bytes& image, int32_t track, int32_t capacity) {
  const int64_t start = PlainTrackStart(image, track);
  if (start < 0) return {{}, End::kAbsent};
  d88test::TrackListing listing;
  d88test::WalkTrack(image.data(), image.size(), static_cast<size_t>(start),
                     capacity, &listing);
  PlainListing plain{std::move(listing.records), End::kNoRoom};
  switch (listing.end) {
    case d88test::WalkEnd::kLastByCount:
      plain.end = End::kLastByCount;
      break;
    case d88test::WalkEnd::kEndOfFile:
      plain.end = End::kEndOfFile;
      break;
    case d88test::WalkEnd::kRecordLimit:
      plain.end = End::kRecordLimit;
      break;
    case d88test::WalkEnd::kNoRoom:
      break;
  }
  return plain;
}

struct PlainRun {
  int32_t result;
  Bytes bytes;  // the sectors read in full, then what arrived of the next
  D88Image::RunStop stop;
};

// A run sector by sector from R `r` up to `last`, then `first` on the other
// side, then on the next cylinder.
PlainRun PlainReadSectors(const Bytes& image, int32_t first, int32_t last,
                          int32_t track, int32_t c, int32_t h, int32_t r,
                          int32_t n, int32_t total) {
  PlainRun run{0, {}, {}};
  const auto stopAt = [&](Failure failure, int32_t arrived) {
    run.stop = D88Image::RunStop{
        track,
        SectorId{static_cast<uint8_t>(c), static_cast<uint8_t>(h),
                 static_cast<uint8_t>(r), static_cast<uint8_t>(n)},
        failure, arrived};
  };
  stopAt(Failure::kNone, 0);
  if (n < 0 || n > kMaxSizeCode) {
    if (total > 0) stopAt(Failure::kNotFound, 0);
    return run;
  }
  while (run.result < total) {
    const int32_t chunk = std::min(128 << n, total - run.result);
    const PlainSector sector = PlainLookup(image, track, c, h, r, n, chunk);
    run.bytes.insert(run.bytes.end(), image.begin() + sector.data,
                     image.begin() + sector.data + sector.arrived);
    if (sector.arrived < chunk) {
      stopAt(sector.failure, sector.arrived);
      break;
    }
    run.result += chunk;
    if (r != last) {
      ++r;
      continue;
    }
    r = first;
    ++track;
    c += h;
    h = 1 - h;
  }
  return run;
}

// --- Random images -----------------------------------------------------------

// mt19937's output is the same under every standard library; its
// distributions are not, so they are not used.
uint32_t Below(std::mt19937& random, uint32_t range) {
  return random() % range;
}

template <typename T>
const T& PickOne(std::mt19937& random, const std::vector<T>& from) {
  return from[Below(random, static_cast<uint32_t>(from.size()))];
}

struct RandomImage {
  Bytes bytes;
  int32_t sizeCode;    // of most sectors
  int32_t firstTrack;  // of those made, present or not
  int32_t lastTrack;
  std::vector<int32_t> tracks;  // present, those that share records included
  std::vector<SectorId> ids;    // every identification stored
};

// Consecutive tracks, some absent, some far longer than kLongWalk,
// with duplicate sector numbers, identifications of other tracks, short and
// long data, counts of 0 and wrong ones; other tracks' entries point into
// their records, and the file may end inside the last track.
RandomImage MakeRandomImage(std::mt19937& random) {
  RandomImage made;
  made.sizeCode = Below(random, 4) == 0 ? 0 : 1;
  made.firstTrack = static_cast<int32_t>(2 * Below(random, 30));
  made.lastTrack = made.firstTrack + 1 + static_cast<int32_t>(Below(random, 6));
  std::vector<d88test::Disk> disks(1);
  d88test::Disk& disk = disks[0];
  disk.name = "RANDOM";
  for (int32_t t = made.firstTrack; t <= made.lastTrack; ++t) {
    if (Below(random, 8) == 0) continue;
    d88test::Track track;
    track.number = t;
    const bool longTrack = Below(random, 3) == 0;
    const int32_t records =
        longTrack ? kLongWalk + 1 + static_cast<int32_t>(Below(random, 400))
                  : 1 + static_cast<int32_t>(Below(random, 24));
    // One record in `damage` has a count of 0 or a wrong one; 0: none.
    const uint32_t damage = std::vector<uint32_t>{0, 400, 25}[Below(random, 3)];
    for (int32_t k = 0; k < records; ++k) {
      d88test::SectorRecord record;
      record.c = static_cast<uint8_t>(t / 2);
      record.h = static_cast<uint8_t>(t % 2);
      record.n = static_cast<uint8_t>(made.sizeCode);
      switch (Below(random, 16)) {
        case 0:
          record.c = static_cast<uint8_t>(
              Below(random, 2) == 0 ? t / 2 + 1 : Below(random, 256));
          break;
        case 1:
          record.h ^= 1;
          break;
        case 2:
          record.n = static_cast<uint8_t>(Below(random, 4));
          break;
        default:
          break;
      }
      record.r = static_cast<uint8_t>(Below(random, 60) == 0 ? 255
                                      : longTrack            ? Below(random, 40)
                                                  : 1 + Below(random, 18));
      const uint32_t nominal = 128u << record.n;
      uint32_t length = nominal;
      switch (Below(random, 10)) {
        case 0:
          length = Below(random, nominal);
          break;
        case 1:
          length = nominal + 1 + Below(random, 300);
          break;
        default:
          break;
      }
      record.data.resize(length);
      // Bytes that tell every record apart, copies of one sector included.
      uint32_t fill = random();
      for (uint8_t& byte : record.data) {
        fill = fill * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(fill >> 24);
      }
      if (damage != 0 && Below(random, damage) == 0) {
        record.sectorCount = static_cast<int32_t>(
            Below(random, 2) == 0 ? 0 : Below(random, records + 40));
      }
      made.ids.push_back(SectorId{record.c, record.h, record.r, record.n});
      track.records.push_back(std::move(record));
    }
    disk.tracks.push_back(std::move(track));
    made.tracks.push_back(t);
  }
  if (Below(random, 3) == 0) {
    for (size_t i = disk.tracks.size(); i > 1; --i) {
      std::swap(disk.tracks[i - 1],
                disk.tracks[Below(random, static_cast<uint32_t>(i))]);
    }
  }
  made.bytes = d88test::BuildImage(disks);
  if (made.tracks.empty()) return made;

  const PlainListing tail =
      PlainList(made.bytes, disk.tracks.back().number, kMaxTrackRecords);
  switch (Below(random, 3)) {
    case 0: {  // inside a header
      const size_t at = PickOne(random, tail.records).position;
      made.bytes.resize(at + Below(random, 16));
      break;
    }
    case 1: {  // anywhere in the last track, most likely inside data
      const size_t at = tail.records.front().position;
      made.bytes.resize(
          at + Below(random, static_cast<uint32_t>(made.bytes.size() - at)));
      break;
    }
    default:
      break;
  }

  for (uint32_t k = Below(random, 3); k > 0; --k) {
    const PlainListing into =
        PlainList(made.bytes, PickOne(random, made.tracks), kMaxTrackRecords);
    if (into.records.empty()) continue;
    const int32_t sharer =
        made.firstTrack +
        static_cast<int32_t>(
            Below(random,
                  static_cast<uint32_t>(made.lastTrack - made.firstTrack + 3)));
    d88test::PutLE32(
        made.bytes, d88test::TrackEntryAt(0, sharer),
        static_cast<uint32_t>(PickOne(random, into.records).position));
    if (std::find(made.tracks.begin(), made.tracks.end(), sharer) ==
        made.tracks.end()) {
      made.tracks.push_back(sharer);
    }
  }
  return made;
}

// --- Random lookups ----------------------------------------------------------

// What the lookups of one run of calls share, so that the reader's walk
// goes on from one call to the next.
struct Key {
  int32_t track;
  int32_t c;
  int32_t h;
  int32_t n;
};

Key PickKey(std::mt19937& random, const RandomImage& made) {
  Key key;
  key.track = Below(random, 10) == 0
                  ? made.firstTrack - 1 +
                        static_cast<int32_t>(Below(
                            random, static_cast<uint32_t>(made.lastTrack -
                                                          made.firstTrack + 4)))
                  : PickOne(random, made.tracks);
  if (Below(random, 3) == 0) {
    const SectorId& id = PickOne(random, made.ids);
    key = Key{key.track, id.c, id.h, id.n};
  } else {
    key = Key{key.track, key.track / 2, key.track % 2, made.sizeCode};
  }
  switch (Below(random, 40)) {
    case 0:
      key.c = Below(random, 2) == 0 ? -1 : 256;
      break;
    case 1:
      key.n = Below(random, 2) == 0 ? -1 : kMaxSizeCode + 1;
      break;
    default:
      break;
  }
  return key;
}

int32_t PickSector(std::mt19937& random, const std::vector<int32_t>& asked) {
  if (!asked.empty() && Below(random, 3) == 0) return PickOne(random, asked);
  if (Below(random, 20) == 0) {
    return std::vector<int32_t>{-1, 0, 255, 256}[Below(random, 4)];
  }
  return static_cast<int32_t>(Below(random, 2) == 0 ? 1 + Below(random, 18)
                                                    : Below(random, 42));
}

// A byte count around `nominal`: 0, less, as much, more; now and then
// negative.
int32_t PickLength(std::mt19937& random, int32_t nominal) {
  switch (Below(random, 6)) {
    case 0:
      return Below(random, 2) == 0 ? 0
                                   : -static_cast<int32_t>(Below(random, 9));
    case 1:
      return static_cast<int32_t>(
          Below(random, static_cast<uint32_t>(nominal)));
    case 2:
      return nominal + static_cast<int32_t>(Below(random, 600));
    default:
      return nominal;
  }
}

// One call of the reader, with what it is given.
struct Call {
  enum Kind { kReadSector, kReadSectors, kGetSectorIds, kGetSectorRecords };
  Kind kind;
  Key key;  // the track alone for the listings
  int32_t r;
  int32_t length;     // the limit, the total, the length or the capacity
  int32_t first = 1;  // the sector range, for ReadSectors
  int32_t last = 16;
};

std::string Describe(const Call& call) {
  static const char* const kNames[] = {"ReadSector", "ReadSectors",
                                       "GetSectorIds", "GetSectorRecords"};
  std::string text = std::string(kNames[call.kind]) + " track " +
                     std::to_string(call.key.track);
  if (call.kind == Call::kReadSector || call.kind == Call::kReadSectors) {
    text += " C " + std::to_string(call.key.c) + " H " +
            std::to_string(call.key.h) + " R " + std::to_string(call.r) +
            " N " + std::to_string(call.key.n);
  }
  if (call.kind == Call::kReadSectors) {
    text += " range " + std::to_string(call.first) + "-" +
            std::to_string(call.last);
  }
  return text + " length " + std::to_string(call.length);
}

class LookupTest : public testing::Test {
 protected:
  // Makes `call` of the reader and checks its answer against the plain
  // walk's over `bytes`, the image the reader has open.
  void Check(const Bytes& bytes, const Call& call);
  void CheckReadSector(const Bytes& bytes, const Call& call);
  void CheckReadSectors(const Bytes& bytes, const Call& call);
  void CheckSectorIds(const Bytes& bytes, const Call& call);
  void CheckSectorRecords(const Bytes& bytes, const Call& call);

  d88test::TempDir dir;
  const std::string path = dir.File("image.d88");
  std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
  int32_t longWalks = 0;    // plain walks past kLongWalk records
  int32_t laterCopies = 0;  // sectors found that are stored again after
  PlainListing listings[kMaxTracks];  // of every track of the image open
};

void LookupTest::Check(const Bytes& bytes, const Call& call) {
  switch (call.kind) {
    case Call::kReadSector:
      return CheckReadSector(bytes, call);
    case Call::kReadSectors:
      return CheckReadSectors(bytes, call);
    case Call::kGetSectorIds:
      return CheckSectorIds(bytes, call);
    case Call::kGetSectorRecords:
      return CheckSectorRecords(bytes, call);
  }
}

void LookupTest::CheckReadSector(const Bytes& bytes, const Call& call) {
  const Key& key = call.key;
  const PlainSector want =
      PlainLookup(bytes, key.track, key.c, key.h, call.r, key.n, call.length);
  longWalks += want.walked > kLongWalk;
  Bytes buffer(static_cast<size_t>(std::max(call.length, 0)) + 8, kUntouched);
  const int32_t got = image->ReadSector(key.track, key.c, key.h, call.r, key.n,
                                        buffer.data(), call.length);
  ASSERT_EQ(got, want.arrived);
  ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got,
                         bytes.begin() + static_cast<long>(want.data)))
      << "not the data stored at " << want.data;
  ASSERT_EQ(std::count(buffer.begin() + got, buffer.end(), kUntouched),
            static_cast<long>(buffer.size()) - got);
  if (want.data != 0) {
    for (const d88test::WalkedRecord& record : listings[key.track].records) {
      if (record.position + 16 > want.data && record.c == key.c &&
          record.h == key.h && record.r == call.r && record.n == key.n) {
        ++laterCopies;
        break;
      }
    }
  }
}

void LookupTest::CheckReadSectors(const Bytes& bytes, const Call& call) {
  const Key& key = call.key;
  const PlainRun want =
      PlainReadSectors(bytes, call.first, call.last, key.track, key.c, key.h,
                       call.r, key.n, call.length);
  Bytes buffer(static_cast<size_t>(std::max(call.length, 0)) + 8, kUntouched);
  image->SetSectorRange(call.first, call.last);
  D88Image::RunStop stop{};
  ASSERT_EQ(image->ReadSectors(key.track, key.c, key.h, call.r, key.n,
                               buffer.data(), call.length, &stop),
            want.result);
  ASSERT_EQ(stop.failure, want.stop.failure);
  if (want.stop.failure != Failure::kNone) {
    EXPECT_EQ(stop.track, want.stop.track);
    EXPECT_EQ((Bytes{stop.id.c, stop.id.h, stop.id.r, stop.id.n}),
              (Bytes{want.stop.id.c, want.stop.id.h, want.stop.id.r,
                     want.stop.id.n}));
    EXPECT_EQ(stop.arrived, want.stop.arrived);
  }
  ASSERT_TRUE(std::equal(want.bytes.begin(), want.bytes.end(), buffer.begin()));
  const long written = static_cast<long>(want.bytes.size());
  ASSERT_EQ(std::count(buffer.begin() + written, buffer.end(), kUntouched),
            static_cast<long>(buffer.size()) - written);
}

void LookupTest::CheckSectorIds(const Bytes& bytes, const Call& call) {
  const PlainListing want =
      PlainList(bytes, call.key.track, call.length > 0 ? call.length / 4 : 0);
  Bytes buffer(static_cast<size_t>(std::max(call.length, 0)) + 8, kUntouched);
  const int32_t got =
      image->GetSectorIds(call.key.track, buffer.data(), call.length);
  Bytes ids;
  for (const d88test::WalkedRecord& record : want.records) {
    ids.insert(ids.end(), {record.c, record.h, record.r, record.n});
  }
  ASSERT_EQ(got, static_cast<int32_t>(ids.size()));
  ASSERT_TRUE(std::equal(ids.begin(), ids.end(), buffer.begin()));
  ASSERT_EQ(std::count(buffer.begin() + got, buffer.end(), kUntouched),
            static_cast<long>(buffer.size()) - got);
}

bool SameRecord(const SectorRecord& a, const d88test::WalkedRecord& b) {
  return a.id.c == b.c && a.id.h == b.h && a.id.r == b.r && a.id.n == b.n &&
         a.sectorCount == b.sectorCount && a.density == b.density &&
         a.deleted == b.deleted && a.status == b.status &&
         a.dataLength == b.dataLength &&
         a.position == static_cast<int64_t>(b.position) &&
         a.dataAvailable == b.dataAvailable;
}

void LookupTest::CheckSectorRecords(const Bytes& bytes, const Call& call) {
  const PlainListing want = PlainList(bytes, call.key.track, call.length);
  longWalks += want.records.size() > kLongWalk;
  SectorRecord untouched{};
  untouched.position = -7;
  std::vector<SectorRecord> records(
      static_cast<size_t>(std::max(call.length, 0)) + 1, untouched);
  End end = End::kAbsent;
  const int32_t got = image->GetSectorRecords(call.key.track, records.data(),
                                              call.length, &end);
  ASSERT_EQ(got, static_cast<int32_t>(want.records.size()));
  ASSERT_EQ(end, want.end);
  for (size_t i = 0; i < want.records.size(); ++i) {
    ASSERT_TRUE(SameRecord(records[i], want.records[i]))
        << "record " << i << " at " << records[i].position << ", not "
        << want.records[i].position;
  }
  ASSERT_EQ(records[want.records.size()].position, -7);
}

// Runs of calls with the same C, H and N on one track, so that the reader
// takes up its walk, asking again for sector numbers asked before.
TEST_F(LookupTest, RandomLookupsAnswerAsAPlainWalkDoes) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const RandomImage made = MakeRandomImage(random);
    if (made.tracks.empty()) continue;
    d88test::WriteFile(path, made.bytes);
    ASSERT_TRUE(image->Open(path.c_str()));
    ASSERT_TRUE(image->SelectDisk(0));
    for (int32_t track = 0; track < kMaxTracks; ++track) {
      listings[track] = PlainList(made.bytes, track, kMaxTrackRecords);
    }

    Call call{Call::kReadSector, {}, 0, 0};
    int32_t runLeft = 0;
    std::vector<int32_t> asked;  // the sector numbers of this run so far
    const uint32_t calls = 60 + Below(random, 120);
    for (uint32_t index = 0; index < calls; ++index) {
      if (runLeft == 0) {
        call.key = PickKey(random, made);
        runLeft = 1 + static_cast<int32_t>(Below(random, 12));
        asked.clear();
      }
      --runLeft;
      const Key key = call.key;
      const int32_t nominal = key.n >= 0 && key.n <= 3 ? 128 << key.n : 256;
      const uint32_t kind = Below(random, 10);
      if (kind < 6) {
        call.kind = Call::kReadSector;
        call.r = PickSector(random, asked);
        call.length = PickLength(random, nominal);
        asked.push_back(call.r);
      } else if (kind < 8) {
        call.kind = Call::kReadSectors;
        if (Below(random, 2) == 0) {
          call.first = std::vector<int32_t>{
              0, 1, 1, 5,
              static_cast<int32_t>(Below(random, 20))}[Below(random, 5)];
          call.last = std::vector<int32_t>{
              16, 9, 18, call.first + static_cast<int32_t>(Below(random, 20)),
              call.first - 1 -
                  static_cast<int32_t>(Below(random, 3))}[Below(random, 5)];
        }
        call.r = PickSector(random, asked);
        call.length =
            Below(random, 4) == 0
                ? static_cast<int32_t>(Below(random, 2000)) - 100
                : (1 + static_cast<int32_t>(Below(random, 40))) * nominal;
      } else {
        // A listing, of this track or another, keeps the walk.
        call.kind = kind == 8 ? Call::kGetSectorIds : Call::kGetSectorRecords;
        if (Below(random, 2) == 0) {
          call.key.track = PickOne(random, made.tracks);
        }
        call.length =
            PickLength(random, kind == 8 ? 4 * kLongWalk : kLongWalk * 2);
      }
      Check(made.bytes, call);
      if (HasFailure()) {
        ADD_FAILURE() << "seed " << seed << ", call " << index << ": "
                      << Describe(call);
        return;
      }
      call.key = key;
    }
  }
  // The images must give the reader's memories work to do.
  EXPECT_GT(longWalks, 200);
  EXPECT_GT(laterCopies, 1000);
}

}  // namespace
}  // namespace d88
