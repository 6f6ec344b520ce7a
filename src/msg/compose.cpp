#include <cstdio>
#include <cstring>

#include "msg/message.h"
#include "msg/reporttext.h"

ULONG AppendFitting(PSZ pszReport, ULONG cch, const char* pszAddition)
{
    ULONG cchRoom = CBMESSAGE - 1 - cch;
    ULONG cchAddition = strlen(pszAddition);
    if (cchAddition > cchRoom)
        cchAddition = cchRoom;
    memcpy(pszReport + cch, pszAddition, cchAddition);
    pszReport[cch + cchAddition] = '\0';
    return cch + cchAddition;
}

// Returns the length of the text that the buffer kept.
static ULONG FormatReport(PSZ pszReport, const char* pszOverflow, const char* pszFormat,
                          va_list va)
{
    int cch = vsnprintf(pszReport, CBMESSAGE, pszFormat != nullptr ? pszFormat : "", va);
    if (cch < 0) {
        // The contents are undefined after a formatting error.
        pszReport[0] = '\0';
        return 0;
    }
    if (cch < CBMESSAGE)
        return (ULONG)cch;
    // Straight to the stream: the report that follows is the message.
    printf(pszOverflow, (unsigned)cch + 1);
    fflush(stdout);
    return CBMESSAGE - 1;
}

ULONG ComposeReport(PSZ pszReport, const char* pszOverflow, const char* pszFormat,
                    va_list va)
{
    ULONG cch = FormatReport(pszReport, pszOverflow, pszFormat, va);
    // A bare call name such as "DosAllocMem" would not read as a failure.
    if (strchr(pszReport, ' ') == nullptr)
        cch = AppendFitting(pszReport, cch, " failed");
    return cch;
}
