// The name of a process's module.
#ifndef BUSYSCAN_OS2_LINUX_MODNAME_H
#define BUSYSCAN_OS2_LINUX_MODNAME_H

#include <cstddef>

#include "os2/linux/records/statparse.h"

// The module of process pid, whose leader's stat is *pst: the last
// component of its executable's path, as the kernel gave it in pszExe or
// else as /proc's link shows it; its command name where the executable
// cannot be read; "[name]" for a kernel thread.  Each byte that may not be
// shown is '?' (CleanName).
void ModuleNameOf(PID pid, const STATFIELDS* pst, PCSZ pszExe, PSZ pszName, size_t cbName);

#endif
