#include "tool/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace d88cut {
namespace {

// A later flush may fail for another reason, or not at all once the stream
// has dropped what it held, so the first reason is the one told.
int firstOutputError = 0;

void NoteOutputError(int error) {
  if (firstOutputError == 0) firstOutputError = error != 0 ? error : EIO;
}

}  // namespace

void ReserveStandardDescriptors() {
#if !defined(_WIN32)
  // Each open takes the lowest free descriptor, so once one lands above 2
  // all three are taken; that last one is not needed.
  int fd = -1;
  do {
    fd = open("/dev/null", O_RDWR);
  } while (fd >= 0 && fd <= 2);
  if (fd > 2) close(fd);
#endif
}

void FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) NoteOutputError(errno);
}

int FinishStandardOutput(int status) {
  FlushStandardOutput();
  // A write that failed inside printf leaves only the stream's error flag.
  if (std::ferror(stdout)) NoteOutputError(EIO);
  errno = 0;
  if (std::fclose(stdout) != 0) NoteOutputError(errno);
  if (firstOutputError == 0) return status;
  std::fprintf(stderr, "standard output: cannot write: %s\n",
               std::strerror(firstOutputError));
  return 1;
}

}  // namespace d88cut
