// The processes and threads of a snapshot from the kernel's task iterator.
#ifndef BUSYSCAN_OS2_LINUX_ITERWALK_H
#define BUSYSCAN_OS2_LINUX_ITERWALK_H

#include "os2/linux/records/snapwriter.h"

// Walks the tasks once and writes a process record for each process whose
// leader the walk met, followed by its thread records, the leader first.
// A failed read or a walk that did not come whole fails the snapshot.
// fdLink is the iterator's link, which the set-up loaded.
APIRET WriteIterProcesses(SNAPWRITER* pw, int fdLink);

// Gives back the memory of the walk's rows.
void ForgetTaskRows();

#endif
