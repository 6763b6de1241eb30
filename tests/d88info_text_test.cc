// d88info's text: the writer against the same text built by the standard
// library, pieces and numbers of many lengths, the buffer filling up at
// different offsets within them, written as they come or held and
// released; the escape of text for the listing and the JSON document; and
// the formatting of text, against snprintf.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tool/d88info/text.h"

namespace d88info {
namespace {

// Where `got` first differs from `want`, for a message that does not print
// both whole.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " and " +
         std::to_string(want.size()) + ", first difference at " +
         std::to_string(at) + ": \"" + got.substr(at, 40) + "\" for \"" +
         want.substr(at, 40) + "\"";
}

TEST(TextWriterTest, WritesPiecesAndNumbersWholeAcrossItsBuffer) {
  const int64_t numbers[] = {0,     7,  10,   99,        255,
                             65536, -1, -256, INT64_MAX, INT64_MIN};
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "written as it comes");
    std::string want;
    testing::internal::CaptureStdout();
    {
      TextWriter writer;
      if (held) writer.Hold();
      // Runs of one number, each after a piece of another length, so that
      // the buffer fills up at different offsets within the number.
      for (const int64_t number : numbers) {
        const std::string digits =
            std::to_string(static_cast<long long>(number));
        for (size_t shift = 0; shift <= digits.size(); ++shift) {
          const std::string piece(shift + 1, static_cast<char>('a' + shift));
          writer.Put(piece.c_str());
          want += piece;
          for (size_t run = 0; run < 20000 / digits.size(); ++run) {
            writer.PutNumber(number);
            want += digits;
          }
        }
      }
      // Longer than the whole buffer, and no two stretches of it alike.
      std::string longer;
      for (int32_t i = 0; longer.size() < 40000; ++i) {
        longer += std::to_string(i) + ' ';
      }
      writer.Put(longer.c_str());
      want += longer;
      if (held) {
        writer.Release();
      } else {
        writer.Flush();
      }
    }
    const std::string got = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
  }
}

// Each byte as itself or escaped, and what does not fit left out whole
// escape by whole escape.
TEST(TextWriterTest, EscapesTextForEitherStyle) {
  struct Case {
    const char* text;
    TextStyle style;
    bool bytesAsEscapes;
    int32_t outSize;
    const char* escaped;
  };
  const Case cases[] = {
      {"a\"b\\c d", TextStyle::kJson, false, 64, "a\\\"b\\\\c d"},
      {"\x01\x1F\x7F~", TextStyle::kJson, false, 64, "\\u0001\\u001F\\u007F~"},
      {"\x01\x7F", TextStyle::kListing, false, 64, "\\x01\\x7F"},
      {"\xC3\xA9", TextStyle::kListing, false, 64, "\xC3\xA9"},
      {"\xC3\xA9", TextStyle::kListing, true, 64, "\\xC3\\xA9"},
      {"\xC3\xA9", TextStyle::kJson, true, 64, "\\u00C3\\u00A9"},
      {"abcdef", TextStyle::kJson, false, 4, "abc"},
      {"a\x01"
       "bc",
       TextStyle::kJson, false, 4, "abc"},
      {"a\"bc", TextStyle::kListing, false, 3, "ab"},
      {"", TextStyle::kJson, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    EscapeText(c.text, c.style, c.bytesAsEscapes, out, c.outSize);
    EXPECT_STREQ(out, c.escaped);
  }
}

// FormatText against snprintf itself, for every conversion d88info writes,
// at every room from none to more than enough.
TEST(TextWriterTest, FormatsAsSnprintfDoes) {
  struct Case {
    const char* format;
    std::function<int(char*, size_t)> ours;
    std::function<int(char*, size_t)> theirs;
  };
  // Both on the same format and values; the compiler checks them as it
  // checks any call of snprintf.
  // clang-format off
#define D88_FORMAT_CASE(...)                                          \
  Case{#__VA_ARGS__,                                                  \
       [](char* out, size_t size) {                                   \
         return FormatText(out, size, __VA_ARGS__);                   \
       },                                                             \
       [](char* out, size_t size) {                                   \
         return std::snprintf(out, size, __VA_ARGS__);                \
       }}
  // clang-format on
  const Case cases[] = {
      D88_FORMAT_CASE("plain text, no conversion"),
      D88_FORMAT_CASE("record %d (R %d): C %d", 0, 255, -1),
      D88_FORMAT_CASE("%d %d %d", INT32_MAX, INT32_MIN, -256),
      D88_FORMAT_CASE("mark 0x%02X, 0x%02X, 0x%02X", 0, 0x10, 0x1234),
      D88_FORMAT_CASE("\\u%04X \\x%02X %X %X", 0x1F, 0x7F, -1, INT32_MIN),
      D88_FORMAT_CASE("[%4d] [%05d] [%3s] [%05d] [%1d]", 42, -42, "ab", 7, 123),
      D88_FORMAT_CASE("[%12d] [%010X] [%21s]", -42, 0xBEEF, "wide"),
      D88_FORMAT_CASE("%s{\"kind\": \"%s\"}%s", "", "count-zero", ", "),
      D88_FORMAT_CASE("100%% of %d%%", 5),
  };
#undef D88_FORMAT_CASE
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char want[128];
    const int length = c.theirs(want, sizeof want);
    for (size_t size = 0; size <= static_cast<size_t>(length) + 2; ++size) {
      SCOPED_TRACE(size);
      char ours[128];
      char theirs[128];
      std::memset(ours, '#', sizeof ours);
      std::memset(theirs, '#', sizeof theirs);
      EXPECT_EQ(c.ours(ours, size), length);
      c.theirs(theirs, size);
      EXPECT_EQ(std::string(ours, sizeof ours),
                std::string(theirs, sizeof theirs));
    }
  }
}

}  // namespace
}  // namespace d88info
