/*
 * Sorts time stamps into a bounded run of equally wide columns that adapts as stamps arrive. The
 * first stamp sets the origin; later ones extend the run, shift it for earlier times, or make
 * columns merge in pairs and double the width. For each stamp a caller asks ChangeForStamp,
 * applies a shift or merge to the columns and its own series alike, asks again after a merge, then
 * calls ColumnOfStamp and CountIntoColumn. Gaps between successive stamps are tallied on the way
 * for FindInterval.
 */
#include "graph/timecolumns.h"

#include <cstdlib>
#include <cstring>

bool InitTimeColumns(TIMECOLUMNS* pCols)
{
    memset(pCols->aColumns, 0, sizeof pCols->aColumns);
    pCols->llOrigin = 0;
    pCols->llWidth = 1;
    pCols->iFirst = 0;
    pCols->cColumns = 0;
    pCols->llLastStamp = INT64_MIN;
    pCols->pacGaps = static_cast<ULONG*>(calloc(CGAPSMAX + 1, sizeof(ULONG)));
    return pCols->pacGaps != nullptr;
}

void FreeTimeColumns(TIMECOLUMNS* pCols)
{
    free(pCols->pacGaps);
    pCols->pacGaps = nullptr;
}

// Column numbers count from the origin and go below 0 for earlier stamps;
// the shift rounds towards minus infinity, as merging needs.
static int64_t NumberOfStamp(const TIMECOLUMNS* pCols, int64_t llStamp)
{
    int64_t llOffset = llStamp - pCols->llOrigin;
    int64_t iColumn = llOffset / pCols->llWidth;
    // Division truncates towards zero: with origin 100 and width 4, stamp 97 gives -3 / 4 = 0 and
    // is corrected to -1, while 96 gives exactly -1.
    if (llOffset < 0 && iColumn * pCols->llWidth != llOffset)
        iColumn--;
    return iColumn;
}

ColumnChange ChangeForStamp(const TIMECOLUMNS* pCols, int64_t llStamp, ULONG* pcShift)
{
    if (pCols->cColumns == 0)
        return eColumnsFit;
    int64_t iColumn = NumberOfStamp(pCols, llStamp);
    int64_t iLast = pCols->iFirst + pCols->cColumns - 1;
    if (iColumn >= pCols->iFirst)
        return iColumn - pCols->iFirst < CCOLUMNSMAX ? eColumnsFit : eColumnsMerge;
    // A shift keeps the last column, so the span from the new column to it must fit. pcShift is
    // set only when a shift is the answer.
    if (iLast - iColumn >= CCOLUMNSMAX)
        return eColumnsMerge;
    *pcShift = (ULONG)(pCols->iFirst - iColumn);
    return eColumnsShift;
}

void ShiftColumns(TIMECOLUMNS* pCols, ULONG cShift)
{
    memmove(&pCols->aColumns[cShift], &pCols->aColumns[0], pCols->cColumns * sizeof(TIMECOLUMN));
    memset(&pCols->aColumns[0], 0, cShift * sizeof(TIMECOLUMN));
    pCols->iFirst -= cShift;
    pCols->cColumns += cShift;
}

// cColumns is the count before the shift, so it must be read before ShiftColumns raises it.
void ShiftSeries(ULONG* paul, ULONG cColumns, ULONG cShift)
{
    memmove(&paul[cShift], &paul[0], cColumns * sizeof(ULONG));
    memset(&paul[0], 0, cShift * sizeof(ULONG));
}

static ULONG SaturatedSum(ULONG ul1, ULONG ul2)
{
    return ul1 > 0xFFFFFFFFu - ul2 ? 0xFFFFFFFFu : ul1 + ul2;
}

// Column number i becomes number i >> 1 of the doubled width, so that the
// pairs merged are the same whichever stamp came first.
void MergeSeries(ULONG* paul, int64_t iFirst, ULONG cColumns)
{
    int64_t iFirstMerged = iFirst >> 1;
    for (ULONG i = 0; i < cColumns; i++) {
        // Needs iFirst and cColumns as they were before MergeColumns. With iFirst -3 and 4 columns
        // the targets are 0, 1, 1, 2. A target never lies beyond its source, so the merge works in
        // place; the cell is cleared first because the two can be the same.
        ULONG iTo = (ULONG)(((iFirst + i) >> 1) - iFirstMerged);
        ULONG ul = paul[i];
        paul[i] = 0;
        paul[iTo] = SaturatedSum(paul[iTo], ul);
    }
}

