// Checks the JSON documents of the tools with tests/check_json.py, run by
// the python3 found on PATH: that a document is strict JSON (UTF-8, no NaN
// or Infinity, no key twice in an object, no lone surrogate), and what it
// holds at given paths.

#ifndef TESTS_JSON_CHECK_H_
#define TESTS_JSON_CHECK_H_

#include <string>
#include <vector>

namespace d88test {

// The python3 on PATH; empty when there is none.
std::string FindPython();

// Why a test that needs the checker is skipped without python3.
extern const char kNoPython[];

// What the checker said of a document.
struct JsonCheck {
  // True when it found the document strict JSON. False also when it could
  // not be run or ended in a way of its own: that is a failure of the test,
  // already reported, and `error` says so.
  bool valid = false;
  std::string error;  // why not valid, or what a query did not find
  // The value at each query's path, as the checker writes it in JSON: a
  // number as its digits, a string quoted, null, true, [1, 2],
  // {"a": "b"}. Empty where a query found nothing (already a failure).
  std::vector<std::string> values;
};

// Runs the checker with `python` on the bytes of `document`, with `queries`:
// paths of keys and indexes separated by "/" ("regions/0/status"), where
// "#" is the length of an array or object, "*" every item of an array (the
// result is the array of what the rest of the path finds from each), and a
// step into null gives null.
JsonCheck CheckJson(const std::string& python, const std::string& document,
                    const std::vector<std::string>& queries = {});

}  // namespace d88test

#endif  // TESTS_JSON_CHECK_H_
