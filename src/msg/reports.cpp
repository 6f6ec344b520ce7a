/*
 * Composes each error report in a buffer on the caller's stack and sends it through WriteMessage.
 */
#include <cstdarg>

#include "msg/message.h"
#include "msg/reporttext.h"
#include "options.h"
#include "os2/os2errors.h"

void Runtime_Error(const char* pszFormat, ...)
{
    char szReport[CBMESSAGE];
    va_list va;
    va_start(va, pszFormat);
    ComposeReport(szReport, "Buffer overflow in Runtime_Error - need %u bytes\n", pszFormat, va);
    va_end(va);
    // As an argument, so that a percent sign in the text stays one.
    WriteMessage("%s", szReport);
}

void Dos_Error(ULONG rc, const char* pszFormat, ...)
{
    if (rc == NO_ERROR)
        return;
    char szReport[CBMESSAGE];
    va_list va;
    va_start(va, pszFormat);
    ULONG cch = ComposeReport(szReport, "Buffer overflow in Dos_Error - need %u bytes\n",
                              pszFormat, va);
    va_end(va);
    // Details go in behind cch, the length actually kept, so a report that was cut leaves them
    // little or no room.
    if (Opt.cDebug != 0)
        AddErrorDetails(szReport, cch, rc);
    WriteMessage("%s", szReport);
}
