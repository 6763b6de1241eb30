// d88info: shows what a D88 image holds (its disks, their tracks and
// sectors, the damage seen in them) and whether d88cut could cut each of
// its regions, and if not, why. It only ever reads the image.

#ifndef TOOL_D88INFO_D88INFO_H_
#define TOOL_D88INFO_D88INFO_H_

namespace d88info {

// The whole of d88info: its command line in `argv`; returns the exit status
// (0 once the image was read, whatever it holds).
int RunD88Info(int argc, char** argv);

}  // namespace d88info

#endif  // TOOL_D88INFO_D88INFO_H_
