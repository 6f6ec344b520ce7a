// Fuzz target: the host provider's reader of the task iterator's records,
// fed as reads of any sizes, each in a block of exactly its size so that
// any read past its end is caught.
//
// Two kinds of input, chosen by the first byte's low bit:
//   raw         the bytes behind the read sizes are the stream; whatever
//               comes out must be task records numbered by their place,
//               and a stream taken as whole must be exactly those records
//               and the end record;
//   structured  the bytes make up task records as the kernel writes them,
//               some with an executable's name record before them, then
//               one fault or none: the stream cut short, a record cut in
//               half, a record numbered out of place, a record behind the
//               end, no end, a name record with no task record behind it.
//               Without a fault the stream must come whole with exactly
//               the records and names written; with one, never.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "os2/linux/taskrec/taskstream.h"

namespace {

enum Fault { eNone, eCutShort, eCutRecord, eOutOfPlace, eBehindEnd, eNoEnd, eLoneName, cFaults };

void Fail(const char* pszWhat, size_t cb)
{
    fprintf(stderr, "%s: stream of %zu bytes\n", pszWhat, cb);
    abort();
}

struct Taken {
    std::vector<TASKREC> vecRecs;
    std::vector<std::string> vecNames;     // of each record, "" for none
    size_t cNames = 0;
    bool fWhole;
};

// Feeds the stream in reads whose sizes come from fdp.
Taken Feed(FuzzedDataProvider& fdp, const std::string& str)
{
    TASKSTREAM ts;
    BeginTaskStream(&ts);
    Taken taken;
    for (size_t off = 0; off < str.size();) {
        size_t cb = fdp.ConsumeIntegralInRange<size_t>(1, str.size() - off);
        char* pch = static_cast<char*>(malloc(cb));
        memcpy(pch, str.data() + off, cb);
        FeedTaskStream(&ts, pch, cb);
        for (const TASKREC* prec; (prec = NextTaskRecord(&ts)) != nullptr;) {
            if (prec->ulKind != TASKREC_TASK || prec->ulSeq != taken.vecRecs.size())
                Fail("a record handed out that is not the next task record", str.size());
            taken.vecRecs.push_back(*prec);
            taken.vecNames.push_back(ts.fExe ? ts.szExe : "");
            if (ts.fExe && strlen(ts.szExe) >= CCHEXENAME)
                Fail("a name longer than its record", str.size());
            taken.cNames += ts.fExe;
        }
        free(pch);
        off += cb;
    }
    taken.fWhole = TaskStreamWhole(&ts);
    return taken;
}

void CheckRaw(FuzzedDataProvider& fdp)
{
    std::string str = fdp.ConsumeRandomLengthString(8192);
    Taken taken = Feed(fdp, str);
    if (taken.fWhole && str.size() != (taken.vecRecs.size() + 1) * sizeof(TASKREC) + taken.cNames * sizeof(EXEREC))
        Fail("a whole stream of other bytes than its records, their names and its end", str.size());
}

TASKREC MakeRecord(FuzzedDataProvider& fdp, __u32 ulSeq)
{
    TASKREC rec;
    std::vector<uint8_t> vec = fdp.ConsumeBytes<uint8_t>(sizeof rec);
    vec.resize(sizeof rec);
    memcpy(&rec, vec.data(), sizeof rec);
    rec.ulKind = TASKREC_TASK;
    rec.ulSeq = ulSeq;
    return rec;
}

std::string Bytes(const TASKREC& rec)
{
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// A name record for rec, with a name of up to 255 bytes.
std::string NameBytes(FuzzedDataProvider& fdp, const TASKREC& rec, std::string* pstrName)
{
    EXEREC exe = {};
    exe.ulKind = EXEREC_EXE;
    exe.ulSeq = rec.ulSeq;
    exe.pid = rec.pid;
    *pstrName = fdp.ConsumeRandomLengthString(CCHEXENAME - 1);
    pstrName->resize(strnlen(pstrName->c_str(), pstrName->size()));
    memcpy(exe.achName, pstrName->data(), pstrName->size());
    return std::string(reinterpret_cast<const char*>(&exe), sizeof exe);
}

void CheckStructured(FuzzedDataProvider& fdp)
{
    size_t cRecs = fdp.ConsumeIntegralInRange<size_t>(0, 64);
    Fault eFault = static_cast<Fault>(fdp.ConsumeIntegralInRange<int>(0, cFaults - 1));
    std::vector<TASKREC> vecRecs;
    for (size_t i = 0; i < cRecs; i++)
        vecRecs.push_back(MakeRecord(fdp, (__u32)i));
    if (eFault == eOutOfPlace && cRecs != 0) {
        size_t iRec = fdp.ConsumeIntegralInRange<size_t>(0, cRecs - 1);
        vecRecs[iRec].ulSeq += fdp.ConsumeIntegralInRange<__u32>(1, ~0u);
    }
    std::string str;
    std::vector<std::string> vecNames;
    std::vector<size_t> vecOffsets;     // of each task record in str
    for (const TASKREC& rec : vecRecs) {
        std::string strName;
        if (fdp.ConsumeBool())
            str += NameBytes(fdp, rec, &strName);
        vecNames.push_back(strName);
        vecOffsets.push_back(str.size());
        str += Bytes(rec);
    }
    vecOffsets.push_back(str.size());
    if (eFault == eLoneName) {
        TASKREC recNext = MakeRecord(fdp, (__u32)cRecs);
        std::string strName;
        str += NameBytes(fdp, recNext, &strName);
    }
    TASKREC recEnd = {};
    recEnd.ulKind = TASKREC_END;
    if (eFault != eNoEnd)
        str += Bytes(recEnd);
    if (eFault == eBehindEnd)
        str += Bytes(MakeRecord(fdp, (__u32)cRecs));
    if (eFault == eCutShort)
        str.resize(str.size() - fdp.ConsumeIntegralInRange<size_t>(1, str.size()));
    if (eFault == eCutRecord) {
        size_t iRec = fdp.ConsumeIntegralInRange<size_t>(0, cRecs);
        str.erase(vecOffsets[iRec], fdp.ConsumeIntegralInRange<size_t>(1, sizeof(TASKREC) - 1));
    }
    if (eFault == eOutOfPlace && cRecs == 0)
        eFault = eNone;
    Taken taken = Feed(fdp, str);
    if (taken.fWhole != (eFault == eNone))
        Fail(eFault == eNone ? "a whole stream refused" : "a faulty stream taken as whole", str.size());
    bool fSame = taken.vecRecs.size() == cRecs
        && (cRecs == 0 || memcmp(taken.vecRecs.data(), vecRecs.data(), cRecs * sizeof(TASKREC)) == 0);
    if (eFault == eNone && (!fSame || taken.vecNames != vecNames))
        Fail("records differ", str.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb)
{
    if (cb == 0)
        return 0;
    FuzzedDataProvider fdp(pb + 1, cb - 1);
    if (pb[0] & 1)
        CheckStructured(fdp);
    else
        CheckRaw(fdp);
    return 0;
}
