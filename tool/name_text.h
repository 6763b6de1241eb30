// Names and messages as the listing and the JSON document show them.

#ifndef TOOL_NAME_TEXT_H_
#define TOOL_NAME_TEXT_H_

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
// platform converts it, otherwise with its bytes 0x80 and up escaped; then
// escaped for `style`.
void RenderDiskName(const char* name, TextStyle style, char* out,
                    int32_t outSize);

// The name's bytes up to its zero, two upper-case hex digits each.
void RenderNameHex(const char* name, char* out, int32_t outSize);

// Room enough for a 16-byte name rendered in any way.
constexpr int32_t kNameTextSize = 128;

}  // namespace d88info

#endif  // TOOL_NAME_TEXT_H_
