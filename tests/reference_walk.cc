#include "tests/reference_walk.h"

#include <algorithm>
#include <iterator>

// Built into the fuzzers, the oracle's branches only echo the reader's:
// they are left out of the coverage that guides the fuzzer.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), \
                             apply_to = function)
#endif

namespace d88test {
namespace {

constexpr size_t kHeaderSize = 16;

int32_t ReadLE16(const uint8_t* at) { return at[0] | at[1] << 8; }

// Signed, as the reader takes the fields of 32 bits.
int64_t ReadSigned32(const uint8_t* at) {
  const uint32_t value = static_cast<uint32_t>(ReadLE16(at)) |
                         static_cast<uint32_t>(ReadLE16(at + 2)) << 16;
  return value > INT32_MAX ? int64_t{value} - (int64_t{1} << 32) : value;
}

// Reads the record whose header lies whole at `at` into `record`: filled in
// place, as the fuzzer walks long chains through here.
void ReadRecord(const uint8_t* data, size_t size, size_t at,
                WalkedRecord* record) {
  const uint8_t* header = data + at;
  record->c = header[0];
  record->h = header[1];
  record->r = header[2];
  record->n = header[3];
  record->sectorCount = ReadLE16(header + 4);
  record->density = header[6];
  record->deleted = header[7];
  record->status = header[8];
  record->dataLength = ReadLE16(header + 14);
  record->position = at;
  const size_t left = size - at - kHeaderSize;
  record->dataAvailable = static_cast<size_t>(record->dataLength) <= left
                              ? record->dataLength
                              : static_cast<int32_t>(left);
}

// The walk, a record at a time, so that a lookup can stop at what it finds.
class Walker {
 public:
  Walker(const uint8_t* data, size_t size, size_t start)
      : data_(data), size_(size), at_(start) {}

  // Reads the next record into `record`; false once the walk has ended.
  bool ReadNext(WalkedRecord* record) {
    if (ended_) return false;
    if (read_ == kWalkRecordLimit) return EndWith(WalkEnd::kRecordLimit);
    if (at_ > size_ || size_ - at_ < kHeaderSize) {
      return EndWith(WalkEnd::kEndOfFile);
    }
    ReadRecord(data_, size_, at_, record);
    at_ += kHeaderSize + static_cast<size_t>(record->dataLength);
    if (read_++ == record->sectorCount - 1) EndWith(WalkEnd::kLastByCount);
    return true;
  }

  bool ended() const { return ended_; }
  WalkEnd end() const { return end_; }
  int32_t read() const { return read_; }  // records read so far

 private:
  bool EndWith(WalkEnd end) {
    ended_ = true;
    end_ = end;
    return false;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_;  // the next header
  int32_t read_ = 0;
  bool ended_ = false;
  WalkEnd end_ = WalkEnd::kNoRoom;
};

SectorAnswer AnswerFound(const uint8_t* data, const WalkedRecord& record,
                         int32_t walked, int32_t limit) {
  SectorAnswer answer;
  answer.found = true;
  answer.position = record.position;
  answer.data = data + record.position + kHeaderSize;
  answer.wanted = std::min(record.dataLength, std::max(limit, 0));
  answer.delivered = std::min(answer.wanted, record.dataAvailable);
  answer.walked = walked;
  return answer;
}

SectorAnswer AnswerNotFound(bool endOfFile, int32_t walked) {
  SectorAnswer answer;
  answer.endOfFile = endOfFile;
  answer.walked = walked;
  return answer;
}

bool EndedAtEndOfFile(const Walker& walker) {
  return walker.ended() && walker.end() == WalkEnd::kEndOfFile;
}

}  // namespace

int64_t TrackStart(const uint8_t* data, size_t size, int32_t track) {
  constexpr int32_t kTracks = 164;
  if (track < 0 || track >= kTracks || size < 0x20 + 4 * kTracks) return -1;
  const int64_t entry = ReadSigned32(data + 0x20 + 4 * track);
  return entry > 0 && entry <= ReadSigned32(data + 0x1C) ? entry : -1;
}

void WalkTrack(const uint8_t* data, size_t size, size_t start, int32_t room,
               TrackListing* listing) {
  std::vector<WalkedRecord>& records = listing->records;
  records.clear();
  Walker walker(data, size, start);
  // Each record is read where it is kept, not copied there.
  while (static_cast<int32_t>(records.size()) < room) {
    records.emplace_back();
    if (!walker.ReadNext(&records.back())) {
      records.pop_back();
      break;
    }
  }
  listing->end = walker.ended() ? walker.end() : WalkEnd::kNoRoom;
}

SectorAnswer LookUpSector(const uint8_t* data, size_t size, size_t start,
                          int32_t c, int32_t h, int32_t r, int32_t n,
                          int32_t limit) {
  Walker walker(data, size, start);
  WalkedRecord record;
  while (walker.ReadNext(&record) && record.sectorCount != 0) {
    if (record.c == c && record.h == h && record.r == r && record.n == n) {
      return AnswerFound(data, record, walker.read(), limit);
    }
  }
  return AnswerNotFound(EndedAtEndOfFile(walker), walker.read());
}

SectorsByR::SectorsByR(const uint8_t* data, size_t size, size_t start,
                       int32_t c, int32_t h, int32_t n)
    : data_(data), size_(size) {
  std::fill(std::begin(index_), std::end(index_), -1);
  Walker walker(data, size, start);
  WalkedRecord record;
  while (walker.ReadNext(&record) && record.sectorCount != 0) {
    if (record.c == c && record.h == h && record.n == n &&
        index_[record.r] < 0) {
      index_[record.r] = walker.read() - 1;
      position_[record.r] = record.position;
    }
  }
  endOfFile_ = EndedAtEndOfFile(walker);
  walked_ = walker.read();
}

SectorAnswer SectorsByR::LookUp(int32_t r, int32_t limit) const {
  if (r < 0 || r > 255 || index_[r] < 0) {
    return AnswerNotFound(endOfFile_, walked_);
  }
  WalkedRecord record;
  ReadRecord(data_, size_, position_[r], &record);
  return AnswerFound(data_, record, index_[r] + 1, limit);
}

}  // namespace d88test

#if defined(__clang__)
#pragma clang attribute pop
#endif
