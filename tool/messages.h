// The messages both tools print the same way.

#ifndef TOOL_MESSAGES_H_
#define TOOL_MESSAGES_H_

#include <cstdint>
#include <cstdio>

namespace d88cut {

// The message for an image that cannot be opened: raw Shift_JIS bytes,
// the same from both tools.
extern const char kOpenFailureMessage[];

// Writes "Usage: PROGRAM OPERANDS\n" to `stream`: PROGRAM is argv[0], or
// `fallback` when the vector has no usable name.
void PrintUsage(std::FILE* stream, int argc, char** argv, const char* fallback,
                const char* operands);

// Writes "NAME VERSION\n" to standard output, the version being the
// project's.
void PrintVersion(const char* name);

// Which of the two options every tool knows `argument` is, if either.
enum class CommonOption : int32_t { kNone, kHelp, kVersion };
CommonOption RecognizeCommonOption(const char* argument);

}  // namespace d88cut

#endif  // TOOL_MESSAGES_H_
