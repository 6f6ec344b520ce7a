// Building the text of an error report, shared by Runtime_Error and
// Dos_Error.  Every routine here works inside one CBMESSAGE-byte buffer and
// never writes past its end.
#ifndef BUSYSCAN_MSG_REPORTTEXT_H
#define BUSYSCAN_MSG_REPORTTEXT_H

#include <cstdarg>

#include "os2/os2types.h"

// Formats the report into pszReport; a text too long for the buffer is
// announced with pszOverflow (a format taking the bytes needed) and cut to
// what fits.  A text without a blank gets " failed".  Returns its length.
ULONG ComposeReport(PSZ pszReport, const char* pszOverflow, const char* pszFormat,
                    va_list va);

// Appends what debug mode adds to a failed call's report of length cch:
// the error line and, when a message file has it, the system's text.
void AddErrorDetails(PSZ pszReport, ULONG cch, APIRET rc);

// Appends as much of pszAddition as fits behind the text of length cch;
// returns the new length.
ULONG AppendFitting(PSZ pszReport, ULONG cch, const char* pszAddition);

#endif
