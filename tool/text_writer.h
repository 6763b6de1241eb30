// Builds output text in a buffer and writes it to standard output with
// fwrite: tens of thousands of records through printf would cost more than
// reading them.

#ifndef TOOL_TEXT_WRITER_H_
#define TOOL_TEXT_WRITER_H_

#include <cstddef>
#include <cstdint>

namespace d88info {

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

#endif  // TOOL_TEXT_WRITER_H_
