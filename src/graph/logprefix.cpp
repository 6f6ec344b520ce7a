/*
 * Splits a line of a central log into the host, an absolute time and busyscan's own line, by
 * trying one form after another on a cursor over the bytes. A line that starts with "{" goes to
 * the JSON reader; any other loses its priority, is tried as RFC 5424 if it had one, and then
 * against the forms that begin with a time. A failed step may leave its cursor part way, so each
 * new form starts from a fresh copy. Results point into the caller's line, or for JSON into a
 * static entry that the next JSON line overwrites.
 */
#include "graph/logprefix.h"

#include <cstring>

#include "graph/civiltime.h"
#include "graph/jsonentry.h"

// The bytes from pch up to, but not including, pchEnd are still to be read. No terminator is
// expected, so a read needs a check against pchEnd first.
struct SCAN {
    const char* pch;
    const char* pchEnd;
};

static JOURNALENTRY entryLast;

static bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

static ULONG Left(const SCAN* ps)
{
    return (ULONG)(ps->pchEnd - ps->pch);
}

// Moves only on a match, so a caller may ignore the result where the character is optional.
static bool TakeChar(SCAN* ps, char ch)
{
    if (ps->pch == ps->pchEnd || *ps->pch != ch)
        return false;
    ps->pch++;
    return true;
}

// Exactly cDigits digits.
static bool TakeDigits(SCAN* ps, ULONG cDigits, ULONG* pul)
{
    // With the length checked once, the loop can index freely; the cursor and *pul change only
    // when all the digits were good.
    if (Left(ps) < cDigits)
        return false;
    ULONG ul = 0;
    for (ULONG i = 0; i < cDigits; i++) {
        if (!IsDigit(ps->pch[i]))
            return false;
        ul = ul * 10 + (ULONG)(ps->pch[i] - '0');
    }
    ps->pch += cDigits;
    *pul = ul;
    return true;
}

// One to cMax digits, as many as stand there.
static bool TakeNumber(SCAN* ps, ULONG cMax, int64_t* pll)
{
    int64_t ll = 0;
    ULONG c = 0;
    // A longer run of digits is cut at cMax, and the caller's next expected character then fails:
    // "<1234>" stops before the 4, where ">" should stand. Twelve digits, the most asked for, fit
    // an int64_t easily.
    while (ps->pch < ps->pchEnd && IsDigit(*ps->pch) && c < cMax) {
        ll = ll * 10 + (*ps->pch++ - '0');
        c++;
    }
    *pll = ll;
    return c != 0;
}

static void SkipFraction(SCAN* ps)
{
    // A dot with no digit behind it stays, for the caller's next check to refuse. The fraction's
    // value is dropped, so 12:00:00.9 counts as 12:00:00.
    if (Left(ps) >= 2 && ps->pch[0] == '.' && IsDigit(ps->pch[1])) {
        ps->pch++;
        while (ps->pch < ps->pchEnd && IsDigit(*ps->pch))
            ps->pch++;
    }
}

// "hh:mm:ss" and a fraction, if there is one.
static bool TakeClock(SCAN* ps, CIVILTIME* pct)
{
    if (!TakeDigits(ps, 2, &pct->ulHour) || !TakeChar(ps, ':') || !TakeDigits(ps, 2, &pct->ulMinute) ||
        !TakeChar(ps, ':') || !TakeDigits(ps, 2, &pct->ulSecond))
        return false;
    SkipFraction(ps);
    return pct->ulHour < 24 && pct->ulMinute < 60 && pct->ulSecond <= 60;
}

static bool TakeDate(SCAN* ps, CIVILTIME* pct)
{
    ULONG ulYear;
    if (!TakeDigits(ps, 4, &ulYear) || !TakeChar(ps, '-') || !TakeDigits(ps, 2, &pct->ulMonth) ||
        !TakeChar(ps, '-') || !TakeDigits(ps, 2, &pct->ulDay))
        return false;
    pct->lYear = (LONG)ulYear;
    return pct->ulMonth >= 1 && pct->ulMonth <= 12 && pct->ulDay >= 1
        && pct->ulDay <= DaysInMonth(pct->lYear, pct->ulMonth);
}

