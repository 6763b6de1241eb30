/*
 * Two counters shared by the whole program decide whether a request reaches the C allocator or
 * gets null, and its size is logged either way.
 */
#include "tests/refused_storage.h"

#include <cstdlib>

#include "d88/src/storage.h"

namespace d88test {
namespace {

std::vector<size_t> requests;
int32_t granted = 0;
int32_t refusals = 0;

}  // namespace

void RefuseStorage(int32_t count, int32_t after) {
  // Both counts are overwritten, so RefuseStorage(0) cancels refusals still pending.
  granted = after;
  refusals = count;
}

int32_t RefusalsLeft() { return refusals; }

std::vector<size_t> TakeRequests() {
  std::vector<size_t> taken;
  taken.swap(requests);
  return taken;
}

}  // namespace d88test

namespace d88 {

// Defined here, these keep the linker from taking the library's storage.cc.
void* TakeStorage(size_t size, bool zeroed) {
  d88test::requests.push_back(size);
  // Grants are used up first: after RefuseStorage(1, 2), only the third request is refused.
  if (d88test::granted > 0) {
    --d88test::granted;
  } else if (d88test::refusals > 0) {
    --d88test::refusals;
    return nullptr;
  }
  return zeroed ? std::calloc(1, size) : std::malloc(size);
}

void GiveBackStorage(void* storage) { std::free(storage); }

}  // namespace d88
