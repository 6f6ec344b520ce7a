// The task iterator of a build without libbpf or without clang's BPF
// target: there is none, and snapshots come from /proc.
#include <cerrno>
#include <cstdio>

#include "os2/linux/taskiter/iterload.h"

int LoadTaskIterator(char* pszWhy, size_t cbWhy)
{
    snprintf(pszWhy, cbWhy, "busyscan was built without it");
    errno = ENOSYS;
    return -1;
}

int BeginTaskWalk(int)
{
    errno = ENOSYS;
    return -1;
}
