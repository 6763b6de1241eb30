// What d88cut says and leaves for an image, checked the way a user meets
// it: in an empty directory and in one that already holds an older PROG and
// MUSMOD. What d88cut says of a region it does not cut is d88info's reason
// for it, taken from d88info's listing of the same image.

#ifndef TESTS_CUT_CHECK_H_
#define TESTS_CUT_CHECK_H_

#include <map>
#include <string>
#include <vector>

#include "tests/image_builder.h"

namespace d88test {

// What a run of d88cut gives of the regions it cuts: its standard output,
// the lines of standard error about what it cut (a region read in part,
// flagged sectors), and the files it writes.
struct ExpectedCut {
  std::string out;
  std::string err;
  std::map<std::string, Bytes> files;
};

// The older files the second run finds; a region d88cut does not write
// leaves its file as it was.
extern const Bytes kOlderProg;
extern const Bytes kOlderMusmod;

// Runs the d88cut at `cut` on `image` in both directories and checks status
// 0, standard output, the files and the image unchanged, and that standard
// error holds, region by region, the lines of `expected.err` that start with
// the region's name, then for a region not cut d88info's reason as the
// d88info at `info` lists it (or once, for all of them, that the file does
// not look like a D88 image), then, where an older file of its name stays,
// the line that says so.
void ExpectCutAsTold(const std::string& cut, const std::string& info,
                     const Bytes& image, const ExpectedCut& expected);

// One image to cut and what the cut gives; `overOlder` false checks it in
// the empty directory alone.
struct CutCase {
  std::string what;
  Bytes image;
  ExpectedCut expected;
  bool overOlder = true;
};

// ExpectCutAsTold for each case, with d88info run once over many of them:
// for long tables, where a run of each program per image would take minutes
// under an emulator.
void ExpectCutsAsTold(const std::string& cut, const std::string& info,
                      const std::vector<CutCase>& cases);

}  // namespace d88test

#endif  // TESTS_CUT_CHECK_H_
