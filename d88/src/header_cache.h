// A memory of sector headers already read, keyed by their file position.
//
// Every lookup walks a track from its first record, and a run looks up every
// sector of a track; the tracks of a damaged image may also share one chain
// of records, entered at the same record or at different ones. Without this
// memory each of those walks would read the same headers from the file
// again. It is direct-mapped: a position picks one slot, and a later header
// that picks the same slot replaces the one held there. It has a slot for
// every header the file can hold, up to as many as one walk may read, so
// that the memory of a small image is small.
//
// The memory knows nothing of the file: it is made in zeroed storage, where
// every slot is free, and given back when the file closes.

#ifndef D88_SRC_HEADER_CACHE_H_
#define D88_SRC_HEADER_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "d88/d88_format.h"

namespace d88 {

// Aligned as a slot, so that the slots right after it are too, on 32-bit
// systems (WebAssembly) as on 64-bit ones.
class alignas(int64_t) HeaderCache {
 public:
  // The slots for a file of `fileSize` bytes, as a power of two: one for
  // each kSectorHeaderSize bytes it holds, 2^8 at the least and 2^16 at the
  // most, room for the most headers one walk may read.
  static int32_t SlotBitsFor(int64_t fileSize) {
    int32_t bits = kMinSlotBits;
    while (bits < kMaxSlotBits &&
           (int64_t{1} << bits) < fileSize / kSectorHeaderSize) {
      ++bits;
    }
    return bits;
  }

  // The bytes of storage a memory of 2^bits slots takes.
  static size_t StorageSize(int32_t bits) {
    return sizeof(HeaderCache) + (size_t{1} << bits) * sizeof(Slot);
  }

  // Makes a memory of 2^bits slots in `storage`, StorageSize(bits) zeroed
  // bytes aligned as malloc aligns, which it keeps until it is given back.
  static HeaderCache* MakeIn(void* storage, int32_t bits) {
    return new (storage) HeaderCache(bits);
  }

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
  static constexpr int32_t kMinSlotBits = 8;
  static constexpr int32_t kMaxSlotBits = 16;
  static_assert((1 << kMaxSlotBits) >= kMaxTrackRecords,
                "one walk's headers fit in the memory");

  struct Slot {
    int64_t key;  // the position + 1; 0 for a free slot
    unsigned char bytes[kSectorHeaderSize];
  };

  // The slots follow the object in its storage, already zero: a slot is
  // plain bytes, so nothing is written to make them.
  explicit HeaderCache(int32_t bits)
      : slots(static_cast<Slot*>(static_cast<void*>(this + 1))),
        shift(64 - bits) {}

  // Fibonacci hashing: records at regular distances, the shape of most
  // tracks and of crafted chains alike, still spread over all slots.
  uint32_t SlotOf(int64_t position) const {
    return static_cast<uint32_t>(
        (static_cast<uint64_t>(position) * UINT64_C(0x9E3779B97F4A7C15)) >>
        shift);
  }

  Slot* slots;
  int32_t shift;  // 64 less the slot bits
};

static_assert(sizeof(HeaderCache) % alignof(int64_t) == 0,
              "the slots after the memory's object are aligned");

}  // namespace d88

#endif  // D88_SRC_HEADER_CACHE_H_
