/*
 * Counts a log, line by line, into time columns, per-thread series and per-host rows. CountLine
 * strips the prefix, parses the rest, finds the host and places the stamp; CountReportLine then
 * makes the columns take that stamp before it counts into columns, host and thread. InitGraph
 * comes before the first line, FinishGraph after the last.
 */
#include "graph/graph.h"

#include <cstdlib>

#include "graph/logprefix.h"

// On failure the parts already set up are released in reverse order, so a false return leaves
// nothing for FreeGraph.
bool InitGraph(GRAPH* pGraph, ULONG cThreadsMax)
{
    pGraph->cLines = 0;
    pGraph->cSkipped = 0;
    pGraph->cLeftOut = 0;
    if (!InitTimeColumns(&pGraph->cols))
        return false;
    if (!InitThreadTotals(&pGraph->totals, cThreadsMax)) {
        FreeTimeColumns(&pGraph->cols);
        return false;
    }
    if (!InitFleet(&pGraph->fleet)) {
        FreeThreadTotals(&pGraph->totals);
        FreeTimeColumns(&pGraph->cols);
        return false;
    }
    return true;
}

void FreeGraph(GRAPH* pGraph)
{
    FreeFleet(&pGraph->fleet);
    FreeThreadTotals(&pGraph->totals);
    FreeTimeColumns(&pGraph->cols);
}

// The columns and every series change together, so that a series always
// lines up with the columns.
static void FitStamp(GRAPH* pGraph, int64_t llStamp)
{
    THREADTOTALS* pTotals = &pGraph->totals;
    ULONG cShift = 0;
    // One shift or merge may not be enough, so the question is put again until the stamp fits.
    for (;;) {
        ColumnChange eChange = ChangeForStamp(&pGraph->cols, llStamp, &cShift);
        if (eChange == eColumnsFit)
            return;
        // The series and the hosts change before the columns do, since they are handed iFirst and
        // cColumns as these stood when ChangeForStamp chose the change.
        for (ULONG i = 0; i < pTotals->cThreads; i++) {
            if (eChange == eColumnsShift)
                ShiftSeries(ThreadSeries(pTotals, i), pGraph->cols.cColumns, cShift);
            else
                MergeSeries(ThreadSeries(pTotals, i), pGraph->cols.iFirst, pGraph->cols.cColumns);
        }
        if (eChange == eColumnsShift)
            ShiftHosts(&pGraph->fleet, pGraph->cols.cColumns, cShift);
        else
            MergeHosts(&pGraph->fleet, pGraph->cols.iFirst, pGraph->cols.cColumns);
        if (eChange == eColumnsShift)
            ShiftColumns(&pGraph->cols, cShift);
        else
            MergeColumns(&pGraph->cols);
    }
}

void CountReportLine(GRAPH* pGraph, const REPORTLINE* pLine)
{
    FitStamp(pGraph, pLine->llStamp);
    // The index holds only after FitStamp, which may have moved or merged the columns.
    ULONG iColumn = ColumnOfStamp(&pGraph->cols, pLine->llStamp);
    FLEETHOST* pHost = FleetHost(&pGraph->fleet, pLine->ulHost);
    int64_t* pllLastStamp = pHost == nullptr ? &pGraph->cols.llLastStamp : &pHost->llLastStamp;
    // Compared before CountIntoColumn, which is handed the pointer to the last stamp and may
    // change it.
    bool fNewPass = pLine->llStamp != *pllLastStamp;
    CountIntoColumn(&pGraph->cols, iColumn, pLine->llStamp, pLine->ulMsec, pllLastStamp);
    CountHostLine(&pGraph->fleet, pLine, iColumn, fNewPass);
    CountThreadLine(&pGraph->totals, pLine, iColumn);
    pGraph->cLines++;
}

void CountLine(GRAPH* pGraph, const char* pchLine, ULONG cchLine)
{
    REPORTLINE line;
    LOGPREFIX prefix;
    if (cchLine > 0 && pchLine[cchLine - 1] == '\r')
        cchLine--;
    if (!TakeLogPrefix(pchLine, cchLine, &prefix) || !ParseReportLine(prefix.pchLine, prefix.cchLine, &line)) {
        pGraph->cSkipped++;
        return;
    }
    bool fDrawn;
    line.ulHost = FindHost(&pGraph->fleet, prefix.pchHost, prefix.cchHost, &fDrawn);
    // Returning before the stamp is placed keeps a left-out host from stretching the columns.
    if (!fDrawn) {
        pGraph->cLeftOut++;
        return;
    }
    line.llStamp = PlaceStamp(&pGraph->fleet, line.ulHost, line.llStamp, prefix.fAbsolute, prefix.llAbsolute);
    CountReportLine(pGraph, &line);
}

bool IsFleet(const GRAPH* pGraph)
{
    return FleetHostCount(&pGraph->fleet) > 1;
}

void FinishGraph(GRAPH* pGraph)
{
    CountFleetPasses(&pGraph->fleet, &pGraph->cols);
}
