// Scripted snapshots: built from a description, written into the caller's
// buffer in the chained form of the host provider.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "scripted/script.h"
#include "scripted/scripted.h"

namespace {

// Builds snapshots of processes, threads and modules, queues them, and has DosQuerySysState write
// them as linked records into the caller's buffer. ScriptQueueSnapshot splits a description into
// items, and ParseItem passes them to the same functions that a test may call directly between
// ScriptBeginSnapshot and ScriptEndSnapshot. Each of these takes mtxSnap for itself, while the
// snapshot being built is shared, so one thread at a time should build. SnapshotSize must agree
// with the writing functions, because its result is all that keeps them inside the buffer.
struct Thread {
    ULONG ulRecType, tid, systime, usertime, ulStartTime;
    UCHAR state;
};

struct Process {
    ULONG ulRecType;
    PID pid;
    USHORT hMte;
    ULONG ulProgram;
    std::vector<Thread> vecThreads;
};

struct Module {
    USHORT hmte;
    std::string strName;
};

struct Snapshot {
    std::vector<Process> vecProcs;
    std::vector<Module> vecModules;
    // Tells a count set to 0 from a count not set at all.
    bool fThreadCount = false;
    ULONG cThrds = 0;
    ULONG ulEndType = 0;
};

std::mutex mtxSnap;
std::deque<Snapshot> dqSnapshots;
bool fServedFront = false;      // the front of the queue has been served
Snapshot snapBuilding;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t Align8(size_t cb)
{
    return (cb + 7) & ~size_t(7);
}

// Counts each thread record, whatever its record type.
ULONG ThreadRecords(const Snapshot& snap)
{
    ULONG c = 0;
    for (const Process& p : snap.vecProcs)
        c += (ULONG)p.vecThreads.size();
    return c;
}

size_t SnapshotSize(const Snapshot& snap)
{
    size_t cb = Align8(sizeof(QSPTRREC)) + Align8(sizeof(QSGREC));
    // The extra record is the one that ends the process chain.
    cb += (snap.vecProcs.size() + 1) * sizeof(QSPREC);
    cb += ThreadRecords(snap) * sizeof(QSTREC);
    // The terminator counts too: a name of 8 characters needs 9 bytes and takes 16.
    for (const Module& m : snap.vecModules)
        cb += sizeof(QSLREC) + Align8(m.strName.size() + 1);
    return cb;
}

// Returns the first byte behind the ending record, where the module records begin.
char* WriteProcesses(const Snapshot& snap, char* pch)
{
    for (const Process& p : snap.vecProcs) {
        QSPREC* pProc = reinterpret_cast<QSPREC*>(pch);
        // The threads lie directly behind their process, so the next process record starts where
        // the last thread ends.
        QSTREC* pThrd = reinterpret_cast<QSTREC*>(pProc + 1);
        *pProc = QSPREC{p.ulRecType, pThrd, p.pid, p.hMte, (ULONG)p.vecThreads.size(), p.ulProgram};
        for (const Thread& t : p.vecThreads)
            *pThrd++ = QSTREC{t.ulRecType, t.tid, t.systime, t.usertime, t.ulStartTime, t.state};
        pch = reinterpret_cast<char*>(pThrd);
    }
    // The ending record has no threads, and its thread pointer leads just past itself, in the same
    // way as for a process without threads.
    QSPREC* pEnd = reinterpret_cast<QSPREC*>(pch);
    *pEnd = QSPREC{snap.ulEndType, reinterpret_cast<QSTREC*>(pEnd + 1), 0, 0, 0, 0};
    return reinterpret_cast<char*>(pEnd + 1);
}

QSLREC* WriteModules(const Snapshot& snap, char* pch)
{
    QSLREC* pFirst = nullptr;
    // Points at the link to fill next: first pFirst, then the pNextRec of the record just written.
    // The last record thus keeps its null link, and without modules the result is null.
    QSLREC** ppLink = &pFirst;
    for (const Module& m : snap.vecModules) {
        QSLREC* pLib = reinterpret_cast<QSLREC*>(pch);
        char* pszName = reinterpret_cast<char*>(pLib + 1);
        memcpy(pszName, m.strName.c_str(), m.strName.size() + 1);
        *pLib = QSLREC{nullptr, m.hmte, pszName};
        *ppLink = pLib;
        ppLink = &pLib->pNextRec;
        pch = pszName + Align8(m.strName.size() + 1);
    }
    return pFirst;
}

// The order is pointer record, global record, processes, modules. The links are absolute
// addresses, so the records hold together only in this buffer, which must be aligned for them.
void WriteSnapshot(const Snapshot& snap, char* pchBuf)
{
    QSPTRREC* pPtr = reinterpret_cast<QSPTRREC*>(pchBuf);
    QSGREC* pGlobal = reinterpret_cast<QSGREC*>(pchBuf + Align8(sizeof(QSPTRREC)));
    char* pch = reinterpret_cast<char*>(pGlobal) + Align8(sizeof(QSGREC));
    // A count that was set explicitly may differ from the records that follow.
    pGlobal->cThrds = snap.fThreadCount ? snap.cThrds : ThreadRecords(snap);
    pPtr->pGlobalRec = pGlobal;
    pPtr->pProcRec = reinterpret_cast<QSPREC*>(pch);
    pch = WriteProcesses(snap, pch);
    pPtr->pLibRec = WriteModules(snap, pch);
}

ULONG Number(const std::string& str)
{
    size_t i = str.find('=');
    // Reads what follows a '=', or else the whole word, so "type=0x10" and "16" both give 16. A
    // word without digits gives 0.
    return (ULONG)strtoull(str.c_str() + (i == std::string::npos ? 0 : i + 1), nullptr, 0);
}

// One item of a description: a letter and its numbers; a module's name is
// the rest of the item.
void ParseItem(const std::string& strItem)
{
    std::istringstream in(strItem);
    std::string strKind;
    // An empty item, as between a ';' and a line end, is ignored.
    if (!(in >> strKind))
        return;
    std::vector<std::string> vecWords;
    for (std::string w; in >> w;)
        vecWords.push_back(w);
    auto Opt = [&](const char* pszKey, ULONG ulDefault) {
        for (const std::string& w : vecWords) {
            // Matches at the start of the word only; the first matching word wins.
            if (w.rfind(pszKey, 0) == 0)
                return Number(w);
        }
        return ulDefault;
    };
    // A missing word reads as 0. Options are words as well, so they have to come after all the
    // plain numbers: in "P 5 type=1" the option would also be read as the hmte.
    auto At = [&](size_t i) { return i < vecWords.size() ? Number(vecWords[i]) : 0; };
    if (strKind == "P") {
        ScriptAddProcess(At(0), (USHORT)At(1), Opt("type=", QS_PROCESS), Opt("prog=", 0));
    } else if (strKind == "T") {
        ScriptAddThread(At(0), At(1), At(2), (UCHAR)At(3), Opt("type=", QS_THREAD), Opt("start=", 0));
    } else if (strKind == "M") {
        // The name is cut from the item itself and not put together from words, so blanks inside
        // it survive: "M 5 A  B" keeps both. An M item without a number makes at() throw, and one
        // without anything behind the number makes substr throw.
        size_t i = strItem.find(vecWords.at(0)) + vecWords.at(0).size();
        size_t iName = strItem.find_first_not_of(" \t", i);
        size_t iEnd = strItem.find_last_not_of(" \t\r");
        ScriptAddModule((USHORT)At(0), strItem.substr(iName, iEnd + 1 - iName).c_str());
    } else if (strKind == "C") {
        ScriptSetThreadCount(At(0));
    } else if (strKind == "E") {
        ScriptSetEndType(At(0));
    } else {
        // An unknown letter ends the test program, so a mistyped description cannot pass as a
        // smaller snapshot.
        abort();
    }
}

}  // namespace

