// Stamps as plain counts of seconds.  A stamp is the local time that
// busyscan wrote, taken as it stands: no time zone is applied, so the
// picture's labels read as the lines do.
#ifndef BUSYSCAN_GRAPH_CIVILTIME_H
#define BUSYSCAN_GRAPH_CIVILTIME_H

#include <cstdint>

#include "os2/os2types.h"

#define SECONDS_PER_DAY 86400

struct CIVILTIME {
    LONG lYear;
    ULONG ulMonth, ulDay, ulHour, ulMinute, ulSecond;
};

// Days from 0000-03-01 to the date; the date must be valid.
int64_t DaysFromCivil(LONG lYear, ULONG ulMonth, ULONG ulDay);

int64_t SecondsFromCivil(const CIVILTIME* pct);

// The seconds since the epoch of *pct taken as UTC.
int64_t EpochFromUtc(const CIVILTIME* pct);
void CivilFromSeconds(int64_t llSeconds, CIVILTIME* pct);

ULONG DaysInMonth(LONG lYear, ULONG ulMonth);

#endif
