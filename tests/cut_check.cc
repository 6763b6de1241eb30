#include "tests/cut_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "d88/region.h"
#include "tests/tool_runner.h"

namespace d88test {

const Bytes kOlderProg(100, 0x11);
const Bytes kOlderMusmod(10, 0x22);

namespace {

// The lines of `text`, each without its end, "\r\n" from a Windows build
// included.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// What d88info's listing of an image says of the regions it finds absent,
// worded as d88cut words it.
struct InfoWords {
  std::map<std::string, std::string> notCut;  // by region: "NAME: not cut: "
  std::string notD88;  // "d88cut: IMAGE: does not look ...", or empty
};

InfoWords ReadInfoWords(const std::string& info, const WorkDir& work) {
  const Outcome listing = RunTool(info, work.path(), {work.imageName()});
  SCOPED_TRACE(listing);
  EXPECT_EQ(listing.status, 0) << "d88info could not list the image";
  InfoWords words;
  const std::vector<std::string> lines = SplitLines(listing.out);
  const std::string unlike =
      work.imageName() + ": does not look like a D88 image: ";
  if (!lines.empty() && lines[0].rfind(unlike, 0) == 0) {
    words.notD88 = "d88cut: " + lines[0];
  }
  for (const std::string& line : lines) {
    for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
         ++entry) {
      const std::string verdict = std::string("  ") + entry->name + ": absent; ";
      if (line.rfind(verdict, 0) == 0) {
        words.notCut[entry->name] =
            std::string(entry->name) + ": not cut: " + line.substr(verdict.size());
      }
    }
  }
  return words;
}

}  // namespace

void ExpectCutAsTold(const std::string& cut, const std::string& info,
                     const Bytes& image, const ExpectedCut& expected) {
  const std::vector<std::string> given = SplitLines(expected.err);
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over older files" : "in an empty directory");
    WorkDir work;
    work.PutImage(image);
    if (older) {
      WriteFile(work.File("PROG"), kOlderProg);
      WriteFile(work.File("MUSMOD"), kOlderMusmod);
    }
    const InfoWords words = ReadInfoWords(info, work);
    std::string err;
    std::map<std::string, Bytes> files = expected.files;
    size_t used = 0;
    bool toldNotD88 = false;
    for (const d88::RegionEntry* entry = d88::RegionTable; entry->track != 0;
         ++entry) {
      const std::string name = entry->name;
      for (const std::string& line : given) {
        if (line.rfind(name + ": ", 0) != 0) continue;
        err += line + "\n";
        ++used;
      }
      if (expected.files.count(name) != 0) continue;
      const auto notCut = words.notCut.find(name);
      EXPECT_NE(notCut, words.notCut.end())
          << name << " is not written, yet d88info does not find it absent";
      if (notCut != words.notCut.end() && words.notD88.empty()) {
        err += notCut->second + "\n";
      } else if (notCut != words.notCut.end() && !toldNotD88) {
        err += words.notD88 + "\n";
        toldNotD88 = true;
      }
      if (older) {
        err += name + ": the " + name + " here was left as it was\n";
        files[name] = name == "PROG" ? kOlderProg : kOlderMusmod;
      }
    }
    EXPECT_EQ(used, given.size()) << "a line expected names no region";

    const Outcome outcome = RunTool(cut, work.path(), {work.imageName()});
    SCOPED_TRACE(outcome);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Text(expected.out));
    EXPECT_EQ(outcome.err, Text(err));
    const std::map<std::string, Bytes> left = work.Files();
    EXPECT_EQ(left.size(), files.size());
    for (const auto& [name, bytes] : files) {
      ASSERT_EQ(left.count(name), 1u) << name;
      EXPECT_TRUE(left.at(name) == bytes) << name << " differs";
    }
    EXPECT_TRUE(work.ImageUnchanged()) << "the image was changed";
  }
}

}  // namespace d88test