void ScriptResetSnapshots()
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    dqSnapshots.clear();
    fServedFront = false;
    // A snapshot begun but not ended is dropped too.
    snapBuilding = Snapshot();
}

void ScriptBeginSnapshot()
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    snapBuilding = Snapshot();
}

void ScriptAddProcess(PID pid, USHORT hMte, ULONG ulRecType, ULONG ulProgram)
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    snapBuilding.vecProcs.push_back(Process{ulRecType, pid, hMte, ulProgram, {}});
}

void ScriptAddThread(TID tid, ULONG systime, ULONG usertime, UCHAR state, ULONG ulRecType,
                     ULONG ulStartTime)
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    // A thread belongs to the process added last, so there must be one.
    if (snapBuilding.vecProcs.empty())
        abort();
    snapBuilding.vecProcs.back().vecThreads.push_back(
        Thread{ulRecType, tid, systime, usertime, ulStartTime, state});
}

void ScriptAddModule(USHORT hmte, const char* pszName)
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    snapBuilding.vecModules.push_back(Module{hmte, pszName});
}

void ScriptSetThreadCount(ULONG cThrds)
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    snapBuilding.fThreadCount = true;
    snapBuilding.cThrds = cThrds;
}

void ScriptSetEndType(ULONG ulRecType)
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    snapBuilding.ulEndType = ulRecType;
}

