#include "tool/d88info.h"

#include <cstdio>
#include <cstring>

#include "d88/d88_image.h"
#include "tool/d88info_render.h"
#include "tool/messages.h"

namespace d88info {
namespace {

// d88info's own image, apart from d88cut's.
d88::D88Image image;

}  // namespace

int RunD88Info(int argc, char** argv) {
  const bool json = argc == 3 && std::strcmp(argv[1], "--json") == 0;
  // "--json" alone names no image; it is not taken for one.
  if (!(json || (argc == 2 && std::strcmp(argv[1], "--json") != 0))) {
    d88cut::ReportUsage(argc, argv, "d88info", "[--json] d88file");
    return 1;
  }
  const char* path = argv[json ? 2 : 1];
  if (!image.Open(path)) {
    std::fprintf(stderr, "%s", d88cut::kOpenFailureMessage);
    return 1;
  }
  image.SetSectorRange(1, 16);
  WalkImage(image, path, json ? kJsonRenderer : kListingRenderer);
  image.Open(nullptr);
  return 0;
}

}  // namespace d88info
