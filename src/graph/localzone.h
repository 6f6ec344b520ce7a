// Stamps on one time axis.  busyscan writes its host's local time with no
// zone, so a stamp is read in the reader's zone (TZ), which must be the
// writer's, and becomes seconds since the epoch: the axis goes on without a
// fold through the autumn change of summer time and without a gap through
// the spring one.
#ifndef BUSYSCAN_GRAPH_LOCALZONE_H
#define BUSYSCAN_GRAPH_LOCALZONE_H

#include <cstdint>

#include "graph/civiltime.h"

// The seconds since the epoch of the local time *pct.  A time that the
// autumn change gives twice is taken as the one of the two nearer to
// llNear (the stamp before it, so that time moves forward); a time that
// the spring change skips, as the zone's rules move it.  llNear is
// INT64_MIN when there is none.
int64_t EpochFromLocal(const CIVILTIME* pct, int64_t llNear);

// The local time of an epoch second.
void LocalFromEpoch(int64_t llEpoch, CIVILTIME* pct);

// Forgets what was worked out in the zone, after TZ was changed.
void ForgetLocalZone();

#endif