// "Z", "+hh:mm" or "+hhmm": the offset from UTC, in seconds.
static bool TakeZoneOffset(SCAN* ps, int64_t* pllOffset)
{
    if (TakeChar(ps, 'Z')) {
        *pllOffset = 0;
        return true;
    }
    // Without a sign there is no offset, and the form is refused. "-0330" gives -(3 * 3600 + 30 *
    // 60) = -12600; the colon between hours and minutes may be missing.
    int64_t llSign = TakeChar(ps, '+') ? 1 : TakeChar(ps, '-') ? -1 : 0;
    ULONG ulHours, ulMinutes;
    if (llSign == 0 || !TakeDigits(ps, 2, &ulHours))
        return false;
    TakeChar(ps, ':');
    if (!TakeDigits(ps, 2, &ulMinutes) || ulHours > 23 || ulMinutes > 59)
        return false;
    *pllOffset = llSign * (int64_t)(ulHours * 3600 + ulMinutes * 60);
    return true;
}

// "2026-12-24T12:00:00[.f]+01:00", as seconds since the epoch.
static bool TakeIsoTime(SCAN* ps, int64_t* pllEpoch)
{
    CIVILTIME ct;
    int64_t llOffset;
    // Local time is UTC plus the offset, so the offset is taken off again: 12:00:00+01:00 is
    // 11:00:00 UTC.
    if (!TakeDate(ps, &ct) || !TakeChar(ps, 'T') || !TakeClock(ps, &ct) || !TakeZoneOffset(ps, &llOffset))
        return false;
    *pllEpoch = EpochFromUtc(&ct) - llOffset;
    return true;
}

// The three letters as one number, to be compared at once.
static ULONG ThreeLetters(const char* pch)
{
    // The cast to BYTE keeps a byte above 127 from spreading its sign over the other two.
    return (ULONG)(BYTE)pch[0] << 16 | (ULONG)(BYTE)pch[1] << 8 | (BYTE)pch[2];
}

static bool IsMonth(const char* pch)
{
    static const char szMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    ULONG ul = ThreeLetters(pch);
    for (ULONG i = 0; i < 36; i += 3) {
        if (ul == ThreeLetters(szMonths + i))
            return true;
    }
    return false;
}

// "Dec 24 12:00:00[.f]"; the day may be padded with a blank.
static bool TakeSyslogTime(SCAN* ps)
{
    if (Left(ps) < 15 || !IsMonth(ps->pch) || ps->pch[3] != ' ')
        return false;
    ps->pch += 4;
    TakeChar(ps, ' ');
    int64_t llDay;
    CIVILTIME ct;
    // The time is read only to prove the form; with no year or zone it yields no absolute time.
    return TakeNumber(ps, 2, &llDay) && llDay >= 1 && llDay <= 31 && TakeChar(ps, ' ') && TakeClock(ps, &ct);
}

// "Thu 2026-12-24 12:00:00[.f] CET".
static bool TakeFullTime(SCAN* ps)
{
    if (Left(ps) < 4 || ps->pch[3] != ' ')
        return false;
    ps->pch += 4;
    CIVILTIME ct;
    if (!TakeDate(ps, &ct) || !TakeChar(ps, ' ') || !TakeClock(ps, &ct) || !TakeChar(ps, ' '))
        return false;
    const char* pchZone = ps->pch;
    while (ps->pch < ps->pchEnd && *ps->pch != ' ')
        ps->pch++;
    return ps->pch != pchZone;
}

// "1766574000.123456".
static bool TakeUnixTime(SCAN* ps, int64_t* pllEpoch)
{
    if (!TakeNumber(ps, 12, pllEpoch) || Left(ps) < 2 || ps->pch[0] != '.')
        return false;
    SkipFraction(ps);
    return true;
}

