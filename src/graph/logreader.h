// Reads a log in large blocks and hands every line to the graph.  A line
// longer than CCHLINEMAX is no report line and is skipped whole, as is a
// last line that the file cuts short before its line end.
#ifndef BUSYSCAN_GRAPH_LOGREADER_H
#define BUSYSCAN_GRAPH_LOGREADER_H

#include <cstdint>
#include <cstdio>

#include "graph/graph.h"

#define CCHLINEMAX 4096
#define CBBLOCK (1024 * 1024)

struct LOGREADER {
    char* pchBuffer;       // CCHLINEMAX + CBBLOCK bytes
    uint64_t cbRead;       // of all files so far
    bool fProgress;        // progress goes to standard error
    uint64_t cbShown;      // read when progress was last written
    int64_t llTimeShown;   // and at what time, in seconds
    bool fShown;
};

// False if the buffer cannot be allocated.
bool InitLogReader(LOGREADER* pReader, bool fProgress);
void FreeLogReader(LOGREADER* pReader);

// Counts every line of the file into the graph; false after a read error,
// with errno set by the failed read and the lines before it counted.
bool ReadLog(LOGREADER* pReader, FILE* hFile, GRAPH* pGraph);

// Ends the progress line, if one was written, with the final counts.
void EndProgress(LOGREADER* pReader, const GRAPH* pGraph);

#endif
