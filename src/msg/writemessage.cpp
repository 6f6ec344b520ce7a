#include "msg/message.h"

#include <cstdarg>
#include <cstdio>

#include <cstring>

#include "msg/output.h"
#include "options.h"
#include "os2/doscalls.h"

std::atomic<LONG> cWriteMessageUsers(0);

static const char szWaiting[] = "WriteMessage waiting for other thread\n";

// Only the caller whose own increment brings the count to 1 owns the
// section; any other backs off, waits the shortest time and tries again.
static void EnterOutputSection()
{
    for (ULONG cTries = 0; ++cWriteMessageUsers != 1; cTries++) {
        --cWriteMessageUsers;
        if (cTries == 1 && Opt.cDebug != 0)
            WriteOutput(szWaiting, sizeof szWaiting - 1);
        DosSleep(1);
    }
}

static void LeaveOutputSection()
{
    --cWriteMessageUsers;
}

// Formats into szMessage (CBMESSAGE bytes) and returns the length of the
// whole formatted text, which may exceed what the buffer kept.
static ULONG FormatMessage(char* szMessage, const char* pszFormat, va_list va)
{
    int cch = vsnprintf(szMessage, CBMESSAGE, pszFormat, va);
    if (cch < 0) {
        // The contents are undefined after a formatting error.
        szMessage[0] = '\0';
        return 0;
    }
    return (ULONG)cch;
}

void WriteMessage(const char* pszFormat, ...)
{
    char szMessage[CBMESSAGE + 1];      // and the line end
    szMessage[0] = '\0';
    if (pszFormat != nullptr && *pszFormat != '\0') {
        va_list va;
        va_start(va, pszFormat);
        ULONG cch = FormatMessage(szMessage, pszFormat, va);
        va_end(va);
        // The notice goes out before this call enters the section, so it
        // cannot wait on itself.
        if (cch >= CBMESSAGE)
            WriteMessage("WriteMessage buffer overflow (%u/%u)", (unsigned)cch,
                         (unsigned)CBMESSAGE);
    }
    // The line and its end go out in one write.
    size_t cch = strlen(szMessage);
    szMessage[cch] = '\n';
    EnterOutputSection();
    WriteOutput(szMessage, cch + 1);
    LeaveOutputSection();
}
