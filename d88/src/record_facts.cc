/*
 * Turns one sector record into a set of fact bits, of which at most one is about size and at most
 * one says why a run passes it over.
 */
#include "d88/record_facts.h"

namespace d88 {

uint32_t JudgeRecord(const SectorRecord& record, const SectorsSought& sought,
                     int32_t copies) {
  const SectorId& id = record.id;
  uint32_t facts = 0;
  if (record.status != 0) facts |= kFactStatus;
  if (record.deleted != 0) facts |= kFactDeleted;
  if (copies > 1) facts |= kFactDuplicate;
  // Tested first so that the shifts below stay in range; code 2 means 128 << 2 = 512 bytes, so a
  // record with 256 is shorter.
  if (id.n > kMaxSizeCode) {
    facts |= kFactNoSuchSize;
  } else if (record.dataLength > 128 << id.n) {
    facts |= kFactLonger;
  } else if (record.dataLength < 128 << id.n) {
    facts |= kFactShorter;
  }
  if (record.sectorCount == 0) facts |= kFactCountZero;
  // A run passes a record over for the first of these reasons that holds.
  if (id.c != sought.c || id.h != sought.h) {
    facts |= kFactOtherTrack;
  } else if (sought.n >= 0 && id.n != sought.n) {
    // A negative sought.n never gets here: it accepts any size.
    facts |= kFactOtherSize;
  } else if (id.r < sought.first || id.r > sought.last) {
    facts |= kFactOutsideRange;
  }
  return facts;
}

}  // namespace d88
