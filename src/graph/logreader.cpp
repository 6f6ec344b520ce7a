#include "graph/logreader.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

// Progress shows once this much has been read, at most once a second.
#define CBPROGRESSFROM (64ull * 1024 * 1024)

bool InitLogReader(LOGREADER* pReader, bool fProgress)
{
    pReader->pchBuffer = static_cast<char*>(malloc(CCHLINEMAX + CBBLOCK));
    pReader->cbRead = 0;
    pReader->fProgress = fProgress;
    pReader->cbShown = 0;
    pReader->llTimeShown = 0;
    pReader->fShown = false;
    return pReader->pchBuffer != nullptr;
}

void FreeLogReader(LOGREADER* pReader)
{
    free(pReader->pchBuffer);
    pReader->pchBuffer = nullptr;
}

static void WriteProgress(LOGREADER* pReader, const GRAPH* pGraph)
{
    fprintf(stderr, "\rbusyscan-graph: %llu MB read, %llu lines", (unsigned long long)(pReader->cbRead >> 20),
            (unsigned long long)(pGraph->cLines + pGraph->cSkipped));
    fflush(stderr);
    pReader->fShown = true;
}

static void ShowProgress(LOGREADER* pReader, const GRAPH* pGraph)
{
    if (!pReader->fProgress || pReader->cbRead < CBPROGRESSFROM)
        return;
    int64_t llNow = (int64_t)time(nullptr);
    if (pReader->fShown && llNow == pReader->llTimeShown)
        return;
    WriteProgress(pReader, pGraph);
    pReader->llTimeShown = llNow;
}

// The line ends with the final counts.
void EndProgress(LOGREADER* pReader, const GRAPH* pGraph)
{
    if (!pReader->fShown)
        return;
    WriteProgress(pReader, pGraph);
    fputc('\n', stderr);
    pReader->fShown = false;
}

// Counts the whole lines of the buffer; returns where the last one ended.
static ULONG CountLines(GRAPH* pGraph, const char* pch, ULONG cb, bool* pfDropFirst)
{
    ULONG iLine = 0;
    for (;;) {
        const char* pchEnd = static_cast<const char*>(memchr(pch + iLine, '\n', cb - iLine));
        if (pchEnd == nullptr)
            return iLine;
        ULONG iEnd = (ULONG)(pchEnd - pch);
        if (*pfDropFirst) {
            pGraph->cSkipped++;
            *pfDropFirst = false;
        } else {
            CountLine(pGraph, pch + iLine, iEnd - iLine);
        }
        iLine = iEnd + 1;
    }
}

// The start of a line that has not ended in one block is moved to the
// front of the buffer, for the next block to complete; a line longer than
// CCHLINEMAX is dropped, and its end skipped when it comes.
bool ReadLog(LOGREADER* pReader, FILE* hFile, GRAPH* pGraph)
{
    char* pchBuf = pReader->pchBuffer;
    ULONG cbHeld = 0;
    bool fDropFirst = false;
    for (;;) {
        size_t cbGot = fread(pchBuf + cbHeld, 1, CBBLOCK, hFile);
        if (cbGot == 0)
            break;
        pReader->cbRead += cbGot;
        ULONG cb = cbHeld + (ULONG)cbGot;
        ULONG iRest = CountLines(pGraph, pchBuf, cb, &fDropFirst);
        cbHeld = cb - iRest;
        if (cbHeld > CCHLINEMAX) {
            if (!fDropFirst)
                fDropFirst = true;
            cbHeld = 0;
        }
        memmove(pchBuf, pchBuf + iRest, cbHeld);
        ShowProgress(pReader, pGraph);
    }
    if (cbHeld > 0 || fDropFirst)
        pGraph->cSkipped++;
    return !ferror(hFile);
}
