// Windows only: the paths Windows opens for the UTF-8 paths this library
// and its programs take.

#ifndef D88_WINDOWS_PATH_H_
#define D88_WINDOWS_PATH_H_

#if defined(_WIN32)

namespace d88 {

// The path Windows opens for the UTF-8 `path`, as D88Image::Open does:
// absolute and prefixed with "\\?\". `given` and `wide` hold `size` units
// each. Returns the path in `wide`; null when not UTF-8 or too long.
const wchar_t* WidenPath(const char* path, wchar_t* given, wchar_t* wide,
                         int size);

}  // namespace d88

#endif  // defined(_WIN32)

#endif  // D88_WINDOWS_PATH_H_
