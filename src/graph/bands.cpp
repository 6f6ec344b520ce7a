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

// The values of the column's own passes, for every band.
static void ValueColumn(const GRAPH* pGraph, BANDS* pBands, ULONG iColumn)
{
    const TIMECOLUMN* pCol = &pGraph->cols.aColumns[iColumn];
    double dCovered = (double)pCol->cPasses * pBands->ulInterval * 1000.0 / 100.0;
    uint64_t ullOther = pCol->ullMsec;
    double dStack = 0;
    for (ULONG i = 0; i < pBands->cBands; i++) {
        BAND* pBand = &pBands->aBands[i];
        ULONG ulMsec = ThreadSeries(&pGraph->totals, pBand->iThread)[iColumn];
        ullOther -= ulMsec < ullOther ? ulMsec : ullOther;
        pBand->adValues[iColumn] = ulMsec / dCovered;
    }
    pBands->aBands[pBands->cBands].adValues[iColumn] = (double)ullOther / dCovered;
    for (ULONG i = 0; i <= pBands->cBands; i++) {
        BAND* pBand = &pBands->aBands[i];
        if (pBand->adValues[iColumn] > pBand->dPeak)
            pBand->dPeak = pBand->adValues[iColumn];
        dStack += pBand->adValues[iColumn];
    }
    if (dStack > pBands->dMax)
        pBands->dMax = dStack;
}

// The columns between two that hold passes are drawn with the later one's
// values when its first stamp is close enough to the earlier one's last.
static void BridgeColumns(const GRAPH* pGraph, BANDS* pBands, LONG iPrev, ULONG iColumn)
{
    const TIMECOLUMN* pCol = &pGraph->cols.aColumns[iColumn];
    bool fGap = iPrev < 0 ||
                pCol->llFirst - pGraph->cols.aColumns[iPrev].llLast > (int64_t)CGAPINTERVALS * pBands->ulInterval;
    pBands->afDrawn[iColumn] = true;
    if (fGap) {
        pBands->afRunStart[iColumn] = true;
        return;
    }
    for (ULONG i = (ULONG)iPrev + 1; i < iColumn; i++) {
        pBands->afDrawn[i] = true;
        for (ULONG iBand = 0; iBand <= pBands->cBands; iBand++)
            pBands->aBands[iBand].adValues[i] = pBands->aBands[iBand].adValues[iColumn];
    }
}

static void NoteStamps(const TIMECOLUMN* pCol, BANDS* pBands, bool fFirst)
{
    if (fFirst || pCol->llFirst < pBands->llFirstStamp)
        pBands->llFirstStamp = pCol->llFirst;
    if (fFirst || pCol->llLast > pBands->llLastStamp)
        pBands->llLastStamp = pCol->llLast;
}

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
        iPrev = (LONG)iColumn;
    }
}
