// What one sector record is, judged in one place: the report's problems, a
// region's flags and what its run passes over, and whether an image looks
// like a D88 image are all read from these facts.

#ifndef D88_RECORD_FACTS_H_
#define D88_RECORD_FACTS_H_

#include <cstdint>

#include "d88/d88_format.h"

namespace d88 {

// The bits JudgeRecord gives.
constexpr uint32_t kFactStatus = 1;        // an error status other than 0
constexpr uint32_t kFactDeleted = 2;       // a deleted-data mark
constexpr uint32_t kFactDuplicate = 4;     // its identification is stored more
                                           // than once on its track
constexpr uint32_t kFactLonger = 8;        // its data is longer than 128 << N
constexpr uint32_t kFactShorter = 16;      // its data is shorter than 128 << N
constexpr uint32_t kFactNoSuchSize = 32;   // N above kMaxSizeCode, so that no
                                           // length is right
constexpr uint32_t kFactCountZero = 64;    // a sector count of 0, which stops
                                           // every lookup of its track there
constexpr uint32_t kFactOtherTrack = 128;  // C or H is not the one sought
constexpr uint32_t kFactOtherSize = 256;   // C and H are, N is not
constexpr uint32_t kFactOutsideRange = 512;  // C, H and N are, R is outside
                                             // the range sought

// The facts of form: a record with none of them is well-formed on the track
// whose C and H were sought.
constexpr uint32_t kFactsOfForm =
    kFactOtherTrack | kFactLonger | kFactShorter | kFactNoSuchSize;

// What a question looks for on a track: sectors of C, H and N, with R from
// `first` to `last`. An `n` of -1 takes any size code.
struct SectorsSought {
  int32_t c;
  int32_t h;
  int32_t n;
  int32_t first;
  int32_t last;
};

// Any sector of `track`'s own cylinder and side (0-163).
constexpr SectorsSought AnySectorOf(int32_t track) {
  return SectorsSought{track / 2, track % 2, -1, 0, 255};
}

// The facts of `record`, stored on a track where `copies` records (itself
// among them) carry its identification, against what `sought` looks for.
uint32_t JudgeRecord(const SectorRecord& record, const SectorsSought& sought,
                     int32_t copies);

}  // namespace d88

#endif  // D88_RECORD_FACTS_H_
