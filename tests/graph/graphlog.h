// Small logs for the tests, written as busyscan writes its lines.
#ifndef BUSYSCAN_TESTS_GRAPH_GRAPHLOG_H
#define BUSYSCAN_TESTS_GRAPH_GRAPHLOG_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "graph/civiltime.h"
#include "graph/localzone.h"

// Stamps are read in the reader's zone: the tests read in UTC, but where
// they set another zone themselves.
inline int64_t EpochOfCivil(const CIVILTIME& ct)
{
    return EpochFromUtc(&ct);
}

// 2026-12-22 21:00:00 UTC, as a stamp.
inline int64_t BaseStamp()
{
    return EpochOfCivil({2026, 12, 22, 21, 0, 0});
}

inline std::string StampText(int64_t llStamp)
{
    CIVILTIME ct;
    LocalFromEpoch(llStamp, &ct);
    char sz[32];
    snprintf(sz, sizeof sz, "%04d-%02u-%02u %02u:%02u:%02u", (int)ct.lYear, (unsigned)ct.ulMonth,
             (unsigned)ct.ulDay, (unsigned)ct.ulHour, (unsigned)ct.ulMinute, (unsigned)ct.ulSecond);
    return sz;
}

inline std::string ReportLine(int64_t llStamp, const std::string& strName, unsigned uPid, unsigned uTid,
                              unsigned uMsec)
{
    char sz[512];
    snprintf(sz, sizeof sz, "%s %-12s PID %5u TID %5u %4u mSec running\n", StampText(llStamp).c_str(),
             strName.c_str(), uPid, uTid, uMsec);
    return sz;
}

#endif
