// What the parts of the scripted provider share among themselves.
#ifndef BUSYSCAN_TESTS_SCRIPT_H
#define BUSYSCAN_TESTS_SCRIPT_H

#include <string>

#include "os2/os2types.h"

// Counts, hooks, records and fails one call: the code to return, 0 when
// the call is to go on.
APIRET ScriptEnter(const char* pszCall, const std::string& strArgs);

// How a pointer argument is recorded.
std::string ScriptPointer(const void* p);
bool ScriptIsBlock(const void* p);

void ScriptResetCalls();
void ScriptResetSnapshots();
void ScriptResetHeap();
void ScriptResetNotes();

#endif
