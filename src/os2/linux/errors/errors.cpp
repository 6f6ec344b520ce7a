/*
 * Translates errno values into OS/2 return codes and keeps the calling thread's last failure.
 * HostError and HostFail both overwrite that record, and HostErrorCause reads it back. Since
 * several errno values share one code, the code alone could not tell the cause.
 */
#include "os2/linux/errors/errors.h"

#include <cerrno>

#include "os2/doscalls.h"

struct ERRNOCODE {
    int iErrno;
    APIRET rc;
};

// Every errno value that a call of this provider can meet, with its code.
// Anything else is a general failure.
static const ERRNOCODE aErrnoCodes[] = {
    {EPERM, ERROR_ACCESS_DENIED},
    {EACCES, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENXIO, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EAGAIN, ERROR_NOT_ENOUGH_MEMORY},
    {EOVERFLOW, ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {E2BIG, ERROR_INVALID_PARAMETER},
    {ERANGE, ERROR_BUFFER_OVERFLOW},
    {EINTR, ERROR_INTERRUPT},
    {ESRCH, ERROR_INVALID_PROCID},
    {EFAULT, ERROR_INVALID_ADDRESS},
    {ENOSYS, ERROR_INVALID_FUNCTION},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EBADMSG, ERROR_INVALID_DATA},
    {EIO, ERROR_GEN_FAILURE},
};

APIRET HostErrorCode(int iErrno)
{
    for (const ERRNOCODE& ec : aErrnoCodes) {
        if (ec.iErrno == iErrno)
            return ec.rc;
    }
    return ERROR_GEN_FAILURE;
}

struct LASTFAILURE {
    APIRET rc;
    int iErrno;
};

// One for each thread, so a failure elsewhere cannot replace the cause; it starts zeroed, with no
// cause.
static thread_local LASTFAILURE lastFailure;

APIRET HostError(int iErrno)
{
    lastFailure = {HostErrorCode(iErrno), iErrno};
    return lastFailure.rc;
}

APIRET HostFail(APIRET rc)
{
    // The zero clears an older errno, which would otherwise pass for the cause of this failure
    // when the codes agree.
    lastFailure = {rc, 0};
    return rc;
}

int HostErrorCause(APIRET rc)
{
    // After HostError(EACCES), asking for ERROR_ACCESS_DENIED gives EACCES, and any other code
    // gives 0.
    return lastFailure.rc == rc ? lastFailure.iErrno : 0;
}
