// The processes and threads of a snapshot from a walk of /proc.
#ifndef BUSYSCAN_OS2_LINUX_PROCWALK_H
#define BUSYSCAN_OS2_LINUX_PROCWALK_H

#include "os2/linux/records/snapwriter.h"

// Writes a process record for each process of /proc that could be read,
// followed by its thread records, the leader first.
APIRET WriteProcWalk(SNAPWRITER* pw);

#endif
