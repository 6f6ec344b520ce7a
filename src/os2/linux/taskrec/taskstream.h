// The bytes that the kernel's walks of the tasks give, taken apart into
// whole task records: the reads of the task iterator, or the room of one
// run of the open-coded walk.  A read may end inside a record; the rest
// of it comes with the next read.  A whole record in bytes aligned for it
// is handed out where it lies; one that a read cut is put together here.
#ifndef BUSYSCAN_OS2_LINUX_TASKSTREAM_H
#define BUSYSCAN_OS2_LINUX_TASKSTREAM_H

#include <cstddef>

#include "os2/linux/taskrec/taskrec.h"
#include "os2/os2types.h"

struct TASKSTREAM {
    const char* pch;        // bytes of the last read not taken yet
    size_t cb;
    union {
        TASKREC rec;        // the part of a record that a read cut: its
        EXEREC exe;         //   bytes so far, then the whole record
    };
    size_t cbPart;
    const TASKREC* prec;    // the whole record under way
    CHAR szExe[CCHEXENAME]; // the executable's name that came before rec,
    bool fExe;              //   when one did
    bool fExeWaiting;       // a name record taken, its task record not yet
    ULONG ulExePid;         // the process it names
    ULONG cTasks;           // task records handed out
    bool fEnded;            // the end record has come
    bool fBroken;           // a record out of place: the stream is void
};

void BeginTaskStream(TASKSTREAM* ps);

// The bytes of one more read, which the records of the last must have
// used up.
void FeedTaskStream(TASKSTREAM* ps, const char* pch, size_t cb);

// The next task record of the bytes fed, or null when they are used up.
// Valid until the next call; fExe and szExe tell the name of the
// executable that came with it.  A record of an unknown kind, one numbered
// otherwise than by its place, a name record not followed by its task's
// and anything behind the end record break the stream; a broken stream
// hands out nothing more.
const TASKREC* NextTaskRecord(TASKSTREAM* ps);

// After the last read: whether the stream came whole, ended by its end
// record with nothing cut and nothing out of place.
bool TaskStreamWhole(const TASKSTREAM* ps);

#endif
