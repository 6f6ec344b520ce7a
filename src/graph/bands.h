// The bands of the picture, worked out from the graph: the busiest
// threads by their counts over the whole log, each with its percentage of
// one processor in every time column, and the rest summed as "other".
//
// A column's value is the milliseconds of its passes over the time those
// passes cover (passes times the interval), so a thread missing from a
// pass counts zero for it.  A pass's interval reaches back into the columns
// before it that hold no pass; further back, where passes wrote no line,
// the columns are zero; where the stamps on either side are more than
// CGAPINTERVALS intervals apart, busyscan did not run, and the gap is left
// empty.  A thread's time beyond its column goes back into the columns
// before, up to the stamp before its own, so that no thread passes a whole
// processor.
#ifndef BUSYSCAN_GRAPH_BANDS_H
#define BUSYSCAN_GRAPH_BANDS_H

#include <cstdint>

#include "graph/graph.h"

#define CBANDSMAX 32
#define CGAPINTERVALS 3

struct BAND {
    ULONG iThread;         // in the thread table; unused by the "other" band
    uint64_t ullMsec;      // its time over the log
    uint64_t ullErrorMsec; // how much more it may have used; 0 when exact
    double dPeak;          // its largest column value
    double adValues[CCOLUMNSMAX];
};

struct BANDS {
    ULONG ulInterval;      // seconds
    ULONG cBands;          // the thread bands, busiest first
    BAND aBands[CBANDSMAX + 1];  // and after them, the "other" band
    bool afDrawn[CCOLUMNSMAX];
    bool afRunStart[CCOLUMNSMAX];  // a drawn column that follows no drawn one, or a gap
    double dMax;           // the highest column of all bands stacked
    int64_t llFirstStamp;  // of the log
    int64_t llLastStamp;
};

// Works out at most cTop bands (up to CBANDSMAX) from the graph.
void ComputeBands(const GRAPH* pGraph, ULONG cTop, BANDS* pBands);

const BAND* OtherBand(const BANDS* pBands);

#endif
