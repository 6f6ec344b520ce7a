// The block reader: lines that cross the boundary between two blocks are
// read whole, an over-long line is skipped once wherever it ends, and so is
// a last line cut short.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graph/graph.h"
#include "graph/logreader.h"
#include "graphlog.h"

namespace {

struct ReadResult {
    bool fRead;
    uint64_t cLines, cSkipped, ullMsec;
};

ReadResult ReadText(const std::string& str)
{
    auto pGraph = std::make_unique<GRAPH>();
    LOGREADER reader;
    EXPECT_TRUE(InitGraph(pGraph.get(), CTHREADSMAX));
    EXPECT_TRUE(InitLogReader(&reader, false));
    FILE* hFile = tmpfile();
    fwrite(str.data(), 1, str.size(), hFile);
    rewind(hFile);
    ReadResult r;
    r.fRead = ReadLog(&reader, hFile, pGraph.get());
    fclose(hFile);
    r.cLines = pGraph->cLines;
    r.cSkipped = pGraph->cSkipped;
    r.ullMsec = 0;
    for (ULONG i = 0; i < pGraph->cols.cColumns; i++)
        r.ullMsec += pGraph->cols.aColumns[i].ullMsec;
    FreeLogReader(&reader);
    FreeGraph(pGraph.get());
    return r;
}

TEST(LogReader, ReadsLinesAcrossBlocks)
{
    std::string str;
    unsigned cLines = 0;
    while (str.size() < 3 * CBBLOCK + 100) {
        str += ReportLine(BaseStamp() + cLines / 50, "name with blanks " + std::to_string(cLines % 7), 1, cLines % 50,
                          10);
        cLines++;
    }
    ReadResult r = ReadText(str);
    EXPECT_TRUE(r.fRead);
    EXPECT_EQ(r.cLines, cLines);
    EXPECT_EQ(r.cSkipped, 0u);
    EXPECT_EQ(r.ullMsec, 10ull * cLines);
}

// Over-long lines placed so that one ends inside the first block, one
// spans a whole block, and one is the file's last, without a line end;
// the lines around them all count.
TEST(LogReader, SkipsOverLongAndCutLinesOnce)
{
    std::string strLine = ReportLine(BaseStamp(), "spinner", 10, 11, 1000);
    std::string str;
    unsigned cGood = 0;
    auto AddGood = [&](size_t cbUntil) {
        while (str.size() < cbUntil) {
            str += strLine;
            cGood++;
        }
    };
    AddGood(CBBLOCK - 3000);
    str += std::string(CCHLINEMAX + 10, 'x') + "\n";
    AddGood(2 * CBBLOCK);
    str += std::string(CBBLOCK + 5000, 'y') + "\n";
    AddGood(4 * CBBLOCK);
    str += strLine.substr(0, strLine.size() - 1) + std::string(CCHLINEMAX * 2, 'z');
    ReadResult r = ReadText(str);
    EXPECT_TRUE(r.fRead);
    EXPECT_EQ(r.cLines, cGood);
    EXPECT_EQ(r.cSkipped, 3u);
    // A line that is whole but for its line end is still a half line.
    EXPECT_EQ(ReadText(strLine + strLine.substr(0, strLine.size() - 1)).cSkipped, 1u);
    EXPECT_EQ(ReadText(strLine + strLine.substr(0, strLine.size() - 1)).cLines, 1u);
}

}  // namespace
