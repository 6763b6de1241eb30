// Text as the listing and the JSON document show it: names escaped for
// either, and a writer that builds the output in a buffer.

#ifndef TOOL_D88INFO_TEXT_H_
#define TOOL_D88INFO_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace d88info {

enum class TextStyle : int32_t {
  kListing,  // control bytes as \xNN
  kJson,     // control bytes as \u00NN
  // In both, quotes and backslashes are escaped with a backslash.
};

// The one escape of text for either style: `text` into `out` (room for
// `outSize` bytes, always zero-terminated; what does not fit is left out
// whole escape by whole escape). With `bytesAsEscapes`, bytes 0x80 and up
// are escaped like control bytes; otherwise they are copied (UTF-8 stays
// UTF-8).
void EscapeText(const char* text, TextStyle style, bool bytesAsEscapes,
                char* out, int32_t outSize);

// A disk name as text: ASCII as it is, Shift_JIS as UTF-8 where the
// platform converts it (iconv, or the Windows code page 932), otherwise with
// its bytes 0x80 and up escaped; then escaped for `style`.
void RenderDiskName(const char* name, TextStyle style, char* out,
                    int32_t outSize);

// The name's bytes up to its zero, two upper-case hex digits each.
void RenderNameHex(const char* name, char* out, int32_t outSize);

// Room enough for a 16-byte name rendered in any way.
constexpr int32_t kNameTextSize = 128;

// Builds output text in a buffer and writes it to standard output with
// fwrite: tens of thousands of records through printf would cost more than
// reading them.
class TextWriter {
 public:
  void Put(const char* text);
  void PutChar(char c) {
    if (used == sizeof pending) Flush();
    pending[used++] = c;
  }
  void PutNumber(int64_t value);
  // Writes what is pending; call it before anything else writes to
  // standard output.
  void Flush();

 private:
  char pending[16384];
  size_t used = 0;
};

}  // namespace d88info

#endif  // TOOL_D88INFO_TEXT_H_
