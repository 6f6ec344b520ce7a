/*
 * Prints the help, the version or a usage error to standard output and then ends the process
 * through EndProgram, so control never comes back to the caller. The help and the error share
 * USAGE_LINE, which takes the program's name as its one argument.
 */
#include "usage.h"

#include <cstdarg>
#include <cstdio>

#include "msg/output.h"
#include "options.h"

// The build sets the version from the one place that holds it.
#define VERSION_MAJOR BUSYSCAN_VERSION_MAJOR
#define VERSION_MINOR BUSYSCAN_VERSION_MINOR

// The debug option is named "-D" here, although only "-d" is accepted.
#define USAGE_LINE "%s [-c cutoff] [-D] [-h] [-i sec] [-l limit] [-u] [-V] [-w] [-?]\n"

void ShowUsage()
{
    // USAGE_LINE is joined into the middle of this format, so its name argument comes after the
    // two version numbers.
    printf("\nMonitor thread activity and report busy threads. v%u.%u.\n\n"
           USAGE_LINE
           "\n"
           "  -c cutoff Ignore threads using fewer ticks than cutoff.  Default is 5.\n"
           "  -d        Enable debug mode.\n"
           "  -h -?     Display this message.\n"
           "  -i secs   Set collection interval in seconds.  Default is 1 sec.\n"
           "  -l limit  Limit number of threads reported.  Default is 5.\n"
           "  -u        Count user time.  Default counts all time.\n"
           "  -V        Display version.\n"
           "  -s        Count system time.\n"
           "  -w        Watch for busy threads.  This is the default action.\n"
           "\n",
           VERSION_MAJOR, VERSION_MINOR, szProgName);
    EndProgram(EXIT_USAGE);
}

void ShowVersion()
{
    printf("%s version %u.%u", szProgName, VERSION_MAJOR, VERSION_MINOR);
    EndProgram(EXIT_VERSION);
}

void UsageError(const char* pszFormat, ...)
{
    if (pszFormat != nullptr) {
        va_list va;
        va_start(va, pszFormat);
        putchar('\n');
        vprintf(pszFormat, va);
        putchar('\n');
        // This has to come before EndProgram, which does not return.
        va_end(va);
    }
    // With a null format, this line is all that is printed.
    printf(USAGE_LINE, szProgName);
    EndProgram(EXIT_USAGE);
}
