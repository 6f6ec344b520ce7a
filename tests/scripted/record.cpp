// Recording, counting and failing the calls of the scripted provider.
#include <map>
#include <mutex>
#include <vector>

#include "scripted/script.h"
#include "scripted/scripted.h"

namespace {

// Counts calls by name, picks the code each is to fail with, records it and runs the test's hook,
// all from ScriptEnter. The counts, failures, records and hook share mtxScript, which is released
// before the hook is called.
struct Failure {
    ULONG nthCall;          // the call number that fails; 0 for every call
    APIRET rc;
};

std::mutex mtxScript;
std::vector<std::string> vecCalls;
std::map<std::string, ULONG> mapCounts;
std::map<std::string, std::vector<Failure>> mapFailures;
PFNSCRIPTHOOK pfnHook = nullptr;

// The caller must hold mtxScript.
APIRET InjectedCode(const std::string& strCall, ULONG nCall)
{
    auto it = mapFailures.find(strCall);
    if (it == mapFailures.end())
        return 0;
    // The first match in the order added wins, so a failure for every call hides those added after
    // it.
    for (const Failure& f : it->second) {
        if (f.nthCall == 0 || f.nthCall == nCall)
            return f.rc;
    }
    return 0;
}

}  // namespace

APIRET ScriptEnter(const char* pszCall, const std::string& strArgs)
{
    ULONG nCall;
    APIRET rc;
    PFNSCRIPTHOOK pfn;
    {
        std::lock_guard<std::mutex> lock(mtxScript);
        nCall = ++mapCounts[pszCall];
        // Chosen before the hook runs, so a ScriptFail made inside the hook acts on later calls.
        rc = InjectedCode(pszCall, nCall);
        // A lone "-" keeps the call out of the record; it is still counted and can still fail.
        if (strArgs != "-")
            vecCalls.push_back(std::string(pszCall) + strArgs);
        pfn = pfnHook;
    }
    // Outside the lock: a hook may well make calls of its own.
    if (pfn != nullptr)
        pfn(pszCall, nCall);
    return rc;
}

void ScriptFail(const char* pszCall, APIRET rc, ULONG nth)
{
    std::lock_guard<std::mutex> lock(mtxScript);
    // Stored as an absolute call number: after 3 calls, an nth of 2 means call 5.
    ULONG nthCall = nth == 0 ? 0 : mapCounts[pszCall] + nth;
    mapFailures[pszCall].push_back(Failure{nthCall, rc});
}

void ScriptSetHook(PFNSCRIPTHOOK pfn)
{
    std::lock_guard<std::mutex> lock(mtxScript);
    pfnHook = pfn;
}

std::vector<std::string> ScriptCalls()
{
    std::lock_guard<std::mutex> lock(mtxScript);
    // A copy, so the caller can walk it while other threads go on recording.
    return vecCalls;
}

ULONG ScriptCallCount(const char* pszCall)
{
    std::lock_guard<std::mutex> lock(mtxScript);
    auto it = mapCounts.find(pszCall);
    return it == mapCounts.end() ? 0 : it->second;
}

void ScriptResetCalls()
{
    std::lock_guard<std::mutex> lock(mtxScript);
    vecCalls.clear();
    // Counts and failures must go together, as a failure holds a number measured against the
    // count.
    mapCounts.clear();
    mapFailures.clear();
    pfnHook = nullptr;
}

std::string ScriptPointer(const void* p)
{
    if (p == nullptr)
        return "null";
    return ScriptIsBlock(p) ? "block" : "ptr";
}
