#include "os2/linux/names/modname.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os2/linux/names/namebytes.h"
#include "os2/linux/procfs/procdir.h"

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

// The last component of the executable link at szPath; false when the
// link cannot be read: another user's process, a zombie.
static bool LinkName(PCSZ pszPath, PSZ pszName, size_t cbName)
{
    ssize_t cch = readlinkat(fdProcDir, pszPath, achLink, sizeof achLink);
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

static char achTaskListing[4096];

// A leader that has ended leaves no executable link of its own while its
// other threads run on; any of them still shows it.
static bool LiveThreadLinkName(PID pid, PSZ pszName, size_t cbName)
{
    CHAR szPath[CCHPROCPATH];
    ProcessPath(szPath, pid, "task");
    int fd = openat(fdProcDir, szPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    IDLISTING lst;
    bool fNamed = false;
    ULONG tid;
    if (BeginIdListing(&lst, fd, achTaskListing, sizeof achTaskListing) == 0) {
        while (!fNamed && NextListedId(&lst, &tid) > 0) {
            snprintf(szPath, sizeof szPath, "%u/task/%u/exe", (unsigned)pid, (unsigned)tid);
            fNamed = tid != pid && LinkName(szPath, pszName, cbName);
        }
    }
    close(fd);
    return fNamed;
}

static bool ExecutableName(PID pid, const STATFIELDS* pst, PSZ pszName, size_t cbName)
{
    CHAR szPath[CCHPROCPATH];
    ProcessPath(szPath, pid, "exe");
    if (LinkName(szPath, pszName, cbName))
        return true;
    return pst->chState == 'Z' && LiveThreadLinkName(pid, pszName, cbName);
}

// Every name leaves here cleaned, after any cut to the buffer: a character
// cut in two shows as '?' for the bytes that are left of it.
void ModuleNameOf(PID pid, const STATFIELDS* pst, PCSZ pszExe, PSZ pszName, size_t cbName)
{
    if (pst->ulFlags & PF_KTHREAD)
        snprintf(pszName, cbName, "[%s]", pst->szComm);
    else if (pszExe != nullptr && pszExe[0] != '\0')
        CopyName(pszName, cbName, pszExe, strlen(pszExe));
    else if (!ExecutableName(pid, pst, pszName, cbName))
        CopyName(pszName, cbName, pst->szComm, strlen(pst->szComm));
    CleanName(pszName);
}
