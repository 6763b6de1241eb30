// The memory an image takes from the system while it needs it: its read
// window once a file is open, its header memory at its first long walk.
// Taken from the C heap, so that a refusal is a null pointer the image can
// answer like any other failure, with exceptions off.

#ifndef D88_SRC_STORAGE_H_
#define D88_SRC_STORAGE_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

// `size` bytes, all zero when `zeroed` (a large block then costs only the
// pages that are used), else as they come; nullptr when the system (or a
// test) refuses.
void* TakeStorage(size_t size, bool zeroed);

// Gives back what TakeStorage gave; nullptr is ignored.
void GiveBackStorage(void* storage);

// For tests: the next `count` calls of TakeStorage are refused. Not for use
// while another thread takes storage.
void RefuseStorage(int32_t count);

}  // namespace d88

#endif  // D88_SRC_STORAGE_H_
