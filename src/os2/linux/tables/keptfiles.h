// The files that the snapshot keeps open from one pass to the next: the
// stat files of threads and the task directories of processes.
#ifndef BUSYSCAN_OS2_LINUX_KEPTFILES_H
#define BUSYSCAN_OS2_LINUX_KEPTFILES_H

#include "os2/os2types.h"

// The files kept open now.
ULONG HostKeptFiles();

// The most files that may be kept: the process's open-file limit less a
// reserve for the rest of the program.  Taken afresh at every snapshot.
ULONG HostFileBudget();

#endif
