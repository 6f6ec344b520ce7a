/*
 * Has the loader process attach the embedded iterator program and keeps only its link, since no
 * map is asked for; each walk is a new file made from that link.
 */
#include "os2/linux/taskiter/iterload.h"

#include <bpf/bpf.h>

#include <cerrno>

#include "os2/linux/taskiter/iterobject.h"
#include "os2/linux/taskrec/bpfload.h"

int LoadTaskIterator(char* pszWhy, size_t cbWhy)
{
    static const BPFLOAD load = {abTaskIterObject, abTaskIterObjectEnd, "WriteTaskRecords", true, nullptr, nullptr};
    int afd[2];
    int iErrno = LoadBpfProgram(&load, afd, pszWhy, cbWhy);
    if (iErrno == 0)
        return afd[0];
    errno = iErrno;
    return -1;
}

int BeginTaskWalk(int fdLink)
{
    return bpf_iter_create(fdLink);
}
