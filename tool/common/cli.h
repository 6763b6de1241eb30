// What the programs share besides the library: their common messages and
// options, their standard streams, and on Windows their arguments.

#ifndef TOOL_COMMON_CLI_H_
#define TOOL_COMMON_CLI_H_

#include <cstdint>
#include <cstdio>

namespace cli {

// The message for an image that cannot be opened: raw Shift_JIS bytes,
// the same from every program.
extern const char kOpenFailureMessage[];

// Writes "Usage: PROGRAM OPERANDS\n" to `stream`: PROGRAM is argv[0], or
// `fallback` when the vector has no usable name.
void PrintUsage(std::FILE* stream, int argc, char** argv, const char* fallback,
                const char* operands);

// Writes "NAME VERSION\n" to standard output, the version being the
// project's.
void PrintVersion(const char* name);

// Which of the two options every program knows `argument` is, if either.
enum class CommonOption : int32_t { kNone, kHelp, kVersion };
CommonOption RecognizeCommonOption(const char* argument);

// Flushes standard output; when that fails, the first failure's reason is
// kept for the end of the run, which reports it.
void FlushStandardOutput();

// Keeps `error` (an errno value) as the reason output meant for standard
// output did not arrive, when no earlier failure's is kept.
void NoteStandardOutputError(int error);

// An argument as main receives it: Windows hands wmain its command line as
// UTF-16.
#if defined(_WIN32)
using MainArgument = wchar_t*;
#else
using MainArgument = char*;
#endif

// The whole of a program's main around `run`, which takes the arguments as
// UTF-8 (on Windows they are converted, which keeps every character of a
// path on its way to the library; an argument that is not UTF-16, with a
// surrogate unpaired, becomes a byte that is no UTF-8, which names no
// file) and returns the exit status:
// - first, on POSIX systems, opens /dev/null on each of descriptors 0, 1
//   and 2 that is closed, so that no file opened later can take one and
//   receive the messages meant for it; descriptor 1 is opened read-only, so
//   that output meant for a closed standard output fails with EBADF and is
//   reported as below;
// - last, flushes and closes standard output, so that output cut short on a
//   full disk never passes for a success: when something written to it did
//   not arrive, says so on standard error ("standard output: cannot write:
//   REASON", the first failure's reason) and returns 1.
// Returns `run`'s status otherwise.
int RunMain(int argc, MainArgument* argv, int (*run)(int, char**));

#if defined(_WIN32)
// The longest path Windows takes, in UTF-16 units with the terminating zero.
constexpr int kWidePathSize = 32768;

// Writes the path Windows opens for the UTF-8 `path` (d88::WidenPath's) to
// `wide`, kWidePathSize units; false when `path` is not UTF-8 or too long.
// One call at a time: it works in static storage.
bool WidenPath(const char* path, wchar_t* wide);
#endif

}  // namespace cli

#endif  // TOOL_COMMON_CLI_H_
