/*
 * Converts a disk name with the system's own converter, chosen at compile time: Windows passes
 * through UTF-16, other systems use iconv.
 */
#include "tool/shift_jis.h"

#include <cstdio>
#include <cstring>

#include "d88/d88_format.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace d88info {

#if defined(_WIN32)
bool ShiftJisToUtf8(const char* bytes, char* out, int32_t outSize) {
  wchar_t wide[d88::kDiskNameSize + 1];
  // The -1 takes in the terminator, so `wide` ends in zero and the second call can use -1 too.
  const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, -1,
                                         wide, d88::kDiskNameSize + 1);
  if (length == 0) return false;
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, outSize, nullptr,
                             nullptr) != 0;
}
#else
namespace {

// iconv_open fails with the value (iconv_t) -1.
bool NoConverter(iconv_t converter) {
  return converter ==
         reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

bool ShiftJisToUtf8(const char* bytes, char* out, int32_t outSize) {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  // Falls back to the plain name where iconv does not know CP932.
  if (NoConverter(converter)) converter = iconv_open("UTF-8", "SHIFT_JIS");
  if (NoConverter(converter)) return false;
  char input[d88::kDiskNameSize + 1];
  std::snprintf(input, sizeof input, "%s", bytes);
  char* from = input;
  size_t fromLeft = std::strlen(input);
  char* to = out;
  // Keeps one byte for the terminator, since iconv is given the text without it; `outSize` must be
  // at least 1.
  size_t toLeft = static_cast<size_t>(outSize) - 1;
  const size_t result = iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1) || fromLeft != 0) return false;
  *to = '\0';
  return true;
}
#endif

}  // namespace d88info
