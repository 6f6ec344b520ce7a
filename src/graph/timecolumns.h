// The time columns of the picture: the log's span cut into at most
// CCOLUMNSMAX columns of one width, a power of two seconds.  A stamp beyond
// the columns in use widens every column to twice its width, merging
// neighbours pairwise, until the stamp fits; so a month of lines needs no
// more columns than an hour of them.  Beside the columns, the gaps between
// successive stamps are counted, to find the collection interval.
#ifndef BUSYSCAN_GRAPH_TIMECOLUMNS_H
#define BUSYSCAN_GRAPH_TIMECOLUMNS_H

#include <cstdint>

#include "os2/os2types.h"

#define CCOLUMNSMAX 1024
// Gaps up to a day are counted; a longer interval is not looked for.
#define CGAPSMAX 86400

struct TIMECOLUMN {
    uint64_t ullMsec;      // of every thread in the column
    ULONG cPasses;         // distinct stamps met in it
    int64_t llFirst;       // the earliest and the latest stamp in it
    int64_t llLast;
};

struct TIMECOLUMNS {
    TIMECOLUMN aColumns[CCOLUMNSMAX];
    int64_t llOrigin;      // where the column of number 0 starts: the first stamp
    int64_t llWidth;       // seconds per column
    int64_t iFirst;        // the number of aColumns[0], counted from llOrigin
    ULONG cColumns;        // in use, from aColumns[0]; 0 before the first stamp
    int64_t llLastStamp;   // of the line before, to tell a new pass
    ULONG* pacGaps;        // CGAPSMAX counts, by gap in seconds
};

// False if the counts of gaps cannot be allocated.
bool InitTimeColumns(TIMECOLUMNS* pCols);
void FreeTimeColumns(TIMECOLUMNS* pCols);

// What a stamp needs done before it has a column in use.
enum ColumnChange { eColumnsFit, eColumnsShift, eColumnsMerge };
ColumnChange ChangeForStamp(const TIMECOLUMNS* pCols, int64_t llStamp, ULONG* pcShift);

// Moves every column cShift places right, making room for earlier stamps.
void ShiftColumns(TIMECOLUMNS* pCols, ULONG cShift);
void ShiftSeries(ULONG* paul, ULONG cColumns, ULONG cShift);

// Doubles the width; a series of the old columns is merged in the same way
// by MergeSeries, given the columns as they were before.
void MergeColumns(TIMECOLUMNS* pCols);
void MergeSeries(ULONG* paul, int64_t iFirst, ULONG cColumns);

// The index in aColumns of a stamp that fits; the first stamp sets the
// origin.
ULONG ColumnOfStamp(TIMECOLUMNS* pCols, int64_t llStamp);

// Counts a line's milliseconds into its column, and a new pass when its
// stamp differs from *pllLastStamp, that of the line before of the same
// writer (&pCols->llLastStamp for a log of one), which it then takes.
void CountIntoColumn(TIMECOLUMNS* pCols, ULONG iColumn, int64_t llStamp, ULONG ulMsec, int64_t* pllLastStamp);

// The most common gap between successive distinct stamps, in seconds; the
// shortest of equally common ones; 1 when the log has one stamp only.
ULONG FindInterval(const TIMECOLUMNS* pCols);

// The start of column iColumn, in stamp seconds.
int64_t ColumnStart(const TIMECOLUMNS* pCols, ULONG iColumn);

#endif
