#include "graph/bands.h"

#include <cstring>

const BAND* OtherBand(const BANDS* pBands)
{
    return &pBands->aBands[pBands->cBands];
}

static void ChooseThreads(const GRAPH* pGraph, ULONG cTop, BANDS* pBands)
{
    ULONG aiTop[CBANDSMAX];
    pBands->cBands = TopThreads(&pGraph->totals, aiTop, cTop > CBANDSMAX ? CBANDSMAX : cTop);
    uint64_t ullOther = 0;
    for (ULONG i = 0; i < pGraph->cols.cColumns; i++)
        ullOther += pGraph->cols.aColumns[i].ullMsec;
    for (ULONG i = 0; i < pBands->cBands; i++) {
        const GRAPHTHREAD* pThread = &pGraph->totals.pThreads[aiTop[i]];
        pBands->aBands[i].iThread = aiTop[i];
        pBands->aBands[i].ullMsec = pThread->ullMsec;
        pBands->aBands[i].ullErrorMsec = pThread->ullErrorMsec;
        ullOther -= pThread->ullMsec;
    }
    BAND* pOther = &pBands->aBands[pBands->cBands];
    pOther->ullMsec = ullOther;
    pOther->ullErrorMsec = 0;
}

// The time a column stands for, in milliseconds: its passes' intervals
// where it has passes, else its width.
static double CoveredMsec(const GRAPH* pGraph, const BANDS* pBands, ULONG iColumn)
{
    const TIMECOLUMN* pCol = &pGraph->cols.aColumns[iColumn];
    if (pCol->cPasses != 0)
        return (double)pCol->cPasses * pBands->ulInterval * 1000.0;
    return (double)pGraph->cols.llWidth * 1000.0;
}

// The values of the column's own passes, for every band.
static void ValueColumn(const GRAPH* pGraph, BANDS* pBands, ULONG iColumn)
{
    const TIMECOLUMN* pCol = &pGraph->cols.aColumns[iColumn];
    double dCovered = CoveredMsec(pGraph, pBands, iColumn) / 100.0;
    uint64_t ullOther = pCol->ullMsec;
    for (ULONG i = 0; i < pBands->cBands; i++) {
        BAND* pBand = &pBands->aBands[i];
        ULONG ulMsec = ThreadSeries(&pGraph->totals, pBand->iThread)[iColumn];
        ullOther -= ulMsec < ullOther ? ulMsec : ullOther;
        pBand->adValues[iColumn] = ulMsec / dCovered;
    }
    pBands->aBands[pBands->cBands].adValues[iColumn] = (double)ullOther / dCovered;
}

// Whether the interval of the first pass of column iColumn reaches back
// into the earlier column i: a pass at stamp s covers the seconds from
// s - interval + 1 to s.
static bool IsReached(const GRAPH* pGraph, const BANDS* pBands, ULONG i, ULONG iColumn)
{
    const TIMECOLUMNS* pCols = &pGraph->cols;
    int64_t llReach = pCols->aColumns[iColumn].llFirst - (int64_t)pBands->ulInterval + 1;
    return i == iColumn || ColumnStart(pCols, i) + pCols->llWidth > llReach;
}

// The columns between two that hold passes: those that the later one's
// interval reaches back into are drawn with its values; the others, where
// busyscan ran but no thread reached the cutoff, are drawn as zero.  Where
// the stamps on either side are more than CGAPINTERVALS intervals apart,
// busyscan did not run, and the columns between are left empty.
static void BridgeColumns(const GRAPH* pGraph, BANDS* pBands, LONG iPrev, ULONG iColumn)
{
    const TIMECOLUMNS* pCols = &pGraph->cols;
    const TIMECOLUMN* pCol = &pCols->aColumns[iColumn];
    bool fGap = iPrev < 0 || pCol->llFirst - pCols->aColumns[iPrev].llLast > (int64_t)CGAPINTERVALS * pBands->ulInterval;
    pBands->afDrawn[iColumn] = true;
    if (fGap) {
        pBands->afRunStart[iColumn] = true;
        return;
    }
    for (ULONG i = (ULONG)iPrev + 1; i < iColumn; i++) {
        pBands->afDrawn[i] = true;
        bool fReached = IsReached(pGraph, pBands, i, iColumn);
        for (ULONG iBand = 0; iBand <= pBands->cBands; iBand++)
            pBands->aBands[iBand].adValues[i] = fReached ? pBands->aBands[iBand].adValues[iColumn] : 0;
    }
}

