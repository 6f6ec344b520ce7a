#include <cstdio>
#include <cstring>

#include "msg/message.h"
#include "msg/reporttext.h"
#include "os2/doscalls.h"

// The area offered for the system's text of a message.
#define CBSYSMESSAGE 1024

static ULONG AppendErrorLine(PSZ pszReport, ULONG cch, APIRET rc)
{
    ULONG ulClass = 0;
    ULONG ulAction = 0;
    ULONG ulLocus = 0;
    DosErrClass(rc, &ulClass, &ulAction, &ulLocus);
    char szLine[128];
    snprintf(szLine, sizeof szLine, "\nOS/2 error: %d Class: %d Action: %d Locus: %d",
             (int)rc, (int)ulClass, (int)ulAction, (int)ulLocus);
    return AppendFitting(pszReport, cch, szLine);
}

// The area begins two bytes behind the terminator, which leaves room for
// the line feed and the opening quote; behind the text itself the closing
// quote and the terminator must still fit.  0 when nothing fits.
static ULONG SystemMessageArea(ULONG cch)
{
    ULONG cbLeft = CBMESSAGE - cch;
    if (cbLeft <= 4)
        return 0;
    return cbLeft - 4 < CBSYSMESSAGE ? cbLeft - 4 : CBSYSMESSAGE;
}

static bool QuerySystemMessage(APIRET rc, PCHAR pchArea, ULONG cbArea, PULONG pcbMsg)
{
    if (DosGetMessage(nullptr, 0, pchArea, cbArea, rc, "OSO001.MSG", pcbMsg) == NO_ERROR)
        return true;
    return DosGetMessage(nullptr, 0, pchArea, cbArea, rc, "OSO001H.MSG", pcbMsg) == NO_ERROR;
}

static bool IsLineBreak(char ch)
{
    return ch == '\r' || ch == '\n';
}

static bool IsTrailingSpace(char ch)
{
    return IsLineBreak(ch) || ch == ' ' || ch == '\t';
}

// Cuts white space off the end of the quoted text; the opening quote is
// never cut.  Returns the new end.
static PCHAR TrimMessageEnd(PSZ pszQuoted)
{
    PCHAR pchEnd = pszQuoted + strlen(pszQuoted);
    while (pchEnd - 1 > pszQuoted && IsTrailingSpace(pchEnd[-1]))
        *--pchEnd = '\0';
    return pchEnd;
}

// Puts a message of several lines on one: every run of carriage returns
// and line feeds becomes a single blank.
static void JoinLineBreaks(PSZ psz)
{
    PCHAR pchTo = psz;
    for (PCSZ pchFrom = psz; *pchFrom != '\0'; pchFrom++) {
        if (!IsLineBreak(*pchFrom))
            *pchTo++ = *pchFrom;
        else if (!IsLineBreak(pchFrom[1]))
            *pchTo++ = ' ';
    }
    *pchTo = '\0';
}

static void AppendSystemMessage(PSZ pszReport, ULONG cch, APIRET rc)
{
    ULONG cbArea = SystemMessageArea(cch);
    if (cbArea == 0)
        return;
    PCHAR pchEnd = pszReport + cch;
    ULONG cbMsg = 0;
    if (!QuerySystemMessage(rc, pchEnd + 2, cbArea, &cbMsg))
        return;
    // A length beyond the area would put the terminator past the buffer.
    if (cbMsg > cbArea)
        cbMsg = cbArea;
    pchEnd[2 + cbMsg] = '\0';
    pchEnd[0] = '\n';
    pchEnd[1] = '"';
    PCHAR pchQuote = TrimMessageEnd(pchEnd + 1);
    pchQuote[0] = '"';
    pchQuote[1] = '\0';
    JoinLineBreaks(pchEnd + 1);
}

void AddErrorDetails(PSZ pszReport, ULONG cch, APIRET rc)
{
    cch = AppendErrorLine(pszReport, cch, rc);
    AppendSystemMessage(pszReport, cch, rc);
}
