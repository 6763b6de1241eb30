// Windows only: the paths Windows opens for the UTF-8 paths this library
// and its programs take.

#ifndef D88_WINDOWS_PATH_H_
#define D88_WINDOWS_PATH_H_

#if defined(_WIN32)

namespace d88 {

// The path Windows opens for the UTF-8 `path`, as D88Image::Open takes it:
// made absolute, then prefixed with "\\?\" ("\\?\UNC" for a share), which
// lifts the 260-character limit of plain paths; device paths ("\\.\NUL") and
// prefixed ones stay as they are. `given` and `wide` hold `size` units each.
// Returns where in `wide` the path starts; null when `path` is not UTF-8 or
// does not fit. For programs that name files beside the image by the same
// rules.
const wchar_t* WidenPath(const char* path, wchar_t* given, wchar_t* wide,
                         int size);

}  // namespace d88

#endif  // defined(_WIN32)

#endif  // D88_WINDOWS_PATH_H_