// "[  123.456789]".
static bool TakeMonotonicTime(SCAN* ps)
{
    if (!TakeChar(ps, '['))
        return false;
    while (TakeChar(ps, ' ')) {
    }
    int64_t ll;
    if (!TakeNumber(ps, 12, &ll))
        return false;
    SkipFraction(ps);
    return TakeChar(ps, ']');
}

// "<PRI>", 0 to 191.
static bool TakePriority(SCAN* ps)
{
    // Works on a copy, so a line without a priority leaves the caller's cursor at its start.
    SCAN s = *ps;
    int64_t ll;
    if (!TakeChar(&s, '<') || !TakeNumber(&s, 3, &ll) || !TakeChar(&s, '>') || ll > 191)
        return false;
    *ps = s;
    return true;
}

// " HOST TAG: LINE" behind the time: the tag is the word before the
// first ": ", and the host all between the time and the tag.
static bool TakeHostAndTag(SCAN* ps, LOGPREFIX* pPrefix)
{
    if (!TakeChar(ps, ' '))
        return false;
    const char* pchColon = nullptr;
    for (const char* pch = ps->pch; ps->pchEnd - pch >= 2; pch++) {
        if (pch[0] == ':' && pch[1] == ' ') {
            pchColon = pch;
            break;
        }
    }
    if (pchColon == nullptr)
        return false;
    const char* pchTag = pchColon;
    while (pchTag > ps->pch && pchTag[-1] != ' ')
        pchTag--;
    // Refused are a tag with no blank before it, an empty tag and an empty host. From "web 1
    // busyscan[7]: x" the tag is "busyscan[7]", the host "web 1" and the line "x".
    if (pchTag == ps->pch || pchTag == pchColon || pchTag - 1 == ps->pch)
        return false;
    pPrefix->pchHost = ps->pch;
    pPrefix->cchHost = (ULONG)(pchTag - 1 - ps->pch);
    pPrefix->pchLine = pchColon + 2;
    pPrefix->cchLine = (ULONG)(ps->pchEnd - pPrefix->pchLine);
    return true;
}

// A word of RFC 5424's header, "-" for none.
static bool TakeHeaderWord(SCAN* ps, const char** ppch, ULONG* pcch)
{
    const char* pchStart = ps->pch;
    while (ps->pch < ps->pchEnd && *ps->pch != ' ')
        ps->pch++;
    *ppch = pchStart;
    *pcch = (ULONG)(ps->pch - pchStart);
    return *pcch != 0 && TakeChar(ps, ' ');
}

// "-" or one or more "[ID PARAM="VALUE"...]", whose values may escape "]".
static bool TakeStructuredData(SCAN* ps)
{
    if (TakeChar(ps, '-'))
        return true;
    bool fAny = false;
    while (TakeChar(ps, '[')) {
        bool fQuoted = false;
        for (;;) {
            if (ps->pch == ps->pchEnd)
                return false;
            char ch = *ps->pch++;
            // Inside quotes the byte behind a backslash is passed unread, so an escaped quote does
            // not end the value.
            if (fQuoted && ch == '\\' && ps->pch < ps->pchEnd)
                ps->pch++;
            else if (ch == '"')
                fQuoted = !fQuoted;
            else if (ch == ']' && !fQuoted)
                break;
        }
        fAny = true;
    }
    return fAny;
}

