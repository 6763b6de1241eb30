/*
 * Runs d88cut with its arguments, converted first under Windows, and passes RunD88Cut's result
 * through FinishStandardOutput to get the exit status.
 */
#include "tool/d88cut.h"
#include "tool/standard_streams.h"
#include "tool/utf8_arguments.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  return d88cut::FinishStandardOutput(
      d88cut::RunWithUtf8Arguments(argc, argv, d88cut::RunD88Cut));
}
#else
int main(int argc, char** argv) {
  d88cut::ReserveStandardDescriptors();
  return d88cut::FinishStandardOutput(d88cut::RunD88Cut(argc, argv));
}
#endif
