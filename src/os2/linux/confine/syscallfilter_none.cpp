// A build without libseccomp has no system-call filter of its own.
#include "os2/linux/confine/syscallfilter.h"

#include <cstdio>

bool LoadSyscallFilter(bool, bool, char* pszWhy, unsigned cbWhy)
{
    snprintf(pszWhy, cbWhy, "busyscan was built without libseccomp");
    return false;
}
