/*
 * Passes requests to the C heap, keeping no state itself.
 */
#include "d88/src/storage.h"

#include <cstdlib>

namespace d88 {

void* TakeStorage(size_t size, bool zeroed) {
  // Blocks from either call can go to free.
  return zeroed ? std::calloc(1, size) : std::malloc(size);
}

void GiveBackStorage(void* storage) { std::free(storage); }

}  // namespace d88
