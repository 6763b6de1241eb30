/*
 * Turns the wide arguments into UTF-8 strings that live here until `run` returns.
 */
#include "tool/utf8_arguments.h"

#if defined(_WIN32)
#include <windows.h>

#include <string>
#include <vector>

namespace d88cut {

int RunWithUtf8Arguments(int argc, wchar_t** wideArgv,
                         int (*run)(int, char**)) {
  // Sized once and never grown, so the pointers in `argv` stay valid.
  std::vector<std::string> arguments(static_cast<size_t>(argc));
  std::vector<char*> argv;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wideArgv[i], -1, nullptr,
                                         0, nullptr, nullptr);
    std::string& argument = arguments[static_cast<size_t>(i)];
    // `size` counts the terminator; a failed conversion leaves one zero byte, an empty argument,
    // so later ones keep their places.
    argument.resize(size > 0 ? static_cast<size_t>(size) : 1);
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, wideArgv[i], -1, argument.data(), size,
                          nullptr, nullptr);
    }
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  return run(argc, argv.data());
}

}  // namespace d88cut
#endif
