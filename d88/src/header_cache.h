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
// The memory is only a speed-up: until it is taken, and when the system
// refuses it, it holds nothing and every header is read from the file.

#ifndef D88_SRC_HEADER_CACHE_H_
#define D88_SRC_HEADER_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "d88/d88_format.h"
#include "d88/src/storage.h"

namespace d88 {

// The records a walk along a track reads before it takes the header memory;
// no real disk has a track as long.
constexpr int32_t kShortWalkRecords = 256;

class HeaderCache {
 public:
  HeaderCache() = default;
  ~HeaderCache() { Release(); }
  HeaderCache(const HeaderCache&) = delete;
  HeaderCache& operator=(const HeaderCache&) = delete;

  // Takes the slots for a file of `fileSize` bytes, all free: one for each
  // kSectorHeaderSize bytes it holds, as a power of two from 2^8 to 2^16.
  // False, holding nothing, when the system refuses the memory.
  bool Take(int64_t fileSize) {
    Release();
    int32_t bits = kMinSlotBits;
    while (bits < kMaxSlotBits &&
           (int64_t{1} << bits) < fileSize / kSectorHeaderSize) {
      ++bits;
    }
    // A slot is plain bytes, and zeroed storage holds every slot free.
    slots = static_cast<Slot*>(
        TakeStorage((size_t{1} << bits) * sizeof(Slot), true));
    shift = 64 - bits;
    return slots != nullptr;
  }

  // Gives the slots back; the memory then holds nothing.
  void Release() {
    GiveBackStorage(slots);
    slots = nullptr;
  }

  bool IsTaken() const { return slots != nullptr; }

  // Copies the kSectorHeaderSize bytes held for the header at `position`
  // into `bytes`; false, with `bytes` untouched, when none is held.
  bool Find(int64_t position, unsigned char* bytes) const {
    if (slots == nullptr) return false;
    const Slot& slot = slots[SlotOf(position)];
    if (slot.key != position + 1) return false;
    std::memcpy(bytes, slot.bytes, kSectorHeaderSize);
    return true;
  }

  // Holds the header `bytes` (kSectorHeaderSize of them) read at `position`,
  // which is not negative; does nothing while no slots are taken.
  void Store(int64_t position, const unsigned char* bytes) {
    if (slots == nullptr) return;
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

  // Fibonacci hashing: records at regular distances, the shape of most
  // tracks and of crafted chains alike, still spread over all slots.
  uint32_t SlotOf(int64_t position) const {
    return static_cast<uint32_t>(
        (static_cast<uint64_t>(position) * UINT64_C(0x9E3779B97F4A7C15)) >>
        shift);
  }

  Slot* slots = nullptr;
  int32_t shift = 0;  // 64 less the slot bits
};

}  // namespace d88

#endif  // D88_SRC_HEADER_CACHE_H_
