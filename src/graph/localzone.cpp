#include "graph/localzone.h"

#include <ctime>

// Most minutes of a log are read again and again: the offset of the last
// one that is no fold is kept, so that most stamps cost no conversion.
// The program reads on one thread.
static int64_t llCachedMinute = INT64_MIN;
static int64_t llCachedOffset;

static struct tm TmOf(const CIVILTIME* pct, int iIsDst)
{
    struct tm tm = {};
    tm.tm_year = (int)pct->lYear - 1900;
    tm.tm_mon = (int)pct->ulMonth - 1;
    tm.tm_mday = (int)pct->ulDay;
    tm.tm_hour = (int)pct->ulHour;
    tm.tm_min = (int)pct->ulMinute;
    tm.tm_sec = (int)pct->ulSecond;
    tm.tm_isdst = iIsDst;
    return tm;
}

// The epoch second of *pct read with summer time on (1) or off (0), when
// the zone has that reading of it: mktime moves a time that does not exist
// so, which shows in the fields it gives back.
static bool Reading(const CIVILTIME* pct, int iIsDst, int64_t* pll)
{
    struct tm tm = TmOf(pct, iIsDst);
    time_t t = mktime(&tm);
    if (t == (time_t)-1 && tm.tm_year != (int)pct->lYear - 1900)
        return false;
    *pll = (int64_t)t;
    return tm.tm_isdst == iIsDst && tm.tm_hour == (int)pct->ulHour && tm.tm_min == (int)pct->ulMinute
        && tm.tm_mday == (int)pct->ulDay;
}

static int64_t Nearer(int64_t ll0, int64_t ll1, int64_t llNear)
{
    if (llNear == INT64_MIN)
        return ll0 < ll1 ? ll0 : ll1;
    int64_t llD0 = ll0 > llNear ? ll0 - llNear : llNear - ll0;
    int64_t llD1 = ll1 > llNear ? ll1 - llNear : llNear - ll1;
    return llD0 <= llD1 ? ll0 : ll1;
}

// The zone's offset at an epoch second, as local seconds less epoch ones.
static int64_t OffsetAt(int64_t llEpoch)
{
    CIVILTIME ct;
    LocalFromEpoch(llEpoch, &ct);
    return SecondsFromCivil(&ct) - llEpoch;
}

int64_t EpochFromLocal(const CIVILTIME* pct, int64_t llNear)
{
    int64_t llCivil = SecondsFromCivil(pct);
    int64_t llMinute = llCivil / 60;
    if (llMinute == llCachedMinute)
        return llCivil + llCachedOffset;
    // Far from a change of the offset (the rule for nearly every stamp),
    // the local time has one reading; a change is at most a day's offset
    // away from a time that it makes twice or skips.
    struct tm tmAny = TmOf(pct, -1);
    int64_t llAny = (int64_t)mktime(&tmAny);
    int64_t llOffset = OffsetAt(llAny);
    if (llCivil - llOffset == llAny && OffsetAt(llAny - SECONDS_PER_DAY) == llOffset
        && OffsetAt(llAny + SECONDS_PER_DAY) == llOffset) {
        llCachedMinute = llMinute;
        llCachedOffset = llAny - llCivil;
        return llAny;
    }
    int64_t ll0 = 0, ll1 = 0;
    bool f0 = Reading(pct, 0, &ll0);
    bool f1 = Reading(pct, 1, &ll1);
    int64_t ll;
    if (f0 && f1 && ll0 != ll1)
        return Nearer(ll0, ll1, llNear);
    if (f0 || f1) {
        ll = f0 ? ll0 : ll1;
    } else {
        struct tm tm = TmOf(pct, -1);
        return (int64_t)mktime(&tm);
    }
    llCachedMinute = llMinute;
    llCachedOffset = ll - llCivil;
    return ll;
}

void LocalFromEpoch(int64_t llEpoch, CIVILTIME* pct)
{
    time_t t = (time_t)llEpoch;
    const struct tm* ptm = std::localtime(&t);
    if (ptm == nullptr) {
        *pct = CIVILTIME{1970, 1, 1, 0, 0, 0};
        return;
    }
    *pct = CIVILTIME{ptm->tm_year + 1900, (ULONG)ptm->tm_mon + 1, (ULONG)ptm->tm_mday,
                     (ULONG)ptm->tm_hour, (ULONG)ptm->tm_min, (ULONG)ptm->tm_sec};
}

void ForgetLocalZone()
{
    llCachedMinute = INT64_MIN;
}
