// The threads of one process in a snapshot.
#ifndef BUSYSCAN_OS2_LINUX_THREADWALK_H
#define BUSYSCAN_OS2_LINUX_THREADWALK_H

#include "os2/linux/tables/proctable.h"
#include "os2/linux/records/snapwriter.h"

// Writes the thread records of process pproc behind *pprec, the leader
// first, and sets *pfRead when the leader could be read: *pst then holds
// its fields.  A process that has ended writes nothing and returns 0.
APIRET WriteThreads(SNAPWRITER* pw, HOSTPROCESS* pproc, QSPREC* pprec, STATFIELDS* pst, bool* pfRead);

#endif
