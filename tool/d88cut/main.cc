/*
 * Hands RunD88Cut and the arguments, wide on Windows, to cli::RunMain, whose result becomes the
 * exit status.
 */
#include "tool/common/cli.h"
#include "tool/d88cut/d88cut.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  return cli::RunMain(argc, argv, d88cut::RunD88Cut);
}
#else
int main(int argc, char** argv) {
  return cli::RunMain(argc, argv, d88cut::RunD88Cut);
}
#endif
