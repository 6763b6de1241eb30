// The memory an image takes from the system while it needs it: its reader
// (the read window and the walk) once a file is open, its header memory at
// its first long walk. Taken from the C heap, so that a refusal is a null
// pointer the image can answer, with exceptions off.
//
// These two live in a file of their own, storage.cc, so that a test program
// can link its own in their place.

#ifndef D88_SRC_STORAGE_H_
#define D88_SRC_STORAGE_H_

#include <cstddef>

namespace d88 {

// `size` bytes, all zero when `zeroed` (a large block then costs only the
// pages that are used), else as they come; nullptr when the system refuses.
void* TakeStorage(size_t size, bool zeroed);

// Gives back what TakeStorage gave; nullptr is ignored.
void GiveBackStorage(void* storage);

}  // namespace d88

#endif  // D88_SRC_STORAGE_H_
