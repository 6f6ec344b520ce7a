#include "os2/linux/records/statparse.h"

#include <cstring>

struct FIELDCURSOR {
    const char* pch;
    const char* pchEnd;
};

// The next field behind one blank, as [*ppchField, returned end).  Null
// when there is none.
static const char* NextField(FIELDCURSOR* pcur, const char** ppchField)
{
    if (pcur->pch == pcur->pchEnd || *pcur->pch != ' ')
        return nullptr;
    const char* pch = ++pcur->pch;
    while (pch < pcur->pchEnd && *pch != ' ' && *pch != '\n')
        pch++;
    if (pch == pcur->pch)
        return nullptr;
    *ppchField = pcur->pch;
    pcur->pch = pch;
    return pch;
}

static bool SkipFields(FIELDCURSOR* pcur, int cFields)
{
    const char* pchField;
    for (int i = 0; i < cFields; i++) {
        if (NextField(pcur, &pchField) == nullptr)
            return false;
    }
    return true;
}

static bool ParseNumber(FIELDCURSOR* pcur, unsigned long long* pull)
{
    const char* pch;
    const char* pchEnd = NextField(pcur, &pch);
    if (pchEnd == nullptr)
        return false;
    unsigned long long ull = 0;
    for (; pch < pchEnd; pch++) {
        if (*pch < '0' || *pch > '9')
            return false;
        unsigned d = (unsigned)(*pch - '0');
        if (ull > (~0ULL - d) / 10)
            return false;
        ull = ull * 10 + d;
    }
    *pull = ull;
    return true;
}

static bool ParseState(FIELDCURSOR* pcur, CHAR* pch)
{
    const char* pchField;
    const char* pchEnd = NextField(pcur, &pchField);
    if (pchEnd == nullptr || pchEnd - pchField != 1)
        return false;
    *pch = *pchField;
    return true;
}

// The name lies between the first '(' and the last ')': it may itself hold
// blanks and parentheses, the numbers behind it cannot.
static const char* ParseComm(const char* pch, size_t cb, PSZ pszComm)
{
    if (cb == 0)
        return nullptr;
    const char* pchOpen = static_cast<const char*>(memchr(pch, '(', cb));
    const char* pchClose = static_cast<const char*>(memrchr(pch, ')', cb));
    if (pchOpen == nullptr || pchClose == nullptr || pchClose < pchOpen)
        return nullptr;
    size_t cch = (size_t)(pchClose - pchOpen - 1);
    if (cch > CCHCOMM - 1)
        cch = CCHCOMM - 1;
    memcpy(pszComm, pchOpen + 1, cch);
    pszComm[cch] = '\0';
    return pchClose + 1;
}

// An exec gives the process a new address space, laid out afresh (and at
// random): where its code starts and ends and where its stack starts tell
// one exec from the next.  The kernel shows them only to a reader that may
// trace the process; 0 otherwise, and for kernel threads.
static ULONG ParseProgram(FIELDCURSOR* pcur)
{
    unsigned long long ullStartCode, ullEndCode, ullStartStack;
    bool fParsed = SkipFields(pcur, 3)                      // (23) vsize to (25) rsslim
        && ParseNumber(pcur, &ullStartCode)                 // (26) startcode
        && ParseNumber(pcur, &ullEndCode)                   // (27) endcode
        && ParseNumber(pcur, &ullStartStack);               // (28) startstack
    if (!fParsed || (ullStartCode | ullEndCode | ullStartStack) == 0)
        return 0;
    unsigned long long ull = ullStartCode ^ (ullEndCode << 13) ^ (ullStartStack >> 4) ^ (ullStartStack << 29);
    ULONG ul = (ULONG)(ull ^ (ull >> 32));
    return ul != 0 ? ul : 1;
}

bool ParseStat(const char* pch, size_t cb, STATFIELDS* pst)
{
    FIELDCURSOR cur = {ParseComm(pch, cb, pst->szComm), pch + cb};
    if (cur.pch == nullptr)
        return false;
    unsigned long long ullFlags = 0;
    bool fParsed = ParseState(&cur, &pst->chState)          // (3) state
        && SkipFields(&cur, 5)                              // (4) ppid to (8) tpgid
        && ParseNumber(&cur, &ullFlags)                     // (9) flags
        && SkipFields(&cur, 4)                              // (10) minflt to (13) cmajflt
        && ParseNumber(&cur, &pst->ullUtime)                // (14) utime
        && ParseNumber(&cur, &pst->ullStime)                // (15) stime
        && SkipFields(&cur, 4)                              // (16) cutime to (19) nice
        && ParseNumber(&cur, &pst->ullThreads)              // (20) num_threads
        && SkipFields(&cur, 1)                              // (21) itrealvalue
        && ParseNumber(&cur, &pst->ullStartTime);           // (22) starttime
    if (!fParsed || ullFlags > 0xFFFFFFFFu)
        return false;
    pst->ulFlags = (ULONG)ullFlags;
    pst->ulProgram = ParseProgram(&cur);
    return true;
}
