// Logs of many hosts, as a central journal gives them: each host's thread
// is its own band with its own total, -H keeps the hosts asked for, hosts
// in other time zones line up by the journal's absolute times, and the
// picture opens with one row per host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graph/fleetrows.h"
#include "graphlog.h"
#include "graphrun.h"

namespace {

struct HOSTLOG {
    std::string strHost;
    int64_t llZoneOffset;   // its local time ahead of UTC, in seconds
    unsigned uMsec;         // its thread's time each pass
};

std::string LineOf(int64_t llStamp, unsigned uMsec)
{
    std::string str = ReportLine(llStamp, "fidhelper", 9886, 9887, uMsec);
    str.pop_back();
    return str;
}

std::string JsonEscaped(const std::string& str)
{
    std::string strOut;
    for (char ch : str) {
        if (ch == '"' || ch == '\\')
            strOut += '\\';
        strOut += ch;
    }
    return strOut;
}

// cSeconds passes of every host, a second apart, in the form asked for.
std::string FleetLog(const std::vector<HOSTLOG>& vecHosts, int cSeconds, const std::string& strForm)
{
    std::string str;
    for (int i = 0; i < cSeconds; i++) {
        int64_t llUtc = BaseStamp() + i;
        for (const HOSTLOG& h : vecHosts) {
            std::string strLine = LineOf(llUtc + h.llZoneOffset, h.uMsec);
            if (strForm == "json") {
                str += "{\"__REALTIME_TIMESTAMP\":\"" + std::to_string(llUtc * 1000000 + 250000) +
                       "\",\"_HOSTNAME\":\"" + JsonEscaped(h.strHost) + "\",\"MESSAGE\":\"" + strLine + "\"}\n";
            } else {
                str += "Dec 22 21:00:00 " + h.strHost + " busyscan[812]: " + strLine + "\n";
            }
        }
    }
    return str;
}

class FleetTest : public GraphRunTest {
protected:
    // The picture of the log drawn with the arguments; standard error in
    // m_strErr.
    std::string Draw(const std::string& strLog, const std::string& strArgs)
    {
        WriteFile(Path("fleet.log"), strLog);
        EXPECT_EQ(Run(strArgs + " fleet.log"), 0);
        EXPECT_TRUE(WellFormed("out.svg"));
        m_strErr = ReadFile(Path("err.txt"));
        return ReadFile(Path("out.svg"));
    }

