#include "tool/d88info/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif
#if defined(__wasi__)
#include <clocale>
#endif

#include "d88/d88_format.h"
#include "tool/common/cli.h"

namespace d88info {
namespace {

bool IsAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

// The platform seam for disk names: converts the zero-terminated `bytes`
// (at most 16 of them) into UTF-8 in `out`, which has room for `outSize`
// bytes, zero-terminated. False, with `out` unspecified, when the platform
// has no converter or the bytes are not Shift_JIS.
#if defined(_WIN32)
bool ShiftJisToUtf8(const char* bytes, char* out, int32_t outSize) {
  wchar_t wide[d88::kDiskNameSize + 1];
  const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, -1,
                                         wide, d88::kDiskNameSize + 1);
  if (length == 0) return false;
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, outSize, nullptr,
                             nullptr) != 0;
}
#else
// iconv_open fails with the value (iconv_t) -1.
bool NoConverter(iconv_t converter) {
  return converter ==
         reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

bool ShiftJisToUtf8(const char* bytes, char* out, int32_t outSize) {
#if defined(__wasi__)
  // wasi-libc's iconv writes UTF-8 through the locale's multibyte
  // conversion, which the C locale it starts in keeps to single bytes: each
  // character then fails without a word and moves the output backwards.
  static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!utf8) return false;
#endif
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (NoConverter(converter)) converter = iconv_open("UTF-8", "SHIFT_JIS");
  if (NoConverter(converter)) return false;
  char input[d88::kDiskNameSize + 1];
  std::snprintf(input, sizeof input, "%s", bytes);
  char* from = input;
  size_t fromLeft = std::strlen(input);
  char* to = out;
  size_t toLeft = static_cast<size_t>(outSize) - 1;
  const size_t result = iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1) || fromLeft != 0) return false;
  *to = '\0';
  return true;
}
#endif

}  // namespace

void EscapeText(const char* text, TextStyle style, bool bytesAsEscapes,
                char* out, int32_t outSize) {
  const bool json = style == TextStyle::kJson;
  int32_t used = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    // Most bytes are themselves, and every problem of the JSON document
    // passes through here: those take no piece, length and copy.
    const bool plain = byte >= 0x20 && byte != 0x7F && byte != '"' &&
                       byte != '\\' && !(bytesAsEscapes && byte >= 0x80);
    if (plain) {
      if (used + 1 < outSize) out[used++] = static_cast<char>(byte);
      continue;
    }
    char piece[8] = {static_cast<char>(byte), '\0'};
    if (byte < 0x20 || byte == 0x7F || (bytesAsEscapes && byte >= 0x80)) {
      FormatText(piece, sizeof piece, json ? "\\u%04X" : "\\x%02X", byte);
    } else if (byte == '"' || byte == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(byte);
      piece[2] = '\0';
    }
    const int32_t length = static_cast<int32_t>(std::strlen(piece));
    if (used + length < outSize) {
      std::memcpy(out + used, piece, static_cast<size_t>(length));
      used += length;
    }
  }
  out[used] = '\0';
}

void RenderDiskName(const char* name, TextStyle style, char* out,
                    int32_t outSize) {
  char converted[kNameTextSize];
  if (IsAscii(name)) {
    EscapeText(name, style, false, out, outSize);
  } else if (ShiftJisToUtf8(name, converted, sizeof converted)) {
    EscapeText(converted, style, false, out, outSize);
  } else {
    EscapeText(name, style, true, out, outSize);
  }
}

