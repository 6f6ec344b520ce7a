// What the picture is drawn from: the time columns, the threads with their
// series, and the counts of the lines read.  All of it has a fixed size,
// whatever the length of the log.
#ifndef BUSYSCAN_GRAPH_GRAPH_H
#define BUSYSCAN_GRAPH_GRAPH_H

#include <cstdint>

#include "graph/fleet.h"
#include "graph/reportline.h"
#include "graph/threadtotals.h"
#include "graph/timecolumns.h"

struct GRAPH {
    TIMECOLUMNS cols;
    THREADTOTALS totals;
    FLEET fleet;
    uint64_t cLines;       // report lines counted
    uint64_t cSkipped;     // other lines
    uint64_t cLeftOut;     // report lines of hosts that -H left out
};

// False if the memory cannot be allocated.
bool InitGraph(GRAPH* pGraph, ULONG cThreadsMax);
void FreeGraph(GRAPH* pGraph);

void CountReportLine(GRAPH* pGraph, const REPORTLINE* pLine);

// Parses one line, without its line end, and counts it as a report line,
// as skipped, or as left out.  A central log's prefix names the host
// (logprefix.h).
void CountLine(GRAPH* pGraph, const char* pchLine, ULONG cchLine);

// Whether the picture is of more than one host.
bool IsFleet(const GRAPH* pGraph);

// After the last line: what depends on all of them.
void FinishGraph(GRAPH* pGraph);

#endif
