// The messages both tools print the same way.

#ifndef TOOL_MESSAGES_H_
#define TOOL_MESSAGES_H_

namespace d88cut {

// The message for an image that cannot be opened: raw Shift_JIS bytes,
// the same from both tools.
extern const char kOpenFailureMessage[];

// Writes "Usage: PROGRAM" and `operands` to standard error: PROGRAM is
// argv[0], or `fallback` when the vector has no usable name.
void ReportUsage(int argc, char** argv, const char* fallback,
                 const char* operands);

}  // namespace d88cut

#endif  // TOOL_MESSAGES_H_
