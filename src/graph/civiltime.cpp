/*
 * Converts between calendar dates and counts of seconds by integer arithmetic. The calendar
 * repeats after 400 years, or 146097 days, so both directions first split off whole blocks of that
 * length. DaysFromCivil and CivilFromSeconds share one day zero and undo each other.
 */
#include "graph/civiltime.h"

// Counting from March puts the leap day at the end of the year, so a
// month's first day follows from its number by one formula.
int64_t DaysFromCivil(LONG lYear, ULONG ulMonth, ULONG ulDay)
{
    int64_t llYear = (int64_t)lYear - (ulMonth <= 2 ? 1 : 0);
    // C++ division truncates toward zero, so a negative year is lowered first: year -1 gives block
    // -1 and year 399 within it.
    int64_t llEra = (llYear >= 0 ? llYear : llYear - 399) / 400;
    int64_t llYearOfEra = llYear - llEra * 400;
    int64_t llMonth = ulMonth > 2 ? ulMonth - 3 : ulMonth + 9;
    // March is month 0 and starts at day 0, April at (153 + 2) / 5 = 31.
    int64_t llDayOfYear = (153 * llMonth + 2) / 5 + ulDay - 1;
    int64_t llDayOfEra = llYearOfEra * 365 + llYearOfEra / 4 - llYearOfEra / 100 + llDayOfYear;
    return llEra * 146097 + llDayOfEra;
}

int64_t SecondsFromCivil(const CIVILTIME* pct)
{
    return DaysFromCivil(pct->lYear, pct->ulMonth, pct->ulDay) * SECONDS_PER_DAY +
           pct->ulHour * 3600 + pct->ulMinute * 60 + pct->ulSecond;
}

static int64_t FloorDiv(int64_t ll, int64_t llBy)
{
    return ll >= 0 ? ll / llBy : -((-ll + llBy - 1) / llBy);
}

void CivilFromSeconds(int64_t llSeconds, CIVILTIME* pct)
{
    int64_t llDays = FloorDiv(llSeconds, SECONDS_PER_DAY);
    int64_t llSecOfDay = llSeconds - llDays * SECONDS_PER_DAY;
    int64_t llEra = FloorDiv(llDays, 146097);
    int64_t llDayOfEra = llDays - llEra * 146097;
    // The corrections take out leap days; the last one keeps day 146096 in year 399 instead of
    // 400.
    int64_t llYearOfEra = (llDayOfEra - llDayOfEra / 1460 + llDayOfEra / 36524 - llDayOfEra / 146096) / 365;
    int64_t llDayOfYear = llDayOfEra - (365 * llYearOfEra + llYearOfEra / 4 - llYearOfEra / 100);
    int64_t llMonth = (5 * llDayOfYear + 2) / 153;
    pct->ulDay = (ULONG)(llDayOfYear - (153 * llMonth + 2) / 5 + 1);
    pct->ulMonth = (ULONG)(llMonth < 10 ? llMonth + 3 : llMonth - 9);
    pct->lYear = (LONG)(llYearOfEra + llEra * 400 + (pct->ulMonth <= 2 ? 1 : 0));
    pct->ulHour = (ULONG)(llSecOfDay / 3600);
    pct->ulMinute = (ULONG)(llSecOfDay / 60 % 60);
    pct->ulSecond = (ULONG)(llSecOfDay % 60);
}

ULONG DaysInMonth(LONG lYear, ULONG ulMonth)
{
    static const ULONG aulDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool fLeap = (lYear % 4 == 0 && lYear % 100 != 0) || lYear % 400 == 0;
    // ulMonth must be 1 to 12.
    return ulMonth == 2 && fLeap ? 29 : aulDays[ulMonth - 1];
}

int64_t EpochFromUtc(const CIVILTIME* pct)
{
    static const CIVILTIME ctEpoch = {1970, 1, 1, 0, 0, 0};
    return SecondsFromCivil(pct) - SecondsFromCivil(&ctEpoch);
}
