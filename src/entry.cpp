/*
 * Begins output before parsing, which may itself print and exit, then acts on the parsed Opt.
 */
#include "entry.h"

#include "args.h"
#include "msg/output.h"
#include "options.h"
#include "usage.h"
#include "watch/watch.h"

void RunAction()
{
    if (Opt.eAction == eActionWatch)
        WatchThreads();
    else
        UsageError("Action %u unexpected.", (unsigned)Opt.eAction);
    // Reached only after WatchThreads returns; UsageError ends the process.
    EndProgram(EXIT_WATCHED);
}

void ProgramEntry(int argc, char* argv[])
{
    BeginOutput();
    ParseArgs(argc, argv);
    RunAction();
}
