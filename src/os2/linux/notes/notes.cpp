#include "os2/linux/notes/notes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "os2/hostnotes.h"

// The provider tells a few things once, at set-up; the program takes them
// at its next snapshot.
#define CNOTESMAX 8

static char aszNotes[CNOTESMAX][CCHHOSTNOTE];
static unsigned iFirst;
static unsigned cWaiting;

void HostNote(const char* pszFormat, ...)
{
    if (cWaiting == CNOTESMAX)
        return;
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(aszNotes[(iFirst + cWaiting) % CNOTESMAX], CCHHOSTNOTE, pszFormat, args);
    va_end(args);
    cWaiting++;
}

bool HostTakeNote(PSZ pszNote, ULONG cbNote)
{
    if (cWaiting == 0 || cbNote == 0)
        return false;
    snprintf(pszNote, cbNote, "%s", aszNotes[iFirst]);
    iFirst = (iFirst + 1) % CNOTESMAX;
    cWaiting--;
    return true;
}
