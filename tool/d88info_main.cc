#include "tool/d88info.h"
#include "tool/utf8_arguments.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  return d88cut::RunWithUtf8Arguments(argc, argv, d88info::RunD88Info);
}
#else
int main(int argc, char** argv) { return d88info::RunD88Info(argc, argv); }
#endif
