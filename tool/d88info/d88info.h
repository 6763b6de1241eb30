// d88info: shows what a D88 image holds (its disks, their tracks and
// sectors, the damage seen in them) and whether d88cut could cut each of
// its regions, and if not, why. It only ever reads the image.

#ifndef TOOL_D88INFO_D88INFO_H_
#define TOOL_D88INFO_D88INFO_H_

namespace d88info {

// The whole run: `d88info [--json] IMAGE`, the options before or after the
// image and "--" ending them. Prints the listing (or one JSON document) on
// standard output. Returns the exit status: 1 for a wrong command line (an
// unknown option, not exactly one image), an image that cannot be opened,
// or a read of it that failed (the listing then stops where it failed, and
// no JSON is written); 0 once the image was read, whatever it holds.
// "--help" or "-h", "--version" or "-V" print the help or the version
// instead, with status 0.
int RunD88Info(int argc, char** argv);

}  // namespace d88info

#endif  // TOOL_D88INFO_D88INFO_H_
