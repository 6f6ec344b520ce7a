#include "graph/graph.h"

#include <cstdlib>

bool InitGraph(GRAPH* pGraph, ULONG cThreadsMax)
{
    pGraph->cLines = 0;
    pGraph->cSkipped = 0;
    if (!InitTimeColumns(&pGraph->cols))
        return false;
    if (!InitThreadTotals(&pGraph->totals, cThreadsMax)) {
        FreeTimeColumns(&pGraph->cols);
        return false;
    }
    return true;
}

void FreeGraph(GRAPH* pGraph)
{
    FreeThreadTotals(&pGraph->totals);
    FreeTimeColumns(&pGraph->cols);
}

// The columns and every series change together, so that a series always
// lines up with the columns.
static void FitStamp(GRAPH* pGraph, int64_t llStamp)
{
    THREADTOTALS* pTotals = &pGraph->totals;
    ULONG cShift = 0;
    for (;;) {
        ColumnChange eChange = ChangeForStamp(&pGraph->cols, llStamp, &cShift);
        if (eChange == eColumnsFit)
            return;
        for (ULONG i = 0; i < pTotals->cThreads; i++) {
            if (eChange == eColumnsShift)
                ShiftSeries(ThreadSeries(pTotals, i), pGraph->cols.cColumns, cShift);
            else
                MergeSeries(ThreadSeries(pTotals, i), pGraph->cols.iFirst, pGraph->cols.cColumns);
        }
        if (eChange == eColumnsShift)
            ShiftColumns(&pGraph->cols, cShift);
        else
            MergeColumns(&pGraph->cols);
    }
}

void CountReportLine(GRAPH* pGraph, const REPORTLINE* pLine)
{
    FitStamp(pGraph, pLine->llStamp);
    ULONG iColumn = ColumnOfStamp(&pGraph->cols, pLine->llStamp);
    CountIntoColumn(&pGraph->cols, iColumn, pLine->llStamp, pLine->ulMsec);
    CountThreadLine(&pGraph->totals, pLine, iColumn);
    pGraph->cLines++;
}

void CountLine(GRAPH* pGraph, const char* pchLine, ULONG cchLine)
{
    REPORTLINE line;
    if (cchLine > 0 && pchLine[cchLine - 1] == '\r')
        cchLine--;
    if (ParseReportLine(pchLine, cchLine, &line))
        CountReportLine(pGraph, &line);
    else
        pGraph->cSkipped++;
}
