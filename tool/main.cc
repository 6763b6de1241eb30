#include "tool/d88cut.h"

#if defined(_WIN32)
#include <windows.h>

#include <string>
#include <vector>

// Windows hands the command line over as UTF-16; the tool takes UTF-8, which
// keeps every character of a path on its way to the image reader.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> arguments(static_cast<size_t>(argc));
  std::vector<char*> argv;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wideArgv[i], -1, nullptr,
                                         0, nullptr, nullptr);
    std::string& argument = arguments[static_cast<size_t>(i)];
    argument.resize(size > 0 ? static_cast<size_t>(size) : 1);
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, wideArgv[i], -1, argument.data(), size,
                          nullptr, nullptr);
    }
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  return d88cut::RunD88Cut(argc, argv.data());
}

#else

int main(int argc, char** argv) { return d88cut::RunD88Cut(argc, argv); }

#endif