void ScriptEndSnapshot()
{
    std::lock_guard<std::mutex> lock(mtxSnap);
    dqSnapshots.push_back(std::move(snapBuilding));
    // The move leaves the thread count, its flag and the end type in place; without a fresh
    // snapshot they would leak into the next one.
    snapBuilding = Snapshot();
}

void ScriptQueueSnapshot(const char* pszDescription)
{
    // mtxSnap must not be held here or in the loop, since the functions that ParseItem calls take
    // it themselves.
    ScriptBeginSnapshot();
    std::string strItem;
    for (const char* pch = pszDescription;; pch++) {
        // The terminator ends an item as well, so the last one needs no separator.
        if (*pch == '\n' || *pch == ';' || *pch == '\0') {
            ParseItem(strItem);
            strItem.clear();
            if (*pch == '\0')
                break;
        } else {
            strItem += *pch;
        }
    }
    ScriptEndSnapshot();
}

APIRET DosQuerySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid, PVOID pDataBuf,
                        ULONG cbBuf)
{
    APIRET rc = ScriptEnter("DosQuerySysState",
                            "(" + std::to_string(EntityList) + "," + std::to_string(EntityLevel) +
                                "," + std::to_string(pid) + "," + std::to_string(tid) + "," +
                                ScriptPointer(pDataBuf) + "," + std::to_string(cbBuf) + ")");
    if (rc != NO_ERROR)
        return rc;
    // Processes and modules must be asked for together; the level, pid and tid are recorded but
    // have no effect.
    if (EntityList != (QS_PROCESS | QS_MTE))
        return ERROR_INVALID_PARAMETER;
    if (pDataBuf == nullptr)
        return ERROR_INVALID_ADDRESS;
    std::lock_guard<std::mutex> lock(mtxSnap);
    // The last snapshot is kept for repeats, until another one is queued.
    if (fServedFront && dqSnapshots.size() > 1)
        dqSnapshots.pop_front();
    // With nothing queued the answer is still well formed: no threads, an ending record alone in
    // the process chain, and no modules.
    static const Snapshot snapEmpty;
    // Refers into the queue, so mtxSnap has to stay held until the records are written.
    const Snapshot& snap = dqSnapshots.empty() ? snapEmpty : dqSnapshots.front();
    if (SnapshotSize(snap) > cbBuf)
        return ERROR_BUFFER_OVERFLOW;
    WriteSnapshot(snap, static_cast<char*>(pDataBuf));
    // Stays false while the queue is empty; otherwise the first of two snapshots queued later
    // would be dropped unseen. With A served and B then queued, the next call drops A and serves
    // B.
    fServedFront = !dqSnapshots.empty();
    return NO_ERROR;
}
