// The index beside the thread table finds the record that a scan of the
// table from its start would find.  A plain model of the table, matched by
// that scan, runs beside the real one over passes of random churn.
#include <random>
#include <string>
#include <vector>

#include "tabletest.h"

namespace {

struct ModelThread {
    PID pid;
    TID tid;
    ULONG systime, usertime, ulStartTime;
    UCHAR state;
    USHORT hMte;
};

struct ModelRecord {
    ThreadInfo info;
    bool fRetired;
};

// The table as the linear scan keeps it.
class ModelTable {
public:
    void Update(const std::vector<ModelThread>& vecThreads, ULONG ulPass)
    {
        for (const ModelThread& t : vecThreads) {
            ModelRecord* pRec = Find(t.pid, t.tid);
            if (pRec != nullptr && pRec->info.ulStartTime != 0 && t.ulStartTime != 0 &&
                pRec->info.ulStartTime != t.ulStartTime) {
                pRec->fRetired = true;
                pRec = nullptr;
            }
            if (pRec == nullptr) {
                m_vecRecords.push_back(ModelRecord{ThreadInfo{}, false});
                pRec = &m_vecRecords.back();
                pRec->info.ulPid = t.pid;
                pRec->info.ulTid = t.tid;
                pRec->info.ulSysTime = t.systime;
                pRec->info.ulUserTime = t.usertime;
                pRec->info.ulStartTime = t.ulStartTime;
            }
            ThreadInfo& r = pRec->info;
            r.ulPassSeen = ulPass;
            r.usHmte = t.hMte;
            r.bState = t.state;
            r.ulSysTicks = Ticks(t.systime, r.ulSysTime);
            r.ulSysTime = t.systime;
            r.ulUserTicks = Ticks(t.usertime, r.ulUserTime);
            r.ulUserTime = t.usertime;
        }
        std::vector<ModelRecord> vecKept;
        for (const ModelRecord& rec : m_vecRecords) {
            if (!rec.fRetired && rec.info.ulPassSeen == ulPass)
                vecKept.push_back(rec);
        }
        m_vecRecords = vecKept;
    }

    const std::vector<ModelRecord>& Records() const { return m_vecRecords; }

private:
    ModelRecord* Find(PID pid, TID tid)
    {
        for (ModelRecord& rec : m_vecRecords) {
            if (!rec.fRetired && rec.info.ulPid == pid && rec.info.ulTid == tid)
                return &rec;
        }
        return nullptr;
    }

    static ULONG Ticks(ULONG ulNow, ULONG ulBefore)
    {
        ULONG d = ulNow - ulBefore;
        return d >= 0x80000000u ? ulNow : d;
    }

    std::vector<ModelRecord> m_vecRecords;
};

// A population of threads that come and go.  Ids are drawn from a small
// range so that they are handed out again, with or without a gap.
class Churn {
public:
    explicit Churn(unsigned uSeed) : m_rng(uSeed) {}

    std::vector<ModelThread> NextSnapshot(size_t cTarget)
    {
        std::vector<ModelThread> vecNext;
        for (ModelThread t : m_vecLive) {
            if (Draw(10) == 0 || vecNext.size() >= cTarget)
                continue;           // the thread ended
            t.systime += Draw(4) == 0 ? 0 - Draw(50) : Draw(50);
            t.usertime += Draw(50);
            t.state = (UCHAR)Draw(14);
            if (Draw(20) == 0)
                t.hMte = (USHORT)Draw(4);
            vecNext.push_back(t);
        }
        while (vecNext.size() < cTarget) {
            ModelThread t{Draw(60) + 1, Draw(12) + 1, Draw(1000), Draw(1000),
                          Draw(3) == 0 ? 0 : ++m_ulClock, (UCHAR)Draw(14), (USHORT)Draw(4)};
            vecNext.push_back(t);
        }
        m_vecLive = vecNext;
        if (Draw(8) == 0 && !vecNext.empty())
            vecNext.push_back(vecNext[Draw((ULONG)vecNext.size())]);    // the same pair twice
        return vecNext;
    }

private:
    ULONG Draw(ULONG cValues) { return (ULONG)(m_rng() % cValues); }

    std::mt19937 m_rng;
    std::vector<ModelThread> m_vecLive;
    ULONG m_ulClock = 0;
};

void QueueSnapshot(const std::vector<ModelThread>& vecThreads)
{
    ScriptBeginSnapshot();
    for (const ModelThread& t : vecThreads) {
        ScriptAddProcess(t.pid, t.hMte);
        ScriptAddThread(t.tid, t.systime, t.usertime, t.state, QS_THREAD, t.ulStartTime);
    }
    ScriptEndSnapshot();
}

std::string Describe(const ThreadInfo& r)
{
    return std::to_string(r.ulPid) + ":" + std::to_string(r.ulTid) + " " + std::to_string(r.ulSysTicks) +
           "+" + std::to_string(r.ulUserTicks) + " t" + std::to_string(r.ulSysTime) + "/" +
           std::to_string(r.ulUserTime) + " p" + std::to_string(r.ulPassSeen) + " b" +
           std::to_string(r.ulStartTime) + " s" + std::to_string(r.bState) + " m" + std::to_string(r.usHmte);
}

class ThreadIndexTest : public TableTest {};

TEST_F(ThreadIndexTest, FindsWhatTheScanFromTheStartFindsThroughChurn)
{
    // Phases of a few threads and of many, so that the table and its
    // index grow and shrink.
    const size_t acTargets[] = {5, 300, 40, 0, 250, 3, 120};
    Churn churn(20261222);
    ModelTable model;
    std::vector<std::vector<ModelThread>> vecSnapshots;
    for (size_t cTarget : acTargets) {
        for (int i = 0; i < 25; i++)
            vecSnapshots.push_back(churn.NextSnapshot(cTarget));
    }
    for (const auto& vec : vecSnapshots)
        QueueSnapshot(vec);
    for (const auto& vec : vecSnapshots) {
        SCOPED_TRACE(testing::Message() << "pass " << ulPass);
        model.Update(vec, ulPass);
        ASSERT_TRUE(Step());
        ASSERT_EQ(table.cThreadInfos, model.Records().size());
        for (ULONG i = 0; i < table.cThreadInfos; i++)
            ASSERT_EQ(Describe(table.pThreadInfos[i]), Describe(model.Records()[i].info)) << "record " << i;
        ASSERT_GE(table.index.cSlots, 2 * table.cThreadInfosAlloc);
    }
}

}  // namespace
