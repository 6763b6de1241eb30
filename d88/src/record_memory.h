// A memory of the sector headers a walk has read, keyed by their file
// position.
//
// Every question about a track walks it from its first record: the account
// of a region lists a track and then looks up its sectors, and the tracks
// of a damaged image may share one chain of records, entered at the same
// record or at different ones. Without this memory each of those walks
// would read the same headers from the file again, one system call per
// header where the records lie far apart.
//
// A position picks a set of four slots; a header stored where all four hold
// others replaces the one stored first, so that records that pick the same
// set, which a walk repeated over a long chain meets again and again, are
// all kept. The sets come in groups, one slot for each 16 bytes of a 4 KiB
// stretch of the file, so that the records of a few tracks touch a few pages
// of it; a hash of the stretch picks its group and shuffles the sets in it,
// so that records far apart at regular distances, the shape of crafted
// chains, still use them all.
//
// Only headers that the read window would jump to are looked for and kept,
// and such a header lies more than 2 KiB past the bytes last read: a file
// holds at most one for each 2 KiB. So there is a slot for each 2 KiB
// of the file, from 2^10 to 2^17 slots (24 KiB to 3 MiB), taken
// at Open and cleared when first used: the memory of a small image is small,
// and an image whose walks never jump never touches it.
//
// The memory is only a speed-up: a header not held is read from the file,
// and no answer depends on what it holds.

#ifndef D88_SRC_RECORD_MEMORY_H_
#define D88_SRC_RECORD_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "d88/d88_format.h"
#include "d88/src/storage.h"

namespace d88 {

class RecordMemory {
 public:
  static constexpr int32_t kMinSlotBits = 10;
  static constexpr int32_t kMaxSlotBits = 17;
  static constexpr int32_t kBytesPerSlot = 2048;

  RecordMemory() = default;
  ~RecordMemory() { Release(); }
  RecordMemory(const RecordMemory&) = delete;
  RecordMemory& operator=(const RecordMemory&) = delete;

  // Takes the slots for a file of `fileSize` bytes, all free: one for each
  // kBytesPerSlot it holds, as a power of two between the bounds. False,
  // holding nothing, when the system refuses the memory.
  bool Take(int64_t fileSize) {
    Release();
    int32_t bits = kMinSlotBits;
    while (bits < kMaxSlotBits &&
           (int64_t{1} << bits) < fileSize / kBytesPerSlot) {
      ++bits;
    }
    slotCount = size_t{1} << bits;
    slots = static_cast<Slot*>(TakeStorage(slotCount * sizeof(Slot), false));
    cleared = false;
    groupShift = 64 - (bits - kGroupBits);
    return slots != nullptr;
  }

  // Gives the slots back; the memory then holds nothing.
  void Release() {
    GiveBackStorage(slots);
    slots = nullptr;
  }

  // Copies the kSectorHeaderSize bytes held for the header at `position`
  // into `bytes`; false, with `bytes` untouched, when none is held.
  bool Find(int64_t position, unsigned char* bytes) {
    if (!Clear()) return false;
    const Slot* set = slots + SetOf(position);
    for (int32_t way = 0; way < kWays; ++way) {
      if (set[way].key == position + 1) {
        std::memcpy(bytes, set[way].bytes, kSectorHeaderSize);
        return true;
      }
    }
    return false;
  }

  // Holds the header `bytes` (kSectorHeaderSize of them) read at `position`,
  // which is not negative and not held; does nothing while no slots are
  // taken.
  void Store(int64_t position, const unsigned char* bytes) {
    if (!Clear()) return;
    Slot* set = slots + SetOf(position);
    // The others move down a place, and the one stored first is replaced.
    for (int32_t way = kWays - 1; way > 0; --way) set[way] = set[way - 1];
    set[0].key = position + 1;
    std::memcpy(set[0].bytes, bytes, kSectorHeaderSize);
  }

 private:
  // Frees every slot the first time the memory is used; false while no
  // slots are taken. A slot is plain bytes, and a key of 0 is a free slot.
  bool Clear() {
    if (slots == nullptr) return false;
    if (!cleared) std::memset(slots, 0, slotCount * sizeof(Slot));
    cleared = true;
    return true;
  }

  // A group holds the slots of one 4 KiB stretch of the file.
  static constexpr int32_t kGroupBits = 8;
  static constexpr int32_t kWays = 4;
  static constexpr int32_t kStretchBits = 12;

  struct Slot {
    int64_t key;  // the position + 1; 0 for a free slot
    unsigned char bytes[kSectorHeaderSize];
  };
  static_assert(sizeof(Slot) == 24, "a slot is its key and a header");

  // Fibonacci hashing of the stretch picks its group, and its lower bits
  // shuffle the sets in it; the 16-byte step picks the set.
  size_t SetOf(int64_t position) const {
    const uint64_t at = static_cast<uint64_t>(position);
    const uint64_t hash = (at >> kStretchBits) * UINT64_C(0x9E3779B97F4A7C15);
    const uint64_t group = hash >> groupShift;
    const uint64_t step =
        ((at >> 4) ^ (hash >> 20)) & ((uint64_t{1} << kGroupBits) - 1);
    return static_cast<size_t>((group << kGroupBits | step) &
                               ~uint64_t{kWays - 1});
  }

  Slot* slots = nullptr;
  size_t slotCount = 0;
  bool cleared = false;
  int32_t groupShift = 63;  // 64 less the bits that pick a group
};

}  // namespace d88

#endif  // D88_SRC_RECORD_MEMORY_H_
