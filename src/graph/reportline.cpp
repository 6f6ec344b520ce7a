#include "graph/reportline.h"

#include <cstring>

#include "graph/civiltime.h"
#include "graph/localzone.h"
#include "graph/samebytes.h"

#define CCHSTAMP 19
#define CCHSTATEMAX 15
#define CDIGITSMAX 10

// The lines of one pass share their stamp, so the last one converted is
// kept: most lines then cost a comparison of 19 bytes.  The program reads
// on one thread.
static char achLastStamp[CCHSTAMP];
static int64_t llLastStamp;
static bool fLastStamp = false;

static bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

static ULONG DigitsAt(const char* pch, ULONG cch)
{
    ULONG ul = 0;
    for (ULONG i = 0; i < cch; i++) {
        if (!IsDigit(pch[i]))
            return ~0u;
        ul = ul * 10 + (ULONG)(pch[i] - '0');
    }
    return ul;
}

static bool ConvertStamp(const char* pch, int64_t* pllStamp)
{
    if (pch[4] != '-' || pch[7] != '-' || pch[10] != ' ' || pch[13] != ':' || pch[16] != ':')
        return false;
    CIVILTIME ct;
    ULONG ulYear = DigitsAt(pch, 4);
    ct.ulMonth = DigitsAt(pch + 5, 2);
    ct.ulDay = DigitsAt(pch + 8, 2);
    ct.ulHour = DigitsAt(pch + 11, 2);
    ct.ulMinute = DigitsAt(pch + 14, 2);
    ct.ulSecond = DigitsAt(pch + 17, 2);
    if (ulYear > 9999 || ct.ulMonth < 1 || ct.ulMonth > 12 || ct.ulHour > 23 || ct.ulMinute > 59 ||
        ct.ulSecond > 60)
        return false;
    ct.lYear = (LONG)ulYear;
    if (ct.ulDay < 1 || ct.ulDay > DaysInMonth(ct.lYear, ct.ulMonth))
        return false;
    *pllStamp = EpochFromLocal(&ct, fLastStamp ? llLastStamp : INT64_MIN);
    return true;
}

void ForgetStamps()
{
    fLastStamp = false;
    ForgetLocalZone();
}

bool ParseStamp(const char* pch, int64_t* pllStamp)
{
    if (fLastStamp && SameBytes(pch, achLastStamp, CCHSTAMP)) {
        *pllStamp = llLastStamp;
        return true;
    }
    if (!ConvertStamp(pch, pllStamp))
        return false;
    memcpy(achLastStamp, pch, CCHSTAMP);
    llLastStamp = *pllStamp;
    fLastStamp = true;
    return true;
}

// A cursor that walks a line from its end towards its start; every step
// checks that it stays within the line.
struct BACKSCAN {
    const char* pchStart;
    const char* pch;       // one past the next byte to read
};

static bool SkipBlanks(BACKSCAN* pbs)
{
    const char* pch = pbs->pch;
    while (pch > pbs->pchStart && pch[-1] == ' ')
        pch--;
    bool fAny = pch != pbs->pch;
    pbs->pch = pch;
    return fAny;
}

// The word must stand there and be preceded by a blank, which is passed.
static bool TakeWord(BACKSCAN* pbs, const char* pszWord, ULONG cch)
{
    if ((ULONG)(pbs->pch - pbs->pchStart) < cch + 1 || memcmp(pbs->pch - cch, pszWord, cch) != 0 ||
        pbs->pch[-(LONG)cch - 1] != ' ')
        return false;
    pbs->pch -= cch + 1;
    return true;
}

static bool Peek(const BACKSCAN* pbs, const char* pszWord, ULONG cch)
{
    return (ULONG)(pbs->pch - pbs->pchStart) >= cch && memcmp(pbs->pch - cch, pszWord, cch) == 0;
}

