#include "tool/common/cli.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// What the Windows programs turn their UTF-16 arguments into: UTF-8 for
// every string of whole characters, nothing for one with a surrogate
// unpaired, which would otherwise come out as another name.
TEST(ConvertUtf16ToUtf8Test, WholeCharactersOnly) {
  const struct {
    const char* what;
    const char16_t* wide;
    const char* utf8;  // null when it is not UTF-16
  } cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"PROG", "PROG"},
      {"the last of one, two and three bytes", u"\x7F\x80\x7FF\x800\xFFFF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"Japanese", u"\x65E5\x672C.d88", "\xE6\x97\xA5\xE6\x9C\xAC.d88"},
      {"a pair, the first and the last", u"\xD800\xDC00-\xDBFF\xDFFF",
       "\xF0\x90\x80\x80-\xF4\x8F\xBF\xBF"},
      {"the first half of a pair at the end", u"a.d88\xD83D", nullptr},
      {"the first half before another character", u"\xD83D.d88", nullptr},
      {"the first half twice", u"\xD83D\xD83D\xDCBE", nullptr},
      {"the second half alone", u"\xDCBE.d88", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char utf8[64];
    const int32_t length = cli::ConvertUtf16ToUtf8(c.wide, utf8, sizeof utf8);
    if (c.utf8 == nullptr) {
      EXPECT_EQ(length, -1);
    } else {
      EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.utf8)));
      EXPECT_EQ(std::string(utf8), c.utf8);
    }
  }
}

TEST(ConvertUtf16ToUtf8Test, NeverWritesPastItsRoom) {
  // Four bytes and the zero: a pair needs all five.
  const char16_t* wide = u"\xD83D\xDCBE";
  for (int32_t size = 0; size <= 5; ++size) {
    SCOPED_TRACE(size);
    char utf8[6];
    std::memset(utf8, 'x', sizeof utf8);
    const int32_t length = cli::ConvertUtf16ToUtf8(wide, utf8, size);
    EXPECT_EQ(length, size == 5 ? 4 : -1);
    for (int32_t i = size; i < 6; ++i) EXPECT_EQ(utf8[i], 'x') << i;
  }
}

}  // namespace
