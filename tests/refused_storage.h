// For tests of what an image does when the system refuses it memory:
// refused_storage.cc, linked into a test program, takes the place of the
// library's own storage functions (d88/src/storage.cc).

#ifndef TESTS_REFUSED_STORAGE_H_
#define TESTS_REFUSED_STORAGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d88test {

// The `count` requests for storage after the next `after` are refused.
void RefuseStorage(int32_t count, int32_t after = 0);

// How many of those refusals are still to come.
int32_t RefusalsLeft();

// The sizes of the requests since the last call, granted or refused, in
// order; the call forgets them.
std::vector<size_t> TakeRequests();

}  // namespace d88test

#endif  // TESTS_REFUSED_STORAGE_H_
