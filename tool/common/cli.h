// What the programs share besides the library: their common messages and
// options, their standard streams, and on Windows their arguments.

#ifndef TOOL_COMMON_CLI_H_
#define TOOL_COMMON_CLI_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace cli {

// The message for an image that cannot be opened: raw Shift_JIS bytes,
// the same from every program.
extern const char kOpenFailureMessage[];

// Room enough for FormatImageFailure's text.
constexpr size_t kImageFailureSize = 256;

// Why an image failed, as both programs word it after its name: the
// system's reason for the errno value `error`, after "cannot read: " when a
// read of the image failed rather than its open. Into `out`
// (kImageFailureSize bytes).
void FormatImageFailure(bool reading, int error, char* out);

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

// Runs `run` on the arguments as UTF-8 with descriptors 0-2 open, then
// closes standard output; returns 1, saying why on standard error, when
// anything written to it did not arrive, else `run`'s status.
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
