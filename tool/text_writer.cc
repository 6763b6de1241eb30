#include "tool/text_writer.h"

#include <cstdio>

namespace d88info {

void TextWriter::Put(const char* text) {
  for (; *text != '\0'; ++text) PutChar(*text);
}

void TextWriter::PutNumber(int64_t value) {
  char digits[24];
  int32_t count = 0;
  // Counted down as negative values so that INT64_MIN needs no special case.
  int64_t rest = value < 0 ? value : -value;
  do {
    digits[count++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) PutChar('-');
  while (count > 0) PutChar(digits[--count]);
}

void TextWriter::Flush() {
  // A failed write shows in the stream's error state, which the end of the
  // run checks.
  std::fwrite(pending, 1, used, stdout);
  used = 0;
}

}  // namespace d88info
