// The module that names a process, taken again only when it may have
// changed.
#ifndef BUSYSCAN_OS2_LINUX_PROCNAME_H
#define BUSYSCAN_OS2_LINUX_PROCNAME_H

#include "os2/linux/tables/proctable.h"
#include "os2/linux/records/statparse.h"

// Names pproc after the fields *pst of its leader, from whichever source,
// and the name pszExe of its executable where the kernel gave it (else
// null); a process named before keeps its module unless it has run exec
// since or its pid has gone to a new process.
void NameProcess(HOSTPROCESS* pproc, const STATFIELDS* pst, PCSZ pszExe = nullptr);

// Names pproc after its executable pszExe, which a thread other than its
// ended leader gave, where it is not named so already.
void NameProcessByExe(HOSTPROCESS* pproc, PCSZ pszExe);

// Names the process of kernel thread pproc by the name that /proc gives
// its leader pthrd now, which may be longer than the kernel's command name
// and tells a workqueue worker's last work; by *pst when the leader's stat
// text cannot be read.
APIRET NameKernelProcess(HOSTPROCESS* pproc, HOSTTHREAD* pthrd, const STATFIELDS* pst);

#endif