// "<PRI>1 TIME HOST APP PROCID MSGID SD [BOM]LINE".
static bool TakeRfc5424(SCAN* ps, LOGPREFIX* pPrefix)
{
    if (!TakeChar(ps, '1') || !TakeChar(ps, ' '))
        return false;
    int64_t llEpoch = 0;
    // TakeChar has already passed the "-" when there is no time, and llEpoch then stays 0.
    bool fTime = !TakeChar(ps, '-');
    if (fTime && !TakeIsoTime(ps, &llEpoch))
        return false;
    const char* pchHost;
    ULONG cchHost;
    const char* pchWord;
    ULONG cchWord;
    if (!TakeChar(ps, ' ') || !TakeHeaderWord(ps, &pchHost, &cchHost) || !TakeHeaderWord(ps, &pchWord, &cchWord)
        || !TakeHeaderWord(ps, &pchWord, &cchWord) || !TakeHeaderWord(ps, &pchWord, &cchWord)
        || !TakeStructuredData(ps))
        return false;
    // The message may be missing, and the line is then empty, so this blank is optional.
    TakeChar(ps, ' ');
    if (Left(ps) >= 3 && memcmp(ps->pch, "\xEF\xBB\xBF", 3) == 0)
        ps->pch += 3;
    bool fNoHost = cchHost == 1 && pchHost[0] == '-';
    *pPrefix = {fNoHost ? nullptr : pchHost, fNoHost ? 0 : cchHost, ps->pch, Left(ps), fTime, llEpoch};
    return true;
}

static bool TakeJournalJson(const char* pch, ULONG cch, LOGPREFIX* pPrefix)
{
    if (!ReadJournalEntry(pch, cch, &entryLast) || !entryLast.fMessage)
        return false;
    // An empty host counts as none. The division cuts microseconds to whole seconds:
    // 1766574000123456 becomes 1766574000.
    bool fHost = entryLast.fHost && entryLast.cchHost != 0;
    *pPrefix = {fHost ? entryLast.achHost : nullptr, fHost ? entryLast.cchHost : 0, entryLast.achMessage,
                entryLast.cchMessage, entryLast.fRealtime, entryLast.llRealtimeUsec / 1000000};
    return true;
}

// The forms whose time comes first, tried in turn from the line's start.
static bool TakeTimedPrefix(SCAN s, LOGPREFIX* pPrefix)
{
    // The comma expressions below set sTime back to s before each further try, as the failed one
    // may have moved it. Only the first two forms give an absolute time.
    SCAN sTime = s;
    int64_t llEpoch = 0;
    bool fAbsolute = false;
    if (TakeIsoTime(&sTime, &llEpoch)) {
        fAbsolute = true;
    } else if (sTime = s, TakeUnixTime(&sTime, &llEpoch)) {
        fAbsolute = true;
    } else if (sTime = s, !TakeSyslogTime(&sTime)) {
        if (sTime = s, !TakeMonotonicTime(&sTime)) {
            if (sTime = s, !TakeFullTime(&sTime))
                return false;
        }
    }
    // A time alone makes no prefix: host and tag must follow, or the caller keeps the whole line
    // as it is.
    if (!TakeHostAndTag(&sTime, pPrefix))
        return false;
    pPrefix->fAbsolute = fAbsolute;
    pPrefix->llAbsolute = llEpoch;
    return true;
}

bool TakeLogPrefix(const char* pch, ULONG cch, LOGPREFIX* pPrefix)
{
    if (cch != 0 && pch[0] == '{')
        return TakeJournalJson(pch, cch, pPrefix);
    *pPrefix = {nullptr, 0, pch, cch, false, 0};
    SCAN s = {pch, pch + cch};
    bool fPriority = TakePriority(&s);
    LOGPREFIX prefix;
    if (fPriority) {
        SCAN s5424 = s;
        if (TakeRfc5424(&s5424, &prefix)) {
            *pPrefix = prefix;
            return true;
        }
    }
    // busyscan's own stamp, "2026-12-24 12:00:00", is no time of a prefix.
    if (!fPriority && cch >= 20 && IsDigit(pch[0]) && pch[4] == '-' && pch[10] == ' ')
        return true;
    // On failure *pPrefix still holds the whole line from pch, a priority included.
    if (TakeTimedPrefix(s, &prefix))
        *pPrefix = prefix;
    return true;
}
