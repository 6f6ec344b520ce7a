// What the picture is drawn from: the time columns, the threads with their
// series, and the counts of the lines read.  All of it has a fixed size,
// whatever the length of the log.
#ifndef BUSYSCAN_GRAPH_GRAPH_H
#define BUSYSCAN_GRAPH_GRAPH_H

#include <cstdint>

#include "graph/reportline.h"
#include "graph/threadtotals.h"
#include "graph/timecolumns.h"

struct GRAPH {
    TIMECOLUMNS cols;
    THREADTOTALS totals;
    uint64_t cLines;       // report lines counted
    uint64_t cSkipped;     // other lines
};

// False if the memory cannot be allocated.
bool InitGraph(GRAPH* pGraph, ULONG cThreadsMax);
void FreeGraph(GRAPH* pGraph);

void CountReportLine(GRAPH* pGraph, const REPORTLINE* pLine);

// Parses one line, without its line end, and counts it as a report line
// or as skipped.
void CountLine(GRAPH* pGraph, const char* pchLine, ULONG cchLine);

#endif
