// The scripted provider of the platform calls, for the tests.
//
// Snapshots are built from a short description and written into the
// caller's buffer in the same chained form as the host provider's; any call
// can be made to fail with a given code; every call is recorded with its
// arguments.  ScriptReset() brings everything back to the defaults below.
//
// A snapshot description is a list of lines (or ';'-separated items):
//   P pid hmte [type=N] [prog=N]             a process record (type: RecType;
//                                            prog: the program it runs)
//   T tid systime usertime state [type=N] [start=N]
//                                            a thread record of the last P
//   M hmte name                              a module record, in list order
//   C n                                      QSGREC.cThrds (default: the T count)
//   E type                                   RecType of the record ending the
//                                            process chain (default 0)
// Numbers are decimal, or hexadecimal with 0x.
#ifndef BUSYSCAN_TESTS_SCRIPTED_H
#define BUSYSCAN_TESTS_SCRIPTED_H

#include <string>
#include <vector>

#include "os2/doscalls.h"

// Defaults: a tick of 310 (tenths of a millisecond), process id 4242, a
// thread priority of class 2 level 0 (0x0200), the snapshot limits 135,166,
// 131,070 and 4,095, no snapshot queued (an empty system), no failure.
void ScriptReset();

// Queues one snapshot.  Each DosQuerySysState call takes the next queued
// snapshot; the last one is repeated once the queue is used up.
void ScriptQueueSnapshot(const char* pszDescription);

// The same, built record by record (for large snapshots).
void ScriptBeginSnapshot();
void ScriptAddProcess(PID pid, USHORT hMte, ULONG ulRecType = QS_PROCESS, ULONG ulProgram = 0);
void ScriptAddThread(TID tid, ULONG systime, ULONG usertime, UCHAR state,
                     ULONG ulRecType = QS_THREAD, ULONG ulStartTime = 0);
void ScriptAddModule(USHORT hmte, const char* pszName);
void ScriptSetThreadCount(ULONG cThrds);
void ScriptSetEndType(ULONG ulRecType);
void ScriptEndSnapshot();

// Makes a call fail with rc: on its nth call from now (1 = the next), or
// on every call with nth 0.  The call names are the Dos* names, and
// "malloc", "realloc" and "calloc" for the heap.
void ScriptFail(const char* pszCall, APIRET rc, ULONG nth = 0);

void ScriptSetTimerInterval(ULONG ulTenthsMsec);

// The system's count of milliseconds (QSV_MS_COUNT): 0, unknown, by
// default; once set, each DosSleep moves it on by the time it sleeps.
void ScriptSetMsecCount(ULONG ulMsec);
void ScriptSetProcessId(PID pid);
void ScriptSetPriority(ULONG ulPri);
ULONG ScriptPriority();
void ScriptSetLimits(ULONG cbBlock, ULONG cbQuery, ULONG cMaxThreads);

// The answers of DosErrClass and DosGetMessage.  A message not set here is
// not found (ERROR_MR_MID_NOT_FOUND).
void ScriptSetErrClass(APIRET rc, ULONG ulClass, ULONG ulAction, ULONG ulLocus);
void ScriptSetMessage(const char* pszFile, ULONG msgnumber, const char* pchText, ULONG cbText);

// A note that the provider has for -d, taken by HostTakeNote in the order
// added.
void ScriptAddNote(const char* pszNote);

// DosSleep records and returns at once, unless real sleeping is turned on.
void ScriptSetRealSleep(bool fReal);

// Called at the start of every platform call, with its name and its number
// among the calls of that name (1 for the first).
typedef void (*PFNSCRIPTHOOK)(const char* pszCall, ULONG nCall);
void ScriptSetHook(PFNSCRIPTHOOK pfn);

// The calls recorded since ScriptReset, oldest first, each as its name and
// its arguments: "DosSetPriority(2,3,31,0)".  A pointer to a block that
// DosAllocMem handed out reads "block", a null pointer "null", any other
// pointer "ptr".  Heap calls are recorded only while ScriptRecordHeap is on:
// "malloc(40)", "realloc(80)", "free".
std::vector<std::string> ScriptCalls();
ULONG ScriptCallCount(const char* pszCall);
void ScriptRecordHeap(bool fRecord);

// Blocks that the program's own heap calls hold now, and DosAllocMem blocks
// not yet freed.
ULONG ScriptHeapBlocks();
ULONG ScriptMemBlocks();

#endif
