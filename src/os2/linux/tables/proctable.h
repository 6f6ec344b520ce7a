// What the snapshot keeps of each live process and thread from one pass
// to the next: their open files, and the module each process was named.
// Entries are found by id; a pass stamps every entry it sees, and the end
// of a complete pass forgets the others.
#ifndef BUSYSCAN_OS2_LINUX_PROCTABLE_H
#define BUSYSCAN_OS2_LINUX_PROCTABLE_H

#include "os2/linux/records/statparse.h"
#include "os2/linux/records/cpupair.h"
#include "os2/os2types.h"

struct HOSTTHREAD {
    TID tid;
    int fdStat;             // its stat file, or -1 when not kept
    ULONG ulPassSeen;
    // From the task iterator: the thread's start, which tells a new thread
    // with an old id, and the times that its last record gave.
    unsigned long long ullStartNsec;
    CPUPAIR cpu;
};

struct HOSTPROCESS {
    PID pid;
    int fdTask;             // its task directory, or -1 when not kept
    ULONG ulPassSeen;
    ULONG iKnown;           // its threads in the last complete pass: from
    ULONG cKnown;           //   KnownThread(iKnown), leader first
    ULONG iNew;             // its threads in the pass under way
    ULONG cNew;
    USHORT usHmte;          // 0 until named
    unsigned long long ullStartTime;    // of the leader, when named
    CHAR szComm[CCHCOMM];               // of the leader, when named
    ULONG ulProgram;                    // of the leader, when named
    unsigned long long ullNamedRuntime; // of the leader, when named from the task iterator
    // The pass under way, from the task iterator.
    ULONG cIterThreads;     // its records
    bool fIterLeader;       // whether one of them is the leader's
    ULONG offIterThreads;   // where its thread records go; 0 until placed
    ULONG cIterPlaced;      // its thread records placed
};

// The current pass, from 1.
extern ULONG ulHostPass;

// A new pass: the file budget as it is now, kept files closed down to it.
void BeginHostPass();

// Forgets the processes and threads that the pass did not see.
void EndHostPass();

// The threads of the last complete pass, process by process.
TID KnownThread(ULONG i);

// Notes that the pass has written a record of thread tid of pproc; the
// first one noted is the leader.  False when the list cannot grow.
void BeginNewThreads(HOSTPROCESS* pproc);
bool NoteNewThread(HOSTPROCESS* pproc, TID tid);

// Closes the kept stat file of some thread, to free a file for another
// use; false when no thread keeps one.  Task directories are left alone:
// one may be being listed.
bool GiveUpKeptFile();

// The entry of an id, added unseen if new; null when the table cannot grow.
// Adding a thread moves no process entry.
HOSTPROCESS* FindProcess(PID pid);

// Forgets every process and thread, closing their files and giving their
// memory back.
void ForgetAllHostEntries();
HOSTTHREAD* FindThread(TID tid);

#endif
