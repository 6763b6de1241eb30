// A memory of sector headers already read, keyed by their file position.
//
// Every lookup walks a track from its first record, and a run looks up every
// sector of a track; the tracks of a damaged image may also share one chain
// of records, entered at the same record or at different ones. Without this
// memory each of those walks would read the same headers from the file
// again. It is direct-mapped: a position picks one slot, and a later header
// that picks the same slot replaces the one held there. It has room for as
// many headers as one walk may read.
//
// The memory knows nothing of the file: it is made in zeroed storage, where
// every slot is free, and given back when the file closes.

#ifndef D88_SRC_HEADER_CACHE_H_
#define D88_SRC_HEADER_CACHE_H_

#include <cstdint>
#include <cstring>

#include "d88/d88_format.h"

namespace d88 {

constexpr int32_t kHeaderCacheSize = 65536;
static_assert(kHeaderCacheSize >= kMaxTrackRecords,
              "one walk's headers fit in the cache");

class HeaderCache {
 public:
  // Copies the kSectorHeaderSize bytes held for the header at `position`
  // into `bytes`; false, with `bytes` untouched, when none is held.
  bool Find(int64_t position, unsigned char* bytes) const {
    const Slot& slot = slots[SlotOf(position)];
    if (slot.key != position + 1) return false;
    std::memcpy(bytes, slot.bytes, kSectorHeaderSize);
    return true;
  }

  // Holds the header `bytes` (kSectorHeaderSize of them) read at `position`,
  // which is not negative.
  void Store(int64_t position, const unsigned char* bytes) {
    Slot& slot = slots[SlotOf(position)];
    slot.key = position + 1;
    std::memcpy(slot.bytes, bytes, kSectorHeaderSize);
  }

 private:
  struct Slot {
    int64_t key;  // the position + 1; 0 for a free slot
    unsigned char bytes[kSectorHeaderSize];
  };

  // Fibonacci hashing: records at regular distances, the shape of most
  // tracks and of crafted chains alike, still spread over all slots.
  static uint32_t SlotOf(int64_t position) {
    return static_cast<uint32_t>(
        (static_cast<uint64_t>(position) * UINT64_C(0x9E3779B97F4A7C15)) >> 48);
  }
  static_assert(kHeaderCacheSize == 1 << 16, "SlotOf gives 16 bits");

  Slot slots[kHeaderCacheSize];  // zero while free
};

}  // namespace d88

#endif  // D88_SRC_HEADER_CACHE_H_
