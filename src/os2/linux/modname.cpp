#include "os2/linux/modname.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os2/linux/procdir.h"

static char achLink[PATH_MAX];

static void CopyName(PSZ pszName, size_t cbName, const char* pch, size_t cch)
{
    if (cch > cbName - 1)
        cch = cbName - 1;
    memcpy(pszName, pch, cch);
    pszName[cch] = '\0';
}

// The kernel marks an executable that was replaced or removed while it
// runs, as on every upgrade of a package; the module is still the same.
static size_t WithoutDeletedMark(const char* pch, size_t cch)
{
    static const char szMark[] = " (deleted)";
    size_t cchMark = sizeof szMark - 1;
    if (cch > cchMark && memcmp(pch + cch - cchMark, szMark, cchMark) == 0)
        return cch - cchMark;
    return cch;
}

// False when the link cannot be read: another user's process, a zombie.
static bool ExecutableName(PID pid, PSZ pszName, size_t cbName)
{
    CHAR szPath[CCHPROCPATH];
    ProcessPath(szPath, pid, "exe");
    ssize_t cch = readlinkat(fdProcDir, szPath, achLink, sizeof achLink);
    if (cch <= 0 || (size_t)cch == sizeof achLink)
        return false;
    size_t cchPath = WithoutDeletedMark(achLink, (size_t)cch);
    const char* pchSlash = static_cast<const char*>(memrchr(achLink, '/', cchPath));
    const char* pchName = pchSlash == nullptr ? achLink : pchSlash + 1;
    size_t cchName = cchPath - (size_t)(pchName - achLink);
    if (cchName == 0)
        return false;
    CopyName(pszName, cbName, pchName, cchName);
    return true;
}

void ModuleNameOf(PID pid, const STATFIELDS* pst, PSZ pszName, size_t cbName)
{
    if (pst->ulFlags & PF_KTHREAD)
        snprintf(pszName, cbName, "[%s]", pst->szComm);
    else if (!ExecutableName(pid, pszName, cbName))
        CopyName(pszName, cbName, pst->szComm, strlen(pst->szComm));
}
