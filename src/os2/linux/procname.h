// The module that names a process, taken again only when it may have
// changed.
#ifndef BUSYSCAN_OS2_LINUX_PROCNAME_H
#define BUSYSCAN_OS2_LINUX_PROCNAME_H

#include "os2/linux/proctable.h"
#include "os2/linux/statparse.h"

// Names pproc after the fields *pst of its leader, from whichever source;
// a process named before keeps its module unless it has run exec since
// or its pid has gone to a new process.
void NameProcess(HOSTPROCESS* pproc, const STATFIELDS* pst);

#endif
