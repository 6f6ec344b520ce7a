// The host's errors as OS/2 return codes.
//
// Every failure that a call of this provider returns goes through
// HostError or HostFail, which remember the last one of the calling
// thread, so that DosGetMessage can add the host's own words for it.
#ifndef BUSYSCAN_OS2_LINUX_ERRORS_H
#define BUSYSCAN_OS2_LINUX_ERRORS_H

#include "os2/os2types.h"

// The return code for an errno value, by the one table of errors.cpp.
APIRET HostErrorCode(int iErrno);

// The return code for an errno value, remembered with its cause.
APIRET HostError(int iErrno);

// A failure found by the provider itself, with no host cause behind it.
APIRET HostFail(APIRET rc);

// The errno value behind the calling thread's last failure if that
// failure gave rc, else 0.
int HostErrorCause(APIRET rc);

#endif
