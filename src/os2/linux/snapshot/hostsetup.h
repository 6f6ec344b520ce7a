// The provider's set-up, once, before its first snapshot, and its tear-down
// when the process ends.
#ifndef BUSYSCAN_OS2_LINUX_HOSTSETUP_H
#define BUSYSCAN_OS2_LINUX_HOSTSETUP_H

#include <cstddef>

#include "os2/linux/snapshot/snappath.h"
#include "os2/os2types.h"

// Raises the open-file limit and opens /proc.  A failure is returned
// again at the next call, which tries once more.
APIRET HostSetUp();

// Once, after the first set-up was tried: the confinement of the watch,
// where the program asked for it (os2/hostconfine.h).
void ConfineOnce();

// For the tests: the set-up, with snapshots from ePath from the next one
// on (snappath.h).  0, or the failure's code with the reason in pszWhy.
APIRET UseSnapshotPath(SNAPPATH ePath, char* pszWhy, size_t cbWhy);

#endif
