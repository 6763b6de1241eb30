// A tool's standard output into a pipe that its reader empties only when
// it is full: every byte still arrives and the run succeeds, whatever the
// host the tool runs under (Node's WASI, Wine) does with the descriptor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/image_builder.h"
#include "tests/tool_runner.h"

namespace {

using d88test::Outcome;

std::string InfoPath() { return d88test::ToolPath("D88INFO", D88INFO_PATH); }

// A descriptor closed with its scope; a failed close fails the test.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0 && close(fd_) != 0) {
      ADD_FAILURE() << "close: " << std::strerror(errno);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

// Whether the process `pid`, a child of this one, has ended; it is left to
// be reaped by whoever waits for it.
bool HasEnded(pid_t pid) {
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(pid), &info,
             WEXITED | WNOHANG | WNOWAIT) != 0) {
    ADD_FAILURE() << "waitid: " << std::strerror(errno);
    return true;
  }
  return info.si_pid == pid;
}

// What the tool `pid` writes into the pipe read at `reader` until it ends,
// taken a page at a time and only when the pipe is full, so that each of
// the tool's writes after the first few finds no room. `writer`, a
// non-blocking descriptor of the same pipe that never writes, tells when
// the pipe is full: it polls as writable while the pipe has room. No event
// says that a pipe has filled up, so its state is looked at every 0.1 ms.
std::string ReadWhenFull(int reader, Descriptor* writer, pid_t pid) {
  std::string got;
  char page[4096];
  for (;;) {
    pollfd room = {writer->get(), POLLOUT, 0};
    const int ready = poll(&room, 1, 0);
    if (ready < 0) {
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    if (ready == 0) {
      const ssize_t n = read(reader, page, sizeof page);
      if (n > 0) {
        got.append(page, static_cast<size_t>(n));
      } else if (n < 0 && errno != EINTR) {
        ADD_FAILURE() << "read: " << std::strerror(errno);
        break;
      }
      continue;
    }
    if (HasEnded(pid)) break;
    const timespec pause = {0, 100 * 1000};
    nanosleep(&pause, nullptr);
  }
  // With the tool ended and `writer` closed, the pipe ends where what the
  // tool wrote ends; a host that held the pipe too may close it later.
  writer->Close();
  for (;;) {
    const ssize_t n = read(reader, page, sizeof page);
    if (n > 0) {
      got.append(page, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno == EAGAIN) {
      pollfd data = {reader, POLLIN, 0};
      if (poll(&data, 1, -1) < 0 && errno != EINTR) {
        ADD_FAILURE() << "poll: " << std::strerror(errno);
        break;
      }
    } else if (errno != EINTR) {
      ADD_FAILURE() << "read: " << std::strerror(errno);
      break;
    }
  }
  return got;
}

// d88info's JSON document of two disks, several hundred kilobytes, written
// into a pipe of one page that is read only when full: the bytes are those
// written to a file, and the status is 0.
TEST(SlowReaderTest, GetsAWholeJsonDocumentThroughAFullPipe) {
  d88test::WorkDir work;
  work.PutImage(d88test::BuildImage(
      {d88test::StandardDisk(40, true), d88test::StandardDisk(40, true)}));
  const std::vector<std::string> args = {"--json", "image.d88"};
  const Outcome whole = d88test::RunTool(InfoPath(), work.path(), args);
  ASSERT_EQ(whole.status, 0) << whole;

  d88test::TempDir pipes;
  const std::string fifo = pipes.File("out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0)
      << "mkfifo: " << std::strerror(errno);
  // The reader first, so that neither open waits for the other end.
  Descriptor reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0) << "open " << fifo << ": " << std::strerror(errno);
  Descriptor writer(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(writer.get(), 0) << "open " << fifo << ": " << std::strerror(errno);
  // The smallest pipe there is fills up most often.
  static_cast<void>(fcntl(reader.get(), F_SETPIPE_SZ, 4096));
  const int capacity = fcntl(reader.get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0) << "F_GETPIPE_SZ: " << std::strerror(errno);
  ASSERT_GT(whole.out.size(), 4 * static_cast<size_t>(capacity))
      << "the document fills the pipe too few times";

  d88test::RunOptions options;
  options.outputPath = fifo;
  std::string got;
  options.whileRunning = [&](pid_t pid) {
    got = ReadWhenFull(reader.get(), &writer, pid);
  };
  const Outcome slow = d88test::RunTool(InfoPath(), work.path(), args, options);
  SCOPED_TRACE(slow);
  EXPECT_EQ(slow.status, 0);
  EXPECT_EQ(slow.err, "");
  EXPECT_EQ(got.size(), whole.out.size());
  EXPECT_TRUE(got == whole.out) << "the bytes differ";
}

}  // namespace
