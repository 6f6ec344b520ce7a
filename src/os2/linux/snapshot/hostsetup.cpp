#include "os2/linux/snapshot/hostsetup.h"

#include <cstdlib>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/procfs/procdir.h"
#include "os2/linux/snapshot/snappath.h"
#include "os2/linux/tables/filebudget.h"
#include "os2/linux/tables/modules.h"
#include "os2/linux/tables/proctable.h"

// What the snapshots kept is given back when the process ends, so that
// the program leaves nothing allocated and no file open behind it.
static void HostTearDown()
{
    CloseSnapshotPath();
    ForgetAllHostEntries();
    ModuleFreeAll();
    CloseProcDir();
}

APIRET HostSetUp()
{
    static bool fTearDownSet = false;
    if (fdProcDir >= 0)
        return NO_ERROR;
    RaiseFileLimit();
    int iErrno = OpenProcDir();
    if (iErrno != 0)
        return HostError(iErrno);
    if (!fTearDownSet)
        fTearDownSet = atexit(HostTearDown) == 0;
    return NO_ERROR;
}

APIRET UseSnapshotPath(SNAPPATH ePath, char* pszWhy, size_t cbWhy)
{
    APIRET rc = HostSetUp();
    return rc != NO_ERROR ? rc : TakeSnapshotPath(ePath, pszWhy, cbWhy);
}
