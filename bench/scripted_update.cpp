// The cost of UpdateThreadInfos on scripted snapshots, per thread: on a
// fresh table, and on a table that has seen a day of churn (a million
// threads that came and went) before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <set>
#include <vector>

#include "scripted/scripted.h"
#include "watch/sysstate.h"
#include "watch/threadtable.h"

namespace {

#define CTHREADSPERPROCESS 10
#define PIDMAX 4194304
#define CCHURNED 1000000

// Room for snapshots of up to 100,000 threads.
void RaiseLimits()
{
    ScriptReset();
    ScriptSetLimits(16 << 20, (16 << 20) - 4096, 200000);
}

struct Process {
    PID pid;
    std::vector<TID> vecTids;
    ULONG ulStartTime;
};

// Processes of ten threads, with ids handed out as the host hands them out:
// one counter for processes and threads alike, wrapping at its maximum and
// passing over the ids in use.
class Population {
public:
    explicit Population(ULONG cThreads)
    {
        while (m_vecProcs.size() * CTHREADSPERPROCESS < cThreads)
            m_vecProcs.push_back(NewProcess());
    }

    // Ends one process in ten and starts as many; returns the threads that
    // ended.
    ULONG Churn()
    {
        ULONG cEnded = 0;
        for (size_t i = m_iNextToEnd; i < m_vecProcs.size(); i += 10) {
            for (TID tid : m_vecProcs[i].vecTids)
                m_setInUse.erase(tid);
            cEnded += (ULONG)m_vecProcs[i].vecTids.size();
            m_vecProcs[i] = NewProcess();
        }
        m_iNextToEnd = (m_iNextToEnd + 1) % 10;
        return cEnded;
    }

    // In the order of the ids, as /proc lists them.
    void Queue(ULONG ulTicks) const
    {
        std::vector<const Process*> vecSorted;
        for (const Process& p : m_vecProcs)
            vecSorted.push_back(&p);
        std::sort(vecSorted.begin(), vecSorted.end(),
                  [](const Process* p1, const Process* p2) { return p1->pid < p2->pid; });
        ScriptBeginSnapshot();
        for (const Process* pProc : vecSorted) {
            const Process& p = *pProc;
            ScriptAddProcess(p.pid, (USHORT)(p.pid & 0xFF));
            for (TID tid : p.vecTids)
                ScriptAddThread(tid, ulTicks, ulTicks, 2, QS_THREAD, p.ulStartTime);
        }
        ScriptEndSnapshot();
    }

private:
    TID NextId()
    {
        do
            m_ulNextId = m_ulNextId % PIDMAX + 1;
        while (m_setInUse.count(m_ulNextId) != 0);
        m_setInUse.insert(m_ulNextId);
        return m_ulNextId;
    }

    Process NewProcess()
    {
        Process p{NextId(), {}, ++m_ulClock};
        p.vecTids.push_back(p.pid);
        while (p.vecTids.size() < CTHREADSPERPROCESS)
            p.vecTids.push_back(NextId());
        return p;
    }

    std::vector<Process> m_vecProcs;
    std::set<ULONG> m_setInUse;
    ULONG m_ulNextId = 300;
    ULONG m_ulClock = 0;
    size_t m_iNextToEnd = 0;
};

// One pass of the table's steps on the next queued snapshot.
void TablePass(THREADTABLE* pTable, PVOID pSysState, ULONG ulPass)
{
    QuerySysState(QS_PROCESS | QS_MTE, pSysState);
    SizeThreadInfos(pTable, pSysState);
    UpdateThreadInfos(pTable, pSysState, nullptr, ulPass);
    DropAbsentThreads(pTable, pSysState, ulPass);
}

void MeasureUpdate(benchmark::State& state, THREADTABLE* pTable, PVOID pSysState, ULONG ulPass,
                   ULONG cThreads)
{
    for (auto _ : state)
        UpdateThreadInfos(pTable, pSysState, nullptr, ++ulPass);
    state.counters["per_thread"] = benchmark::Counter(
        (double)cThreads * (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["records"] = pTable->cThreadInfos;
    state.counters["allocated"] = pTable->cThreadInfosAlloc;
}

void BM_UpdateThreadInfos(benchmark::State& state)
{
    ULONG cThreads = (ULONG)state.range(0);
    RaiseLimits();
    Population pop(cThreads);
    pop.Queue(100);
    PVOID pSysState = AllocSysStateBuffer();
    THREADTABLE table;
    InitThreadTable(&table);
    TablePass(&table, pSysState, 0);
    MeasureUpdate(state, &table, pSysState, 0, cThreads);
    FreeThreadTable(&table);
    DosFreeMem(pSysState);
    ScriptReset();
}

void BM_UpdateAfterDayOfChurn(benchmark::State& state)
{
    ULONG cThreads = (ULONG)state.range(0);
    RaiseLimits();
    Population pop(cThreads);
    PVOID pSysState = AllocSysStateBuffer();
    THREADTABLE table;
    InitThreadTable(&table);
    ULONG ulPass = 0;
    for (ULONG cEnded = 0; cEnded < CCHURNED; ulPass++) {
        pop.Queue(ulPass);
        TablePass(&table, pSysState, ulPass);
        cEnded += pop.Churn();
    }
    pop.Queue(ulPass);
    TablePass(&table, pSysState, ulPass);
    if (table.cThreadInfos != cThreads)
        state.SkipWithError("the table holds more than the live threads");
    MeasureUpdate(state, &table, pSysState, ulPass, cThreads);
    FreeThreadTable(&table);
    DosFreeMem(pSysState);
    ScriptReset();
}

}  // namespace

BENCHMARK(BM_UpdateThreadInfos)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_UpdateAfterDayOfChurn)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK_MAIN();
