// The platform seam for disk names: Shift_JIS to UTF-8.

#ifndef TOOL_SHIFT_JIS_H_
#define TOOL_SHIFT_JIS_H_

#include <cstdint>

namespace d88info {

// Converts the zero-terminated `bytes` (at most 16 of them) into UTF-8 in
// `out`, which has room for `outSize` bytes, zero-terminated. False, with
// `out` unspecified, when the platform has no converter or the bytes are
// not Shift_JIS.
bool ShiftJisToUtf8(const char* bytes, char* out, int32_t outSize);

}  // namespace d88info

#endif  // TOOL_SHIFT_JIS_H_
