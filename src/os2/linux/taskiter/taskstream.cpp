#include "os2/linux/taskiter/taskstream.h"

#include <cstring>

void BeginTaskStream(TASKSTREAM* ps)
{
    memset(ps, 0, sizeof *ps);
}

void FeedTaskStream(TASKSTREAM* ps, const char* pch, size_t cb)
{
    ps->pch = pch;
    ps->cb = cb;
}

// The size of the record under way, by its kind once its first bytes are
// there.
static size_t RecordSize(const TASKSTREAM* ps)
{
    if (ps->cbPart >= sizeof ps->rec.ulKind && ps->rec.ulKind == EXEREC_EXE)
        return sizeof ps->exe;
    return sizeof ps->rec;
}

static void CopyIn(TASKSTREAM* ps, size_t cbWanted)
{
    size_t cbCopy = cbWanted - ps->cbPart;
    if (cbCopy > ps->cb)
        cbCopy = ps->cb;
    memcpy(reinterpret_cast<char*>(&ps->rec) + ps->cbPart, ps->pch, cbCopy);
    ps->pch += cbCopy;
    ps->cb -= cbCopy;
    ps->cbPart += cbCopy;
}

// Copies what the fed bytes hold of the next record; true once it is whole.
// Records are copied, not pointed at: after a cut one may begin anywhere.
static bool FillRecord(TASKSTREAM* ps)
{
    if (ps->cbPart < sizeof ps->rec.ulKind)
        CopyIn(ps, sizeof ps->rec.ulKind);
    if (ps->cbPart < sizeof ps->rec.ulKind)
        return false;
    size_t cbRecord = RecordSize(ps);
    CopyIn(ps, cbRecord);
    if (ps->cbPart < cbRecord)
        return false;
    ps->cbPart = 0;
    return true;
}

// A name record is kept for the task record that must follow it.
static void TakeExeRecord(TASKSTREAM* ps)
{
    if (ps->fExeWaiting || ps->exe.ulSeq != ps->cTasks) {
        ps->fBroken = true;
        return;
    }
    size_t cch = strnlen(ps->exe.achName, sizeof ps->exe.achName - 1);
    memcpy(ps->szExe, ps->exe.achName, cch);
    ps->szExe[cch] = '\0';
    ps->ulExePid = ps->exe.pid;
    ps->fExeWaiting = true;
}

static bool TakeTask(TASKSTREAM* ps)
{
    if (ps->rec.ulSeq != ps->cTasks || (ps->fExeWaiting && ps->ulExePid != ps->rec.pid)) {
        ps->fBroken = true;
        return false;
    }
    ps->cTasks++;
    ps->fExe = ps->fExeWaiting;
    ps->fExeWaiting = false;
    return true;
}

// Whether the whole record in ps->rec is a task record to hand out; the
// name and end records are taken here.
static bool TakeRecord(TASKSTREAM* ps)
{
    if (ps->fEnded)
        ps->fBroken = true;
    else if (ps->rec.ulKind == EXEREC_EXE)
        TakeExeRecord(ps);
    else if (ps->rec.ulKind == TASKREC_END && !ps->fExeWaiting)
        ps->fEnded = true;
    else if (ps->rec.ulKind == TASKREC_TASK)
        return TakeTask(ps);
    else
        ps->fBroken = true;
    return false;
}

const TASKREC* NextTaskRecord(TASKSTREAM* ps)
{
    ps->fExe = false;
    while (!ps->fBroken && ps->cb != 0) {
        if (FillRecord(ps) && TakeRecord(ps))
            return &ps->rec;
    }
    return nullptr;
}

bool TaskStreamWhole(const TASKSTREAM* ps)
{
    return ps->fEnded && !ps->fBroken && ps->cbPart == 0;
}
