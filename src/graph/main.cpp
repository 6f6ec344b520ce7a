// busyscan-graph: draws a log of busyscan's report lines as one SVG picture.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graph/bands.h"
#include "graph/graph.h"
#include "graph/graphargs.h"
#include "graph/inputpipe.h"
#include "graph/logreader.h"
#include "graph/svgwriter.h"
#include "graph/terminal.h"

static const char szHelp[] =
    "Draws busyscan's report lines, from the files or standard input, as one SVG picture\n"
    "of the busiest threads over time.\n"
    "  -o FILE   write the picture to FILE instead of standard output\n"
    "  -n COUNT  give the COUNT busiest threads a band each (default 8, at most 32)\n"
    "  -H HOST   draw only the lines of HOST, as a central log names it; may be given\n"
    "            more than once\n"
    "  -h        show this help\n";

// Reads one file, or standard input for "-"; false if it could not be read.
static bool ReadOneLog(LOGREADER* pReader, const char* pszName, GRAPH* pGraph)
{
    bool fStdin = strcmp(pszName, "-") == 0;
    FILE* hFile = fStdin ? stdin : fopen(pszName, "rb");
    if (hFile != nullptr)
        WidenInputPipe(fileno(hFile));
    bool fRead = hFile != nullptr && ReadLog(pReader, hFile, pGraph);
    // Saved at once, as fclose and the output below may change errno.
    int iErrno = errno;
    if (hFile != nullptr && !fStdin)
        fclose(hFile);
    if (!fRead) {
        // Ends the progress line first, so that the message starts on a line of its own.
        EndProgress(pReader, pGraph);
        fprintf(stderr, "busyscan-graph: %s: %s\n", fStdin ? "standard input" : pszName, strerror(iErrno));
    }
    return fRead;
}

// "-o -" names standard output, as a lone "-" among the files names
// standard input.
static bool WritePicture(const char* pszOutput, const GRAPH* pGraph, const BANDS* pBands)
{
    if (pszOutput != nullptr && strcmp(pszOutput, "-") == 0)
        pszOutput = nullptr;
    FILE* hFile = pszOutput == nullptr ? stdout : fopen(pszOutput, "w");
    if (hFile != nullptr) {
        WriteSvg(hFile, pGraph, pBands);
        // ferror also finds a write that failed earlier, while the picture was being written, even
        // when this last flush succeeds.
        bool fWritten = fflush(hFile) == 0 && !ferror(hFile);
        // fclose stands first in the condition, so a file is closed even after a failed write, and
        // an error it reports counts too. Standard output is left open.
        if ((hFile == stdout ? 0 : fclose(hFile)) == 0 && fWritten)
            return true;
    }
    fprintf(stderr, "busyscan-graph: %s: %s\n", pszOutput == nullptr ? "standard output" : pszOutput,
            strerror(errno));
    return false;
}

// Run after FinishGraph. All notes go to standard error, as standard output may be carrying the
// picture.
static void ReportCounts(const GRAPH* pGraph)
{
    const FLEET* pFleet = &pGraph->fleet;
    for (ULONG i = 0; i < pFleet->cFilter; i++) {
        if (!pFleet->afFilterMet[i])
            fprintf(stderr, "busyscan-graph: no lines of host %s\n", pFleet->apszFilter[i]);
    }
    if (pFleet->fMoreHosts)
        fprintf(stderr,
                "busyscan-graph: more than %u hosts: the lines of the others are drawn as one host, "
                "\"(more hosts)\"\n",
                (unsigned)CHOSTSMAX);
    if (pGraph->cSkipped != 0)
        fprintf(stderr, "busyscan-graph: %llu line%s skipped: not busyscan report lines\n",
                (unsigned long long)pGraph->cSkipped, pGraph->cSkipped == 1 ? "" : "s");
    if (pGraph->cLines == 0)
        fprintf(stderr, "busyscan-graph: no report lines\n");
    if (pGraph->totals.cReplaced != 0)
        fprintf(stderr,
                "busyscan-graph: more than %u threads: the busiest are kept, and a total marked "
                "\"at least\" misses the time before its thread was last taken in\n",
                (unsigned)pGraph->totals.cThreadsMax);
}

static int DrawLogs(const GRAPHARGS* pArgs, GRAPH* pGraph, BANDS* pBands, LOGREADER* pReader)
{
    static char szStdin[] = "-";
    static char* apszStdin[] = {szStdin};
    // Without file names the list is the single name "-", which ReadOneLog takes as standard
    // input.
    char** ppszFiles = pArgs->cFiles == 0 ? apszStdin : pArgs->ppszFiles;
    int cFiles = pArgs->cFiles == 0 ? 1 : pArgs->cFiles;
    bool fAllRead = true;
    // The read stands left of the &&, so one that fails does not keep the files after it from
    // being read.
    for (int i = 0; i < cFiles; i++)
        fAllRead = ReadOneLog(pReader, ppszFiles[i], pGraph) && fAllRead;
    EndProgress(pReader, pGraph);
    // The graph is finished once, after the last file, before the counts are reported and the
    // bands computed from it.
    FinishGraph(pGraph);
    ReportCounts(pGraph);
    ComputeBands(pGraph, pArgs->cBands, pBands);
    bool fWritten = WritePicture(pArgs->pszOutput, pGraph, pBands);
    // The picture is drawn from whatever could be read, but a file that failed still makes the
    // exit status a failure.
    return fAllRead && fWritten ? EXIT_SUCCESS : EXIT_FAILURE;
}

int main(int argc, char* argv[])
{
    GRAPHARGS args;
    char szError[128];
    if (!ParseGraphArgs(argc, argv, &args, szError, sizeof szError)) {
        fprintf(stderr, "busyscan-graph: %s\n%s", szError, szGraphUsage);
        return EXIT_GRAPH_USAGE;
    }
    if (args.fHelp) {
        printf("%s%s", szGraphUsage, szHelp);
        return EXIT_SUCCESS;
    }
    // Static, so they start zeroed and take no room on the stack.
    static GRAPH graph;
    static BANDS bands;
    static LOGREADER reader;
    // Progress is shown only where standard error is a terminal, which keeps it out of redirected
    // output.
    if (!InitGraph(&graph, CTHREADSMAX) || !InitLogReader(&reader, StandardErrorIsTerminal())) {
        fprintf(stderr, "busyscan-graph: out of memory\n");
        return EXIT_FAILURE;
    }
    // The filters are added once InitGraph has set up the graph and before DrawLogs reads the
    // first line.
    for (ULONG i = 0; i < args.cHosts; i++)
        AddHostFilter(&graph.fleet, args.apszHosts[i]);
    int iExit = DrawLogs(&args, &graph, &bands, &reader);
    FreeLogReader(&reader);
    FreeGraph(&graph);
    return iExit;
}