// A number of at most ten digits that fits in a ULONG, right-aligned in its
// column: one blank at least stands before it, and all are passed.
static bool TakeNumber(BACKSCAN* pbs, ULONG* pul)
{
    const char* pchEnd = pbs->pch;
    const char* pch = pchEnd;
    while (pch > pbs->pchStart && IsDigit(pch[-1]) && pchEnd - pch < CDIGITSMAX + 1)
        pch--;
    ULONG cch = (ULONG)(pchEnd - pch);
    if (cch == 0 || cch > CDIGITSMAX)
        return false;
    uint64_t ull = 0;
    for (; pch < pchEnd; pch++)
        ull = ull * 10 + (ULONG)(*pch - '0');
    if (ull > 0xFFFFFFFFull)
        return false;
    *pul = (ULONG)ull;
    pbs->pch = pchEnd - cch;
    return SkipBlanks(pbs);
}

static bool TakeState(BACKSCAN* pbs)
{
    const char* pch = pbs->pch;
    while (pch > pbs->pchStart && pch[-1] >= 'a' && pch[-1] <= 'z' && pbs->pch - pch <= CCHSTATEMAX)
        pch--;
    ULONG cch = (ULONG)(pbs->pch - pch);
    if (cch == 0 || cch > CCHSTATEMAX || pch == pbs->pchStart || pch[-1] != ' ')
        return false;
    pbs->pch = pch - 1;
    return true;
}

// "n mSec" or "u: n s: n mSec", the time text, read from its end.
static bool TakeTimeText(BACKSCAN* pbs, ULONG* pulMsec)
{
    if (!TakeWord(pbs, "mSec", 4) || !TakeNumber(pbs, pulMsec))
        return false;
    if (!Peek(pbs, "s:", 2))
        return true;
    ULONG ulUser;
    if (!TakeWord(pbs, "s:", 2) || !TakeNumber(pbs, &ulUser) || !TakeWord(pbs, "u:", 2))
        return false;
    if (ulUser > 0xFFFFFFFFu - *pulMsec)
        return false;
    *pulMsec += ulUser;
    return true;
}

static bool IsStampAt(const char* pch, int64_t* pllStamp)
{
    return IsDigit(pch[0]) && pch[CCHSTAMP] == ' ' && ParseStamp(pch, pllStamp);
}

// The line's own stamp, followed by a blank, that leaves room for the blank
// before the name column's end at pchNameEnd.  A journal's or syslog's
// prefix may hold a stamp of the same form (journalctl -o short-full and
// -o with-unit begin "Thu 2026-12-24 12:00:00 CET host busyscan[1234]: "),
// so a stamp at the start of the line or right behind the ": " that ends
// the prefix's tag comes first; else the first valid stamp, behind any
// other prefix.  A stamp inside a name comes after the line's own.
static const char* FindStamp(const char* pchStart, const char* pchNameEnd, int64_t* pllStamp)
{
    for (const char* pch = pchStart; pchNameEnd - pch >= CCHSTAMP + 1; pch++) {
        bool fBehindTag = pch == pchStart || (pch - pchStart >= 2 && pch[-2] == ':' && pch[-1] == ' ');
        if (fBehindTag && IsStampAt(pch, pllStamp))
            return pch;
    }
    for (const char* pch = pchStart; pchNameEnd - pch >= CCHSTAMP + 1; pch++) {
        if (IsStampAt(pch, pllStamp))
            return pch;
    }
    return nullptr;
}

bool ParseReportLine(const char* pchLine, ULONG cchLine, REPORTLINE* pLine)
{
    BACKSCAN bs = {pchLine, pchLine + cchLine};
    if (!TakeState(&bs) || !TakeTimeText(&bs, &pLine->ulMsec) || !TakeNumber(&bs, &pLine->ulTid) ||
        !TakeWord(&bs, "TID", 3) || !TakeNumber(&bs, &pLine->ulPid) || !TakeWord(&bs, "PID", 3))
        return false;
    // bs.pch is now the end of the name column, whose padding follows the
    // name; the blank after the stamp starts the column.
    const char* pchStamp = FindStamp(pchLine, bs.pch, &pLine->llStamp);
    if (pchStamp == nullptr)
        return false;
    const char* pchName = pchStamp + CCHSTAMP + 1;
    SkipBlanks(&bs);
    if (bs.pch < pchName)
        bs.pch = pchName;
    ULONG cchName = (ULONG)(bs.pch - pchName);
    pLine->pchName = pchName;
    pLine->cchName = cchName > CCHNAMEMAX ? CCHNAMEMAX : cchName;
    pLine->ulHost = 0;
    return true;
}
