#include "tool/common/cli.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include "d88/version.h"
#include "d88/windows_path.h"

namespace cli {
namespace {

// A later flush may fail for another reason, or not at all once the stream
// has dropped what it held, so the first reason is the one told.
int firstOutputError = 0;

void NoteOutputError(int error) {
  if (firstOutputError == 0) firstOutputError = error != 0 ? error : EIO;
}

#if !defined(_WIN32)
void ReserveStandardDescriptors() {
  // One call tells which are closed (POLLNVAL), so the usual run, with all
  // three open, opens nothing. Each open takes the lowest free descriptor,
  // so taking them in order fills exactly the closed ones.
  // Standard output is taken read-only: what is printed to it then fails
  // with EBADF, as it would have on the closed descriptor, and the run ends
  // saying so, while no file can land there.
  struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(standard, 3, 0) < 0) return;
  for (const struct pollfd& descriptor : standard) {
    const int mode = descriptor.fd == 1 ? O_RDONLY : O_RDWR;
    if ((descriptor.revents & POLLNVAL) != 0 &&
        open("/dev/null", mode) != descriptor.fd) {
      return;
    }
  }
}
#endif

#if defined(__wasi__)
// A WASI program has no working directory of its own: the C library starts
// every run at "/", the top of what the host lets it reach. A host that
// runs it as a command names the directory it was started in as PWD, so
// that relative names mean what they mean to a native build.
void EnterStartDirectory() {
  const char* start = std::getenv("PWD");
  if (start != nullptr && start[0] == '/') chdir(start);
}
#endif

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

#if defined(_WIN32)
// What an argument that is not UTF-16 becomes: a byte that is no UTF-8, so
// that opening it fails as opening a missing file does, and never reaches
// a file whose name differs from the one given.
const char kNotUtf16[] = "\xFF";

// WC_ERR_INVALID_CHARS refuses a surrogate that is not half of a pair,
// which would otherwise become U+FFFD and so another name.
std::string ConvertArgument(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1,
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return kNotUtf16;
  std::string argument(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1,
                          argument.data(), size, nullptr, nullptr) != size) {
    return kNotUtf16;
  }
  argument.resize(static_cast<size_t>(size - 1));
  return argument;
}

int RunWithUtf8Arguments(int argc, wchar_t** wideArgv,
                         int (*run)(int, char**)) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i)
    arguments.push_back(ConvertArgument(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return run(argc, argv.data());
}

// The path as given, which d88::WidenPath widens from. 64 KiB is more than a
// stack should give; the programs widen paths on their main thread alone.
wchar_t givenPath[kWidePathSize];
#endif

}  // namespace

// "ファイルをオープンできません.\n" in Shift_JIS, spelled out byte by byte so
// that neither the source encoding nor the locale can change it.
const char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76"
    "\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
static_assert(sizeof(kOpenFailureMessage) == 30 + 1,
              "the open-failure message is 30 bytes");

void FormatImageFailure(bool reading, int error, char* out) {
  std::snprintf(out, kImageFailureSize, "%s%s", reading ? "cannot read: " : "",
                std::strerror(error));
}

void PrintUsage(std::FILE* stream, int argc, char** argv, const char* fallback,
                const char* operands) {
  // An empty argument vector reaches Linux programs as one empty name.
  const char* program =
      argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : fallback;
  std::fprintf(stream, "Usage: %s %s\n", program, operands);
}

void PrintVersion(const char* name) {
  std::printf("%s %s\n", name, d88::kVersion);
}

CommonOption RecognizeCommonOption(const char* argument) {
  if (std::strcmp(argument, "--help") == 0 ||
      std::strcmp(argument, "-h") == 0) {
    return CommonOption::kHelp;
  }
  if (std::strcmp(argument, "--version") == 0 ||
      std::strcmp(argument, "-V") == 0) {
    return CommonOption::kVersion;
  }
  return CommonOption::kNone;
}

void FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) NoteOutputError(errno);
}

void NoteStandardOutputError(int error) { NoteOutputError(error); }

int RunMain(int argc, MainArgument* argv, int (*run)(int, char**)) {
#if defined(_WIN32)
  return FinishStandardOutput(RunWithUtf8Arguments(argc, argv, run));
#else
#if defined(__wasi__)
  EnterStartDirectory();
#endif
  ReserveStandardDescriptors();
  return FinishStandardOutput(run(argc, argv));
#endif
}

#if defined(_WIN32)
bool WidenPath(const char* path, wchar_t* wide) {
  // By the library's rules, so that a name reaches the file the library
  // would open by it.
  const wchar_t* start = d88::WidenPath(path, givenPath, wide, kWidePathSize);
  if (start == nullptr) return false;
  std::memmove(wide, start, (std::wcslen(start) + 1) * sizeof(wchar_t));
  return true;
}
#endif

}  // namespace cli
