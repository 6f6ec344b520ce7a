// The one path by which messages and error reports reach standard output.
#ifndef BUSYSCAN_MSG_MESSAGE_H
#define BUSYSCAN_MSG_MESSAGE_H

#include <atomic>

#include "os2/os2types.h"

// Each call formats into a buffer of this size of its own.
#define CBMESSAGE 4096

// Callers inside the output section of WriteMessage or trying to enter it.
extern std::atomic<LONG> cWriteMessageUsers;

// Writes one line and flushes.  A null or empty format writes an empty line.
void WriteMessage(const char* pszFormat, ...)
    __attribute__((format(printf, 1, 2)));

// Reports a failure that is not a system call's.
void Runtime_Error(const char* pszFormat, ...)
    __attribute__((format(printf, 1, 2)));

// Reports a failed system call by its return code; nothing for rc 0.
void Dos_Error(ULONG rc, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Writes each note that the provider of the platform calls has for -d,
// one line each.
void WriteHostNotes();

#endif
