// The walk along a track, followed over an image's bytes with nothing
// remembered, as the oracle the reader's listings and lookups are held to.
// It is written from the format's rules alone and shares nothing with the
// reader, so that a fault in one cannot hide in the other.
//
// A walk reads the records from a track's first header in stored order: a
// 16-byte header (C, H, R, N, the sector count, density, deleted mark,
// status, data length) and the data it says follow it. It ends after a
// record whose index from 0 is its own count less one, before a header the
// end of the bytes cuts short, or after kWalkRecordLimit records. A listing
// follows the walk as it is; a lookup follows it too but stops, finding
// nothing, at the first record whose count is 0, and takes the first
// record before that whose C, H, R and N all match.

#ifndef TESTS_REFERENCE_WALK_H_
#define TESTS_REFERENCE_WALK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d88test {

constexpr int32_t kWalkRecordLimit = 65535;

// Why a walk, or a listing of it, ended.
enum class WalkEnd {
  kLastByCount,  // after the record whose count says it is the last
  kEndOfFile,    // the next header is cut short by the end of the bytes
  kRecordLimit,  // kWalkRecordLimit records were read
  kNoRoom,       // the listing was full before the walk ended
};

// One record as its header gives it.
struct WalkedRecord {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  int32_t sectorCount = 0;
  uint8_t density = 0;
  uint8_t deleted = 0;
  uint8_t status = 0;
  int32_t dataLength = 0;
  size_t position = 0;        // of the header in the bytes
  int32_t dataAvailable = 0;  // of the data, before the end of the bytes
};

struct TrackListing {
  std::vector<WalkedRecord> records;  // in stored order
  WalkEnd end = WalkEnd::kNoRoom;
};

// Walks the track whose first header is at `start` of the `size` bytes at
// `data`, listing at most `room` records (none for a room below 1) into
// `listing`, whose storage is reused. The room is looked at before the end
// of the walk is: a full listing ends kNoRoom unless its last record ended
// the walk by its count.
void WalkTrack(const uint8_t* data, size_t size, size_t start, int32_t room,
               TrackListing* listing);

// Where `track`'s first header is in the `size` bytes at `data`, an image
// whose first disk has a 164-entry table, its entry and size field read as
// signed numbers; -1 when the track is absent: outside the table, its entry
// 0, negative or past the disk's size, or the bytes too short to hold it.
int64_t TrackStart(const uint8_t* data, size_t size, int32_t track);

// What a lookup finds on a track, and what a read of it with a limit must
// deliver.
struct SectorAnswer {
  bool found = false;
  size_t position = 0;            // of the header found
  const uint8_t* data = nullptr;  // the record's data; null when not found
  int32_t wanted = 0;      // the data length or the limit, whichever is less
  int32_t delivered = 0;   // of those, what the bytes hold
  bool endOfFile = false;  // not found because a header was cut short
  int32_t walked = 0;      // headers read whole, the one that ended it too
};

// The lookup of C, H, R and N on the track whose first header is at `start`,
// read with `limit` (a limit below 0 asks for nothing).
SectorAnswer LookUpSector(const uint8_t* data, size_t size, size_t start,
                          int32_t c, int32_t h, int32_t r, int32_t n,
                          int32_t limit);

// LookUpSector for every R of one C, H and N at once: one walk to where a
// lookup of an R the track lacks would end, noting the first record met of
// each R, for an oracle that answers many lookups of one long track without
// walking it again for each.
class SectorsByR {
 public:
  SectorsByR(const uint8_t* data, size_t size, size_t start, int32_t c,
             int32_t h, int32_t n);
  // What LookUpSector gives for `r` and `limit`.
  SectorAnswer LookUp(int32_t r, int32_t limit) const;

 private:
  const uint8_t* data_;
  size_t size_;
  bool endOfFile_ = false;  // the walk ended at a header cut short
  int32_t walked_ = 0;
  size_t position_[256];  // of the first record met of each R
  int32_t index_[256];    // its index in the walk; -1: none met
};

}  // namespace d88test

#endif  // TESTS_REFERENCE_WALK_H_
