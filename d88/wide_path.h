// Windows names files in UTF-16; the library and the tools take paths as
// UTF-8, so that every name Windows can hold reaches the file. Bytes that
// are not UTF-8 are taken in the ANSI code page instead.

#ifndef D88_WIDE_PATH_H_
#define D88_WIDE_PATH_H_

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace d88 {

// The longest path Windows takes, in UTF-16 units with the terminating zero.
constexpr int kWidePathSize = 32768;

// Converts `path` into `wide`, which has room for kWidePathSize units; false
// when it cannot be converted or does not fit.
inline bool WidenPath(const char* path, wchar_t* wide) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide,
                             kWidePathSize) != 0 ||
         MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kWidePathSize) != 0;
}

}  // namespace d88

#endif

#endif  // D88_WIDE_PATH_H_