    std::string m_strErr;
};

size_t Count(const std::string& str, const std::string& strWhat)
{
    size_t c = 0;
    for (size_t i = str.find(strWhat); i != std::string::npos; i = str.find(strWhat, i + 1))
        c++;
    return c;
}

const std::vector<HOSTLOG> vecThree = {{"web01", 0, 1000}, {"web02", 0, 800}, {"db01", 0, 400}};

TEST_F(FleetTest, EachHostsThreadIsItsOwnBandWithItsOwnTotal)
{
    if (!HaveTool("xmllint"))
        GTEST_SKIP() << "needs xmllint (libxml2-utils)";
    for (const char* pszForm : {"short", "json"}) {
        SCOPED_TRACE(pszForm);
        std::string strSvg = Draw(FleetLog(vecThree, 60, pszForm), "");
        EXPECT_EQ(m_strErr, "");
        EXPECT_NE(strSvg.find("<title>web01: fidhelper PID 9886 TID 9887: total 1 min 00 s, peak 100.0 %</title>"),
                  std::string::npos);
        EXPECT_NE(strSvg.find("<title>web02: fidhelper PID 9886 TID 9887: total 48.0 s, peak 80.0 %</title>"),
                  std::string::npos);
        EXPECT_NE(strSvg.find("<title>db01: fidhelper PID 9886 TID 9887: total 24.0 s, peak 40.0 %</title>"),
                  std::string::npos);
        EXPECT_NE(strSvg.find("3 hosts, the busiest first"), std::string::npos);
        EXPECT_LT(strSvg.find("<title>web01, "), strSvg.find("<title>web02, "));
        EXPECT_LT(strSvg.find("<title>web02, "), strSvg.find("<title>db01, "));
        EXPECT_NE(strSvg.find("<title>db01, 2026-12-22 21:00:00 to 2026-12-22 21:01:00: fidhelper PID 9886 TID "
                              "9887, 40.0 % in its busiest pass</title>"),
                  std::string::npos);
    }
}

TEST_F(FleetTest, DrawsOnlyTheHostsAskedForAndNamesThoseWithoutLines)
{
    if (!HaveTool("xmllint"))
        GTEST_SKIP() << "needs xmllint (libxml2-utils)";
    std::string strSvg = Draw(FleetLog(vecThree, 30, "json"), "-H web02");
    EXPECT_EQ(m_strErr, "");
    EXPECT_NE(strSvg.find("<title>fidhelper PID 9886 TID 9887: total 24.0 s, peak 80.0 %</title>"),
              std::string::npos) << "one host: the picture of one host";
    EXPECT_EQ(strSvg.find("hosts, the busiest first"), std::string::npos);
    strSvg = Draw(FleetLog(vecThree, 30, "short"), "-H web01 -H db01 -H web03 -H 'db 02'");
    EXPECT_EQ(m_strErr, "busyscan-graph: no lines of host web03\nbusyscan-graph: no lines of host db 02\n");
    EXPECT_EQ(Count(strSvg, ": fidhelper PID 9886 TID 9887: total"), 2u);
    strSvg = Draw(FleetLog(vecThree, 30, "short"), "-H nowhere");
    EXPECT_NE(m_strErr.find("busyscan-graph: no lines of host nowhere\n"), std::string::npos);
    EXPECT_NE(strSvg.find("No busyscan report lines were read."), std::string::npos);
}

// db01 writes its stamps an hour ahead and web02 five and a half hours
// behind; the journal's times put all three passes together.
TEST_F(FleetTest, HostsInOtherZonesLineUpByTheJournalsTimes)
{
    if (!HaveTool("xmllint"))
        GTEST_SKIP() << "needs xmllint (libxml2-utils)";
    std::vector<HOSTLOG> vecZones = {{"web01", 0, 1000}, {"web02", -19800, 800}, {"db01", 3600, 400}};
    std::string strSvg = Draw(FleetLog(vecZones, 60, "json"), "");
    EXPECT_NE(strSvg.find("busiest threads from 2026-12-22 21:00:00 to 2026-12-22 21:00:59"), std::string::npos);
    EXPECT_NE(strSvg.find("times in the reader's local time, UTC+00:00"), std::string::npos);
    EXPECT_NE(strSvg.find("<title>db01: fidhelper PID 9886 TID 9887: total 24.0 s, peak 40.0 %</title>"),
              std::string::npos);
    EXPECT_NE(strSvg.find("<title>web02, 2026-12-22 21:00:00 to 2026-12-22 21:01:00: "), std::string::npos);
    // Without the journal's times each host keeps its own stamps.
    strSvg = Draw(FleetLog(vecZones, 60, "short"), "");
    EXPECT_NE(strSvg.find("busiest threads from 2026-12-22 15:30:00 to 2026-12-22 22:00:59"), std::string::npos);
}

// Past the rows shown, one row sums up the other hosts, each cell the
// busiest of them; hosts with markup in their names stay text.
TEST_F(FleetTest, ManyHostsGiveOneRowEachUpToTheLimitAndOneForTheRest)
{
    if (!HaveTool("xmllint") || !HaveTool("rsvg-convert"))
        GTEST_SKIP() << "needs xmllint (libxml2-utils) and rsvg-convert (librsvg2-bin)";
    std::vector<HOSTLOG> vecMany;
    for (unsigned i = 0; i < CFLEETROWS + 20; i++)
        vecMany.push_back({"node" + std::to_string(i) + (i == 58 ? "<&>\"" : ""), 0, 10 + i * 10});
    std::string strSvg = Draw(FleetLog(vecMany, 20, "json"), "");
    EXPECT_EQ(m_strErr, "");
    EXPECT_NE(strSvg.find(std::to_string(CFLEETROWS + 20) + " hosts, the busiest first"), std::string::npos);
    EXPECT_NE(strSvg.find(">20 more</text>"), std::string::npos);
    EXPECT_NE(strSvg.find("<title>node19, 2026-12-22 21:00:00 to 2026-12-22 21:00:20: fidhelper"),
              std::string::npos) << "the busiest of the rest";
    EXPECT_LT(strSvg.find("<title>node59, "), strSvg.find("<title>node57, ")) << "the busiest first";
    EXPECT_NE(strSvg.find("node58&lt;&amp;&gt;&quot;"), std::string::npos);
    EXPECT_EQ(system(("rsvg-convert -o '" + Path("out.png") + "' '" + Path("out.svg") + "'").c_str()), 0);
}

}  // namespace
