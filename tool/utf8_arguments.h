// Windows hands a program its command line as UTF-16; the tools take their
// arguments as UTF-8, which keeps every character of a path on its way to
// the image reader. Elsewhere the arguments already arrive as bytes.

#ifndef TOOL_UTF8_ARGUMENTS_H_
#define TOOL_UTF8_ARGUMENTS_H_

#if defined(_WIN32)
#include <cwchar>

namespace d88cut {

// Converts the arguments of wmain to UTF-8 and returns what `run` returns
// for them.
int RunWithUtf8Arguments(int argc, wchar_t** wideArgv, int (*run)(int, char**));

}  // namespace d88cut
#endif

#endif  // TOOL_UTF8_ARGUMENTS_H_
