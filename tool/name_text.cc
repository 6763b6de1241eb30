/*
 * Turns raw names into printable text, escaped or as hex digits. RenderDiskName takes one of three
 * routes (plain ASCII, converted to UTF-8, or byte escapes), and each ends in EscapeText, so
 * quotes and control bytes are handled in one place. Output is bounded by outSize, which must be
 * at least 1 for the closing zero.
 */
#include "tool/name_text.h"

#include <cstdio>
#include <cstring>

#include "tool/shift_jis.h"

namespace d88info {
namespace {

bool IsAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void EscapeText(const char* text, TextStyle style, bool bytesAsEscapes,
                char* out, int32_t outSize) {
  const bool json = style == TextStyle::kJson;
  int32_t used = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    char piece[8] = {static_cast<char>(byte), '\0'};
    if (byte < 0x20 || byte == 0x7F || (bytesAsEscapes && byte >= 0x80)) {
      std::snprintf(piece, sizeof piece, json ? "\\u%04X" : "\\x%02X", byte);
    } else if (byte == '"' || byte == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(byte);
      piece[2] = '\0';
    }
    const int32_t length = static_cast<int32_t>(std::strlen(piece));
    // Strictly less leaves a byte for the zero: with outSize 8 and used 3, \x1F ends at 7 and
    // fits.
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

void RenderNameHex(const char* name, char* out, int32_t outSize) {
  int32_t used = 0;
  out[0] = '\0';
  // Two digits and the zero need 3 bytes, so an outSize of 8 holds three name bytes.
  for (const char* p = name; *p != '\0' && used + 3 <= outSize; ++p) {
    std::snprintf(out + used, 3, "%02X", static_cast<unsigned char>(*p));
    used += 2;
  }
}

}  // namespace d88info