static void MergeColumn(TIMECOLUMN* pTo, const TIMECOLUMN* pFrom)
{
    // An empty column holds zeros for its stamps, which must not be taken as times.
    if (pFrom->cPasses == 0)
        return;
    if (pTo->cPasses == 0) {
        pTo->llFirst = pFrom->llFirst;
        pTo->llLast = pFrom->llLast;
    }
    pTo->llFirst = pFrom->llFirst < pTo->llFirst ? pFrom->llFirst : pTo->llFirst;
    pTo->llLast = pFrom->llLast > pTo->llLast ? pFrom->llLast : pTo->llLast;
    pTo->ullMsec += pFrom->ullMsec;
    pTo->cPasses += pFrom->cPasses;
}

void MergeColumns(TIMECOLUMNS* pCols)
{
    int64_t iFirstMerged = pCols->iFirst >> 1;
    for (ULONG i = 0; i < pCols->cColumns; i++) {
        ULONG iTo = (ULONG)(((pCols->iFirst + i) >> 1) - iFirstMerged);
        TIMECOLUMN col = pCols->aColumns[i];
        memset(&pCols->aColumns[i], 0, sizeof(TIMECOLUMN));
        MergeColumn(&pCols->aColumns[iTo], &col);
    }
    int64_t iLastMerged = (pCols->iFirst + pCols->cColumns - 1) >> 1;
    pCols->cColumns = (ULONG)(iLastMerged - iFirstMerged + 1);
    pCols->iFirst = iFirstMerged;
    pCols->llWidth *= 2;
}

ULONG ColumnOfStamp(TIMECOLUMNS* pCols, int64_t llStamp)
{
    if (pCols->cColumns == 0) {
        pCols->llOrigin = llStamp;
        pCols->iFirst = 0;
        pCols->cColumns = 1;
    }
    // ChangeForStamp must have found a fit first: a number below iFirst would wrap to a huge
    // index. Columns skipped over are still zero.
    ULONG iColumn = (ULONG)(NumberOfStamp(pCols, llStamp) - pCols->iFirst);
    if (iColumn >= pCols->cColumns)
        pCols->cColumns = iColumn + 1;
    return iColumn;
}

// A stamp earlier than the one before (files given out of order, a clock
// set back) is a new pass, but no gap.
static void CountPass(TIMECOLUMNS* pCols, TIMECOLUMN* pCol, int64_t llStamp, int64_t* pllLastStamp)
{
    if (*pllLastStamp != INT64_MIN && llStamp > *pllLastStamp && llStamp - *pllLastStamp <= CGAPSMAX)
        pCols->pacGaps[llStamp - *pllLastStamp]++;
    *pllLastStamp = llStamp;
    if (pCol->cPasses == 0 || llStamp < pCol->llFirst)
        pCol->llFirst = llStamp;
    if (pCol->cPasses == 0 || llStamp > pCol->llLast)
        pCol->llLast = llStamp;
    // Raised last, since the tests above take 0 passes to mean that llFirst and llLast are unset.
    pCol->cPasses++;
}

void CountIntoColumn(TIMECOLUMNS* pCols, ULONG iColumn, int64_t llStamp, ULONG ulMsec, int64_t* pllLastStamp)
{
    TIMECOLUMN* pCol = &pCols->aColumns[iColumn];
    if (llStamp != *pllLastStamp)
        CountPass(pCols, pCol, llStamp, pllLastStamp);
    pCol->ullMsec += ulMsec;
}

ULONG FindInterval(const TIMECOLUMNS* pCols)
{
    ULONG ulInterval = 1;
    ULONG cMost = 0;
    for (ULONG ulGap = 1; ulGap <= CGAPSMAX; ulGap++) {
        // The strict comparison lets the shorter gap win a tie, and leaves 1 when no gap was
        // counted.
        if (pCols->pacGaps[ulGap] > cMost) {
            cMost = pCols->pacGaps[ulGap];
            ulInterval = ulGap;
        }
    }
    return ulInterval;
}

int64_t ColumnStart(const TIMECOLUMNS* pCols, ULONG iColumn)
{
    return pCols->llOrigin + (pCols->iFirst + (int64_t)iColumn) * pCols->llWidth;
}
