// Text as the listing and the JSON document show it: names escaped for
// either, and a writer that builds the output in a buffer.

#ifndef TOOL_D88INFO_TEXT_H_
#define TOOL_D88INFO_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace d88info {

// A value for FormatText: a number or a zero-terminated text.
struct FormatValue {
  int32_t number = 0;
  const char* text = nullptr;
};
inline FormatValue MakeFormatValue(int32_t number) {
  return FormatValue{number, nullptr};
}
inline FormatValue MakeFormatValue(const char* text) {
  return FormatValue{0, text};
}

// Formats into `out` (room for `size` bytes) as std::snprintf does, and
// returns what it would; only %d of an int32_t, %s, %X, each with a width
// and the flag 0, and %%.
int FormatValues(char* out, size_t size, const char* format,
                 std::initializer_list<FormatValue> values);
template <typename... Values>
int FormatText(char* out, size_t size, const char* format, Values... values) {
  return FormatValues(out, size, format, {MakeFormatValue(values)...});
}

enum class TextStyle : int32_t {
  kListing,  // control bytes as \xNN
  kJson,     // control bytes as \u00NN
  // In both, quotes and backslashes are escaped with a backslash.
};

// Escapes `text` for `style` into `out` (room for `outSize` bytes, always
// zero-terminated, cut at a whole escape); with `bytesAsEscapes`, bytes
// 0x80 and up too, otherwise they are copied.
void EscapeText(const char* text, TextStyle style, bool bytesAsEscapes,
                char* out, int32_t outSize);

// A disk name as text: ASCII as it is, Shift_JIS as UTF-8 where the
// platform converts it (iconv, or the Windows code page 932), otherwise with
// its bytes 0x80 and up escaped; then escaped for `style`.
void RenderDiskName(const char* name, TextStyle style, char* out,
                    int32_t outSize);

// The name's bytes up to its zero, two upper-case hex digits each.
void RenderNameHex(const char* name, char* out, int32_t outSize);

// The length of the well-formed UTF-8 sequence that starts `text` (1 to
// 4); 0 when there is none, with `*invalid` the bytes that one U+FFFD
// stands for: the lead byte and the continuation bytes that fit it.
int32_t MeasureUtf8(const char* text, int32_t* invalid);

// Room enough for a 16-byte name rendered in any way.
constexpr int32_t kNameTextSize = 128;

// Builds output text in a buffer and writes it to standard output; between
// Hold and Release, it keeps the text in memory, to write it whole or not
// at all.
class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void Put(const char* text);
  void PutChar(char c) {
    if (used == sizeof pending) Flush();
    pending[used++] = c;
  }
  void PutNumber(int64_t value);
  // As FormatText with at least one value; one call's text is at most
  // 16 KiB.
  template <typename... Values>
  void Printf(const char* format, Values... values) {
    if (Took(FormatText(pending + used, sizeof pending - used, format,
                        values...))) {
      return;
    }
    // Once what is pending is out of the way, the whole buffer is free.
    Flush();
    Took(FormatText(pending, sizeof pending, format, values...));
  }
  // Writes what is pending (into what is held, while holding).
  void Flush();

  // From now on keeps the text in memory: what came before it is written
  // out, and a document held before and never released is dropped.
  void Hold();
  // Writes all the text held to standard output and stops holding. When
  // memory to hold it ran out, writes nothing and makes the run's end say
  // so, as it says a write to standard output that failed.
  void Release();
  // Drops a document held and stops holding; what comes after it is
  // written as if it had never been begun.
  void Drop();
  // How many bytes were given to it in all, held or not; text dropped
  // counts too.
  uint64_t Count() const { return counted + used; }
  // The end of a run: writes what is pending, drops a document held and
  // never released, and flushes standard output, keeping the reason of a
  // failure for the end of the program.
  void Finish();

 private:
  // Counts the `length` bytes that FormatText wrote after the pending text;
  // false when they did not fit and more is pending (a text longer than
  // the whole buffer is cut to fit).
  bool Took(int length);

  char pending[16384];
  size_t used = 0;
  uint64_t counted = 0;  // before what is pending
  bool holding = false;
  bool lost = false;  // memory to hold more ran out
  char* held = nullptr;
  size_t heldSize = 0;
  size_t heldCapacity = 0;
};

// The one way d88info writes to standard output: every renderer writes
// here, and the run ends with standardOutput.Finish().
extern TextWriter standardOutput;

}  // namespace d88info

#endif  // TOOL_D88INFO_TEXT_H_
