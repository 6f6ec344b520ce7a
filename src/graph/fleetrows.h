// The fleet's rows of the picture, above its bands when the log holds
// more than one host: one row per host over the bands' time axis, each
// cell coloured by the share of one processor that the host's busiest
// thread took in its busiest pass of that column.  The hosts whose
// threads were busiest come first; past CFLEETROWS hosts one more row
// sums up the rest, each cell showing the busiest of them.
#ifndef BUSYSCAN_GRAPH_FLEETROWS_H
#define BUSYSCAN_GRAPH_FLEETROWS_H

#include <cstdio>

#include "graph/bands.h"
#include "graph/graph.h"

#define CFLEETROWS 40
#define CYFLEETROW 12

// The height the rows take, their key included; 0 for a log of one host.
ULONG FleetRowsHeight(const GRAPH* pGraph);

// Writes them from y on.
void WriteFleetRows(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG y);

// The host's name as a band or a legend row begins with it: "HOST: ".
void WriteHostOfThread(FILE* hFile, const GRAPH* pGraph, const GRAPHTHREAD* pThread, ULONG cCharsMax);

#endif