int32_t MeasureUtf8(const char* text, int32_t* invalid) {
  const auto at = [text](int32_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = at(0);
  *invalid = 1;
  if (lead < 0x80) return 1;
  // The second byte's range is narrower after E0, ED, F0 and F4, which
  // would otherwise begin an overlong form, a surrogate or a code point
  // past U+10FFFF; 80-C1 and F5-FF begin nothing.
  int32_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int32_t i = 1; i < length; ++i) {
    // The zero that ends the text is no continuation byte either.
    if (at(i) < low || at(i) > high) {
      *invalid = i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

void RenderNameHex(const char* name, char* out, int32_t outSize) {
  int32_t used = 0;
  out[0] = '\0';
  for (const char* p = name; *p != '\0' && used + 3 <= outSize; ++p) {
    FormatText(out + used, 3, "%02X", static_cast<unsigned char>(*p));
    used += 2;
  }
}

// Every problem's text is made this way, thousands to an image, and
// snprintf costs many times as much, under the sanitizers even more.
int FormatValues(char* out, size_t size, const char* format,
                 std::initializer_list<FormatValue> values) {
  size_t length = 0;  // of the whole text, as snprintf counts it
  const auto put = [&](char c) {
    if (length + 1 < size) out[length] = c;
    ++length;
  };
  const FormatValue* next = values.begin();
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    ++p;
    const bool zeros = *p == '0';
    if (zeros) ++p;
    int32_t width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
    if (*p == '%' || *p == '\0') {
      put('%');
      if (*p == '\0') break;
      continue;
    }
    const FormatValue value = next != values.end() ? *next++ : FormatValue{};
    // Digits are made from the last one back, into the end of `digits`.
    char digits[16];
    char* const end = digits + sizeof digits;
    const char* piece = nullptr;
    bool negative = false;
    if (*p == 's') {
      piece = value.text != nullptr ? value.text : "(null)";
    } else if (*p == 'd' || *p == 'X') {
      negative = *p == 'd' && value.number < 0;
      const uint32_t base = *p == 'd' ? 10 : 16;
      // Taken unsigned, which holds the magnitude of INT32_MIN too.
      uint32_t rest = negative ? 0 - static_cast<uint32_t>(value.number)
                               : static_cast<uint32_t>(value.number);
      char* first = end;
      do {
        *--first = "0123456789ABCDEF"[rest % base];
        rest /= base;
      } while (rest != 0);
      piece = first;
    } else {
      // Not a conversion d88info writes: shown as it stands.
      put('%');
      put(*p);
      continue;
    }
    const size_t pieceLength =
        *p == 's' ? std::strlen(piece) : static_cast<size_t>(end - piece);
    const size_t filled = pieceLength + (negative ? 1 : 0);
    const size_t padding = static_cast<size_t>(width) > filled
                               ? static_cast<size_t>(width) - filled
                               : 0;
    const bool zeroPad = zeros && *p != 's';
    for (size_t i = 0; !zeroPad && i < padding; ++i) put(' ');
    if (negative) put('-');
    for (size_t i = 0; zeroPad && i < padding; ++i) put('0');
    for (size_t i = 0; i < pieceLength; ++i) put(piece[i]);
  }
  if (size > 0) out[length < size ? length : size - 1] = '\0';
  return static_cast<int>(length);
}

// Tens of thousands of records through printf would cost more than reading
// them, so the text is built here and written with fwrite.
void TextWriter::Put(const char* text) {
  // Copied a stretch at a time: the JSON document of a long chain is
  // millions of bytes, and a call per byte was most of its cost.
  size_t length = std::strlen(text);
  if (length <= sizeof pending - used) {
    std::memcpy(pending + used, text, length);
    used += length;
    return;
  }
  while (length > 0) {
    if (used == sizeof pending) Flush();
    const size_t take =
        length < sizeof pending - used ? length : sizeof pending - used;
    std::memcpy(pending + used, text, take);
    used += take;
    text += take;
    length -= take;
  }
}

void TextWriter::PutNumber(int64_t value) {
  // Straight into the buffer, from the last digit back, once the digits
  // are counted. The magnitude is taken unsigned, which holds that of
  // INT64_MIN too.
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value)
                            : static_cast<uint64_t>(value);
  size_t length = value < 0 ? 2 : 1;
  for (uint64_t more = rest; more >= 10; more /= 10) ++length;
  if (sizeof pending - used < length) Flush();
  char* out = pending + used + length;
  used += length;
  do {
    *--out = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) *--out = '-';
}

bool TextWriter::Took(int length) {
  if (length < 0) return true;
  const size_t room = sizeof pending - used;
  if (static_cast<size_t>(length) < room) {
    used += static_cast<size_t>(length);
    return true;
  }
  if (used > 0) return false;
  used = room - 1;
  return true;
}

void TextWriter::Flush() {
  if (!holding) {
    // A block larger than the stream's buffer is written past it, and the
    // reason of a failure is known only here; where the runtime keeps none,
    // the stream's error state still tells the end of the run.
    errno = 0;
    if (std::fwrite(pending, 1, used, stdout) != used && errno != 0) {
      cli::NoteStandardOutputError(errno);
    }
    counted += used;
    used = 0;
    return;
  }
  if (!lost && heldCapacity - heldSize < used) {
    size_t capacity = heldCapacity == 0 ? sizeof pending : heldCapacity;
    while (capacity - heldSize < used) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(held, capacity));
    if (grown == nullptr) {
      lost = true;
    } else {
      held = grown;
      heldCapacity = capacity;
    }
  }
  if (!lost) {
    std::memcpy(held + heldSize, pending, used);
    heldSize += used;
  }
  counted += used;
  used = 0;
}

void TextWriter::Hold() {
  // Text written before goes out as it would have; what was pending of a
  // document still held is dropped with it.
  if (!holding) Flush();
  counted += used;
  used = 0;
  heldSize = 0;
  lost = false;
  holding = true;
}

void TextWriter::Release() {
  Flush();
  holding = false;
  if (lost) {
    cli::NoteStandardOutputError(ENOMEM);
  } else {
    // Written in one call, past the stream's buffer: the reason of a failure
    // is known only here.
    errno = 0;
    if (std::fwrite(held, 1, heldSize, stdout) != heldSize) {
      cli::NoteStandardOutputError(errno);
    }
  }
  heldSize = 0;
}

void TextWriter::Drop() {
  if (!holding) return;
  counted += used;
  used = 0;
  heldSize = 0;
  holding = false;
}

void TextWriter::Finish() {
  if (holding) {
    counted += used;
    used = 0;
    heldSize = 0;
    holding = false;
  }
  Flush();
  cli::FlushStandardOutput();
}

TextWriter::~TextWriter() { std::free(held); }

TextWriter standardOutput;

}  // namespace d88info
