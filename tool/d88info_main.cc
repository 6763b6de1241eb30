/*
 * Runs d88info on either platform, with the standard descriptors reserved first outside Windows,
 * and exits with the status FinishStandardOutput returns.
 */
#include "tool/d88info.h"
#include "tool/standard_streams.h"
#include "tool/utf8_arguments.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  return d88cut::FinishStandardOutput(
      d88cut::RunWithUtf8Arguments(argc, argv, d88info::RunD88Info));
}
#else
int main(int argc, char** argv) {
  d88cut::ReserveStandardDescriptors();
  return d88cut::FinishStandardOutput(d88info::RunD88Info(argc, argv));
}
#endif
