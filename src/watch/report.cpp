/*
 * Turns the selected threads of one pass into aligned text lines and hands them to the output
 * buffer, flushed once at the end. Each entry leads by index to its record in the thread table,
 * which supplies the ids, state and ticks, while the module name is looked up in the snapshot. The
 * table and snapshot must therefore still be those of the pass that made the list. The name
 * column's width belongs to the caller and only grows.
 */
#include "watch/report.h"

#include <cstdio>
#include <cstring>

#include "msg/message.h"
#include "msg/output.h"
#include "options.h"
#include "watch/sysstate.h"

// Indexed by the thread state number, so the order matters: state 5 reads as "running".
const char* const ThreadStateNames[CTHREADSTATENAMES] = {
    "void", "ready", "blocked", "suspended", "critsec", "running",
    "readyboost", "tsd", "delayed", "frozen", "getstack", "badstack",
};

const char* ThreadStateName(BYTE bState)
{
    return bState < CTHREADSTATENAMES ? ThreadStateNames[bState] : "unknown";
}

#define CCHSTAMP 32
// Enough for the longest text: two 32-bit factors divided by 1000 give at most 17 digits, so the
// form with both times takes 46 characters and a terminator.
#define CCHTIMETEXT 48

// The program runs on one thread, so the shared result of localtime is
// safe to use.  A time that cannot be converted reads as all zeros.
static void FormatStamp(char* pszStamp, time_t timePass)
{
    const struct tm* ptm = std::localtime(&timePass);
    struct tm tmZero = {};
    if (ptm == nullptr)
        ptm = &tmZero;
    snprintf(pszStamp, CCHSTAMP, "%04u-%02u-%02u %02u:%02u:%02u", (unsigned)(ptm->tm_year + 1900),
             (unsigned)(ptm->tm_mon + 1), (unsigned)ptm->tm_mday, (unsigned)ptm->tm_hour,
             (unsigned)ptm->tm_min, (unsigned)ptm->tm_sec);
}

// In 64 bits: an interval may be up to 49 days long.
static unsigned long long TicksToMsec(ULONG ulTicks, ULONG ulUsecPerTick)
{
    // Multiplying first keeps the fraction of a tick's milliseconds: 3 ticks of 31250 microseconds
    // give 93, where dividing first would give 31 * 3 = 93 only by luck, and 4 ticks give 125
    // instead of 124.
    return (unsigned long long)ulTicks * ulUsecPerTick / 1000;
}

static void FormatTimeText(char* pszText, const BusyThread* pEntry, const ThreadInfo* pInfo,
                           ULONG ulUsecPerTick)
{
    // Only eCountBoth needs the record's separate user and system ticks; the others print the
    // metric by which the entry was ranked.
    switch (Opt.eCountWhat) {
    case eCountAll:
    case eCountSystem:
    case eCountUser:
        break;
    case eCountBoth:
        snprintf(pszText, CCHTIMETEXT, "u: %3llu s: %3llu mSec",
                 TicksToMsec(pInfo->ulUserTicks, ulUsecPerTick),
                 TicksToMsec(pInfo->ulSysTicks, ulUsecPerTick));
        return;
    default:
        // An unexpected value is reported, yet the line still gets its time from the entry's
        // metric.
        Runtime_Error("Opt.eCountWhat %u unexpected", (unsigned)(int)Opt.eCountWhat);
        break;
    }
    snprintf(pszText, CCHTIMETEXT, "%3llu mSec", TicksToMsec(pEntry->ulTicks, ulUsecPerTick));
}

static const char* ModuleBaseName(USHORT usHmte, PVOID pSysState)
{
    const char* pszName = GetModuleName(usHmte, pSysState);
    // The result points into the name itself: after the last backslash, or at its start if there
    // is none.
    const char* pszBackslash = strrchr(pszName, '\\');
    return pszBackslash == nullptr ? pszName : pszBackslash + 1;
}

// A line longer than CCHLINE (a name of thousands of bytes) is cut, and
// keeps its line end.
#define CCHLINE 4096

static void ReportBusyThread(const char* pszStamp, const BusyThread* pEntry, const THREADTABLE* pTable,
                             PVOID pSysState, ULONG ulUsecPerTick, LONG* pcNameWidth)
{
    const ThreadInfo* pInfo = &pTable->pThreadInfos[pEntry->iThreadInfo];
    const char* pszName = ModuleBaseName(pInfo->usHmte, pSysState);
    size_t cchName = strlen(pszName);
    // Widened before the line is formatted, so the precision below, which equals the width, never
    // cuts this name. Lines already written keep their narrower column.
    if (cchName > (size_t)*pcNameWidth)
        *pcNameWidth = (LONG)cchName;
    char szTime[CCHTIMETEXT];
    FormatTimeText(szTime, pEntry, pInfo, ulUsecPerTick);
    char szLine[CCHLINE];
    int cch = snprintf(szLine, sizeof szLine, "%s %-*.*s PID %*u TID %*u %s %s\n", pszStamp, (int)*pcNameWidth,
             (int)*pcNameWidth, pszName, (int)pTable->cPidWidth, (unsigned)pInfo->ulPid,
             (int)pTable->cTidWidth, (unsigned)pInfo->ulTid, szTime, ThreadStateName(pInfo->bState));
    // snprintf returns the length it wanted. At 4096 or more the buffer holds 4095 characters and
    // the terminator, so the last character, at index 4094, becomes the line end.
    if (cch >= (int)sizeof szLine)
        szLine[sizeof szLine - 2] = '\n';
    AddOutputLine(szLine, strlen(szLine));
}

void ReportBusyThreads(const BUSYTHREADS* pBusy, const THREADTABLE* pTable, PVOID pSysState,
                       ULONG ulUsecPerTick, time_t timePass, LONG* pcNameWidth)
{
    // A pass without busy threads prints nothing and leaves the width as it was.
    if (pBusy->cBusyThreads == 0)
        return;
    char szStamp[CCHSTAMP];
    // One stamp serves all lines of the pass.
    FormatStamp(szStamp, timePass);
    for (ULONG i = 0; i < pBusy->cBusyThreads; i++)
        ReportBusyThread(szStamp, &pBusy->pBusyThreads[i], pTable, pSysState, ulUsecPerTick,
                         pcNameWidth);
    FlushOutput();
}
