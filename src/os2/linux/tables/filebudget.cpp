#include "os2/linux/tables/filebudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

// Files left to the rest of the program: standard streams, response files.
#define CFILESRESERVED 64

static ULONG cKeptFiles;
static ULONG cFileBudget;
static ULONG cBudgetCeiling = 0xFFFFFFFFu;

void RaiseFileLimit()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

// A budget lowered after the files ran out grows back a little each pass,
// as far as the files let it.
void RefreshFileBudget()
{
    if (cBudgetCeiling < 0xFFFFFFFFu - CFILESRESERVED)
        cBudgetCeiling += CFILESRESERVED;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return;
    rlim_t rlBudget = rl.rlim_cur > CFILESRESERVED ? rl.rlim_cur - CFILESRESERVED : 0;
    cFileBudget = rlBudget < cBudgetCeiling ? (ULONG)rlBudget : cBudgetCeiling;
}

void LowerFileBudget()
{
    cBudgetCeiling = cKeptFiles;
    if (cFileBudget > cBudgetCeiling)
        cFileBudget = cBudgetCeiling;
}

bool MayKeepFile()
{
    return cKeptFiles < cFileBudget;
}

void KeepFile(int* pfd, int fd)
{
    *pfd = fd;
    cKeptFiles++;
}

void CloseKeptFile(int* pfd)
{
    if (*pfd < 0)
        return;
    close(*pfd);
    *pfd = -1;
    cKeptFiles--;
}

ULONG HostKeptFiles()
{
    return cKeptFiles;
}

ULONG HostFileBudget()
{
    return cFileBudget;
}

bool IsOutOfFiles(int iErrno)
{
    return iErrno == EMFILE || iErrno == ENFILE;
}
