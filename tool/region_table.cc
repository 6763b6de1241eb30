/*
 * Holds the cut list as constant data: 224 sectors, then 48.
 */
#include "tool/region_table.h"

namespace d88cut {

const RegionEntry RegionTable[] = {
    {10, 1, 0xE000, "PROG"},
    {24, 1, 0x3000, "MUSMOD"},
    {0, 0, 0, ""},
};

}  // namespace d88cut
