/*
 * Drains the waiting host notes, passing each on as a message.
 */
#include "msg/message.h"
#include "os2/hostnotes.h"

void WriteHostNotes()
{
    CHAR szNote[1024];
    while (HostTakeNote(szNote, sizeof szNote))
        WriteMessage("%s", szNote);
}
