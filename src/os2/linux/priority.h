// A thread's scheduling as an OS/2 priority: class in bits 8 to 11, level
// in bits 0 to 7.
#ifndef BUSYSCAN_OS2_LINUX_PRIORITY_H
#define BUSYSCAN_OS2_LINUX_PRIORITY_H

#include <sys/types.h>

#include "os2/os2types.h"

// The priority of thread tid of this process, 0 for the calling thread.
APIRET QueryThreadPriority(pid_t tid, PULONG pulPri);

#endif
