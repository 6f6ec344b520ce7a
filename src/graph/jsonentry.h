// One entry of the journal as journalctl -o json writes it: one JSON
// object a line, each field a member.  Of its fields the picture needs the
// host (_HOSTNAME), the message (MESSAGE) and the time the journal took it
// in (__REALTIME_TIMESTAMP, microseconds since the epoch, as a string).
//
// The object is read as JSON, escapes and all.  journalctl writes a field
// that is not valid UTF-8 as an array of its bytes, and a field given
// more than once as an array of its values; of those the first is taken.
#ifndef BUSYSCAN_GRAPH_JSONENTRY_H
#define BUSYSCAN_GRAPH_JSONENTRY_H

#include <cstdint>

#include "os2/os2types.h"

#define CCHHOSTMAX 255
#define CCHMESSAGEMAX 4096

struct JOURNALENTRY {
    char achHost[CCHHOSTMAX];
    ULONG cchHost;
    bool fHost;
    char achMessage[CCHMESSAGEMAX];
    ULONG cchMessage;
    bool fMessage;          // false too for one longer than CCHMESSAGEMAX
    int64_t llRealtimeUsec;
    bool fRealtime;
};

// Reads the object on one line; false for anything that is not one whole
// JSON object.
bool ReadJournalEntry(const char* pch, ULONG cch, JOURNALENTRY* pEntry);

#endif
