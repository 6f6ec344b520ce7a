// The scripted provider's notes for -d.
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "os2/hostnotes.h"
#include "scripted/script.h"
#include "scripted/scripted.h"

namespace {

// Keeps the notes a test adds in a queue guarded by mtxNotes, and HostTakeNote hands them out one
// at a time.
std::mutex mtxNotes;
std::deque<std::string> deqNotes;

}  // namespace

void ScriptAddNote(const char* pszNote)
{
    std::lock_guard<std::mutex> lock(mtxNotes);
    deqNotes.push_back(pszNote);
}

void ScriptResetNotes()
{
    std::lock_guard<std::mutex> lock(mtxNotes);
    deqNotes.clear();
}

bool HostTakeNote(PSZ pszNote, ULONG cbNote)
{
    ScriptEnter("HostTakeNote", "(" + std::to_string(cbNote) + ")");
    std::lock_guard<std::mutex> lock(mtxNotes);
    // With no room at all the note stays queued for a later call.
    if (deqNotes.empty() || cbNote == 0)
        return false;
    // A note longer than cbNote - 1 characters is cut, and its rest is dropped with the pop.
    snprintf(pszNote, cbNote, "%s", deqNotes.front().c_str());
    deqNotes.pop_front();
    return true;
}
