// A task record of either kernel walk taken into the provider's tables:
// the thread's fields as its stat text would give them, its process
// counted and named.
#ifndef BUSYSCAN_OS2_LINUX_TASKTAKE_H
#define BUSYSCAN_OS2_LINUX_TASKTAKE_H

#include "os2/linux/records/statparse.h"
#include "os2/linux/tables/proctable.h"
#include "os2/linux/taskrec/taskrec.h"

// Takes *prec, named after the executable pszExe (null when no name came
// with it), with its fields in *pst and its process in *ppproc.  *ppproc
// is null for a task to leave out: one that this pass has met already, or
// one with no id in this namespace.  The entry is valid until the next
// process is added to the table.
APIRET TakeTaskRecord(const TASKREC* prec, PCSZ pszExe, STATFIELDS* pst, HOSTPROCESS** ppproc);

#endif