// A thread's line may show more time than its column stands for: a pass
// that came late, or the first after busyscan was held still, covers the
// time before it.  The rest goes back into the columns before, each filled
// to a whole processor at the most, as far back as the stamp before it:
// through the run's own columns, and into a gap before the run, which it
// then no longer is.  What still does not fit is cut at a whole processor.
static void SpreadBack(const GRAPH* pGraph, BANDS* pBands, BAND* pBand, ULONG iColumn, LONG iStop)
{
    double dCovered = CoveredMsec(pGraph, pBands, iColumn);
    double dExcess = (pBand->adValues[iColumn] - 100.0) / 100.0 * dCovered;
    if (dExcess <= 0)
        return;
    // The columns that the pass's interval reaches show its value: a whole
    // processor now, the rest going further back.
    LONG i = (LONG)iColumn;
    for (; i > iStop && pBands->afDrawn[i] && IsReached(pGraph, pBands, (ULONG)i, iColumn); i--)
        pBand->adValues[i] = 100.0;
    for (; i > iStop && dExcess > 0; i--) {
        double dRoom = CoveredMsec(pGraph, pBands, (ULONG)i);
        if (!pBands->afDrawn[i]) {
            pBands->afDrawn[i] = true;
            for (ULONG iBand = 0; iBand <= pBands->cBands; iBand++)
                pBands->aBands[iBand].adValues[i] = 0;
            pBands->afRunStart[i + 1] = false;
            pBands->afRunStart[i] = i == 0 || !pBands->afDrawn[i - 1];
        }
        double dTaken = dRoom * (100.0 - pBand->adValues[i]) / 100.0;
        if (dTaken > dExcess)
            dTaken = dExcess;
        if (dTaken > 0) {
            pBand->adValues[i] += dTaken / dRoom * 100.0;
            dExcess -= dTaken;
        }
    }
}

static void NotePeaks(const GRAPH* pGraph, BANDS* pBands)
{
    for (ULONG iColumn = 0; iColumn < pGraph->cols.cColumns; iColumn++) {
        if (!pBands->afDrawn[iColumn])
            continue;
        double dStack = 0;
        for (ULONG i = 0; i <= pBands->cBands; i++) {
            BAND* pBand = &pBands->aBands[i];
            if (pBand->adValues[iColumn] > pBand->dPeak)
                pBand->dPeak = pBand->adValues[iColumn];
            dStack += pBand->adValues[iColumn];
        }
        if (dStack > pBands->dMax)
            pBands->dMax = dStack;
    }
}

static void NoteStamps(const TIMECOLUMN* pCol, BANDS* pBands, bool fFirst)
{
    if (fFirst || pCol->llFirst < pBands->llFirstStamp)
        pBands->llFirstStamp = pCol->llFirst;
    if (fFirst || pCol->llLast > pBands->llLastStamp)
        pBands->llLastStamp = pCol->llLast;
}

// The thread bands spread back column by column, left to right, each as
// far as the column that holds the stamp before its own.
void ComputeBands(const GRAPH* pGraph, ULONG cTop, BANDS* pBands)
{
    memset(pBands, 0, sizeof *pBands);
    pBands->ulInterval = FindInterval(&pGraph->cols);
    ChooseThreads(pGraph, cTop, pBands);
    LONG iPrev = -1;
    for (ULONG iColumn = 0; iColumn < pGraph->cols.cColumns; iColumn++) {
        const TIMECOLUMN* pCol = &pGraph->cols.aColumns[iColumn];
        if (pCol->cPasses == 0)
            continue;
        NoteStamps(pCol, pBands, iPrev < 0);
        ValueColumn(pGraph, pBands, iColumn);
        BridgeColumns(pGraph, pBands, iPrev, iColumn);
        for (ULONG i = 0; i < pBands->cBands; i++)
            SpreadBack(pGraph, pBands, &pBands->aBands[i], iColumn, iPrev);
        iPrev = (LONG)iColumn;
    }
    NotePeaks(pGraph, pBands);
}
