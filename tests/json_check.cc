/*
 * Hands a document to an external Python checker and turns its exit status and output into a
 * result. The text goes through a temporary file, whose path and the queries become the script's
 * arguments; standard output comes back as one line per query.
 */
#include "tests/json_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/image_builder.h"
#include "tests/tool_runner.h"

namespace d88test {

const char kNoPython[] =
    "python3 is not on PATH, so the JSON documents cannot be checked";

std::string FindPython() { return FindOnPath("python3"); }

JsonCheck CheckJson(const std::string& python, const std::string& document,
                    const std::vector<std::string>& queries) {
  TempDir dir;
  const std::string file = dir.File("document.json");
  WriteFile(file, Bytes(document.begin(), document.end()));
  std::vector<std::string> argv = {"python3",
                                   D88_SOURCE_DIR "/tests/check_json.py", file};
  argv.insert(argv.end(), queries.begin(), queries.end());
  const Outcome outcome = RunToolWithArgv(python, dir.path(), argv);

  JsonCheck check;
  if (!outcome.harness.empty()) {
    check.error = "the checker did not run: " + outcome.harness;
    return check;
  }
  // 0: valid; 1: not strict JSON; 3: valid, but a query found nothing.
  if (outcome.status != 0 && outcome.status != 1 && outcome.status != 3) {
    check.error = "the checker ended with status " +
                  std::to_string(outcome.status) + ": " + outcome.err;
    ADD_FAILURE() << check.error;
    return check;
  }
  check.valid = outcome.status != 1;
  check.error = outcome.err;
  // An invalid document is an answer, not a test failure, so a test may expect it; `values` stays
  // empty.
  if (!check.valid) return check;
  size_t from = 0;
  // Only lines ended by a newline count. With "1\n2" the loop stores "1" and stops with `from` at
  // 2 of 3, which the check below reports.
  while (from < outcome.out.size()) {
    const size_t end = outcome.out.find('\n', from);
    if (end == std::string::npos) break;
    check.values.push_back(outcome.out.substr(from, end - from));
    from = end + 1;
  }
  if (check.values.size() != queries.size() || from != outcome.out.size()) {
    ADD_FAILURE() << "the checker gave " << check.values.size() << " lines for "
                  << queries.size() << " queries";
    // Keeps one entry per query, so a caller may still index `values` after the failure.
    check.values.resize(queries.size());
  }
  if (outcome.status == 3)
    ADD_FAILURE() << "a query found nothing: " << check.error;
  return check;
}

}  // namespace d88test
