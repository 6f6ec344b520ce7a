// The built program watching for a minute while a helper creates and ends
// threads and processes as fast as it can, so that /proc entries vanish in
// the middle of every walk and thread ids are handed out again within
// seconds.  No message, no crash, no line for a thread that was not in
// both snapshots of its pass, and resident memory as flat at the end as
// after the first passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launch.h"

namespace {

const long msecWatch = 60000;
// Resident memory is sampled every second.  What the program keeps has
// grown to the machine's size within the first ten seconds; from then on
// it comes and goes with the churn by some hundred KiB from pass to pass.
// So the start is the median of the samples from 10 to 20 s, the end the
// median of the last ten.
const size_t iStartFrom = 10, iStartTo = 20;
const size_t cEndSamples = 10;
// Growth that is no leak: the C library's heap may keep a few more pages
// of its own under load, and what the program keeps follows the threads
// of the machine, which other work on it may add meanwhile (a few hundred
// bytes each, over its tables and their indexes).  Under AddressSanitizer,
// whose heap holds freed blocks back for a while, the figures are only
// shown.
const long kibGrowthAllowed = 512;
const long cbGrowthPerThread = 256;

// The threads the machine runs now: the total of /proc/loadavg's fourth
// field.
long MachineThreads()
{
    std::ifstream in("/proc/loadavg");
    double d1, d5, d15;
    long cRunning = 0, cTotal = 0;
    char ch;
    in >> d1 >> d5 >> d15 >> cRunning >> ch >> cTotal;
    return cTotal;
}

struct ChurnStart {
    pid_t pid = 0;
    pid_t tidSpinner = 0;
    std::set<unsigned> setLongLived;
};

bool ReadChurnStart(Launched* pChurn, ChurnStart* pStart)
{
    std::string strLine;
    if (!pChurn->ReadLine(&strLine, 10000))
        return false;
    std::istringstream in(strLine);
    std::string strWord;
    long pid, tidSpinner;
    in >> strWord >> pid >> strWord >> tidSpinner >> strWord;
    for (unsigned tid; in >> tid;)
        pStart->setLongLived.insert(tid);
    pStart->pid = (pid_t)pid;
    pStart->tidSpinner = (pid_t)tidSpinner;
    return pid > 0 && !pStart->setLongLived.empty();
}

// A thread of the helper's process that lives a moment, or any of its
// child processes, cannot be in two snapshots a second apart.  Children
// run the helper's program, so they go by its name, which is this test's
// own: other tests on the machine may run a churnhelper of their own.
bool IsChurned(const ReportLine& line, const ChurnStart& start, const std::string& strHelperName)
{
    if (line.uPid == (unsigned)start.pid)
        return start.setLongLived.count(line.uTid) == 0;
    return line.strName == strHelperName;
}

long Median(std::vector<long> vec)
{
    std::sort(vec.begin(), vec.end());
    return vec.empty() ? -1 : vec[vec.size() / 2];
}

TEST(ChurnLive, AMinuteOfChurnLeavesNoWrongLineAndNoGrowth)
{
    std::string strHelperName = "churnhelper-" + std::to_string(getpid());
    ProgramCopy copy(HELPER_DIR "/churnhelper", strHelperName);
    Launched churn({copy.Path(), std::to_string(msecWatch / 1000 + 2)});
    ChurnStart start;
    ASSERT_TRUE(ReadChurnStart(&churn, &start));

    // A cutoff of 1 tick reports every thread that ran at all in a pass,
    // so a thread of the churn matched with an older one of the same ids
    // would show.
    Launched busyscan({BUSYSCAN_BIN, "-c", "1", "-l", "1000"});
    std::vector<std::string> vecLines;
    std::vector<long> vecKib, vecThreads;
    for (long msec = 0; msec < msecWatch; msec += 1000) {
        std::vector<std::string> vec = busyscan.ReadFor(1000);
        vecLines.insert(vecLines.end(), vec.begin(), vec.end());
        vecKib.push_back(ResidentKib(busyscan.Pid()));
        vecThreads.push_back(MachineThreads());
    }
    long kibStart = Median(std::vector<long>(vecKib.begin() + iStartFrom, vecKib.begin() + iStartTo));
    long kibEnd = Median(std::vector<long>(vecKib.end() - cEndSamples, vecKib.end()));
    long cThreadsStart = *std::max_element(vecThreads.begin(), vecThreads.begin() + iStartTo);
    long cThreadsEnd = *std::max_element(vecThreads.begin(), vecThreads.end());
    long kibMachineGrowth = std::max(0L, cThreadsEnd - cThreadsStart) * cbGrowthPerThread / 1024;
    int iStatus = busyscan.Stop(60000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
    EXPECT_EQ(busyscan.Errors(1000), "");

    size_t cSpinnerLines = 0;
    for (const std::string& str : vecLines) {
        ReportLine line;
        if (!ParseReportLine(str, &line)) {
            ADD_FAILURE() << "not a report line: " << str;
            continue;
        }
        EXPECT_FALSE(IsChurned(line, start, strHelperName)) << "a line for a thread of the churn: " << str;
        cSpinnerLines += line.uPid == (unsigned)start.pid && line.uTid == (unsigned)start.tidSpinner;
    }
    EXPECT_GE(cSpinnerLines, 1u) << "the helper's spinning thread was never reported";

    std::string strCounts;
    ASSERT_TRUE(churn.ReadLine(&strCounts, 10000));
    unsigned long cThreads = 0, cProcesses = 0;
    double dSeconds = 0;
    sscanf(strCounts.c_str(), "threads %lu processes %lu seconds %lf", &cThreads, &cProcesses, &dSeconds);
    EXPECT_GT(cThreads, 0u);
    EXPECT_GT(cProcesses, 0u);
    printf("churn: %.0f threads/s and %.0f processes/s for %.0f s; busyscan resident %ld KiB at the "
           "start, %ld KiB at the end (%ld to %ld KiB; %ld KiB for the machine's new threads); %zu report "
           "lines, %zu for the spinner\n",
           cThreads / dSeconds, cProcesses / dSeconds, dSeconds, kibStart, kibEnd,
           *std::min_element(vecKib.begin(), vecKib.end()), *std::max_element(vecKib.begin(), vecKib.end()),
           kibMachineGrowth, vecLines.size(), cSpinnerLines);
    RecordProperty("threads_per_second", (int)(cThreads / dSeconds));
    RecordProperty("processes_per_second", (int)(cProcesses / dSeconds));
    RecordProperty("resident_kib_start", (int)kibStart);
    RecordProperty("resident_kib_end", (int)kibEnd);
    ASSERT_GT(kibStart, 0);
#ifndef BUILT_WITH_ASAN
    EXPECT_LE(kibEnd, kibStart + kibGrowthAllowed + kibMachineGrowth)
        << "the machine ran up to " << cThreadsStart << " threads at the start, " << cThreadsEnd << " later";
#endif
}

}  // namespace
