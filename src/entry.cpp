#include "entry.h"

#include <cstdlib>

#include "args.h"
#include "options.h"
#include "usage.h"
#include "watch/watch.h"

void RunAction()
{
    if (Opt.eAction == eActionWatch)
        WatchThreads();
    else
        UsageError("Action %u unexpected.", (unsigned)Opt.eAction);
    exit(EXIT_WATCHED);
}

void ProgramEntry(int argc, char* argv[])
{
    ParseArgs(argc, argv);
    RunAction();
}
