/*
 * Hands the command line to cli::RunMain with RunD88Info, as wide strings on Windows.
 */
#include "tool/common/cli.h"
#include "tool/d88info/d88info.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  return cli::RunMain(argc, argv, d88info::RunD88Info);
}
#else
int main(int argc, char** argv) {
  return cli::RunMain(argc, argv, d88info::RunD88Info);
}
#endif
