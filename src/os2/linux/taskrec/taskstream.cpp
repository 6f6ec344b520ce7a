#include "os2/linux/taskrec/taskstream.h"

#include <cstdint>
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

// The next record where it lies in the fed bytes, when it is there whole
// and aligned for its fields.
static bool PointAtRecord(TASKSTREAM* ps)
{
    if (ps->cbPart != 0 || ps->cb < sizeof ps->rec || reinterpret_cast<uintptr_t>(ps->pch) % alignof(TASKREC) != 0)
        return false;
    const TASKREC* prec = reinterpret_cast<const TASKREC*>(ps->pch);
    size_t cbRecord = prec->ulKind == EXEREC_EXE ? sizeof ps->exe : sizeof ps->rec;
    if (ps->cb < cbRecord)
        return false;
    ps->prec = prec;
    ps->pch += cbRecord;
    ps->cb -= cbRecord;
    return true;
}

// Takes the next record from the fed bytes; true once it is whole.  A
// record that a read cut is copied in, since after a cut one may begin
// anywhere.
static bool FillRecord(TASKSTREAM* ps)
{
    if (PointAtRecord(ps))
        return true;
    ps->prec = &ps->rec;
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
    const EXEREC* pexe = reinterpret_cast<const EXEREC*>(ps->prec);
    if (ps->fExeWaiting || pexe->ulSeq != ps->cTasks) {
        ps->fBroken = true;
        return;
    }
    size_t cch = strnlen(pexe->achName, sizeof pexe->achName - 1);
    memcpy(ps->szExe, pexe->achName, cch);
    ps->szExe[cch] = '\0';
    ps->ulExePid = pexe->pid;
    ps->fExeWaiting = true;
}

static bool TakeTask(TASKSTREAM* ps)
{
    if (ps->prec->ulSeq != ps->cTasks || (ps->fExeWaiting && ps->ulExePid != ps->prec->pid)) {
        ps->fBroken = true;
        return false;
    }
    ps->cTasks++;
    ps->fExe = ps->fExeWaiting;
    ps->fExeWaiting = false;
    return true;
}

// Whether the whole record at ps->prec is a task record to hand out; the
// name and end records are taken here.
static bool TakeRecord(TASKSTREAM* ps)
{
    ULONG ulKind = ps->prec->ulKind;
    if (ps->fEnded)
        ps->fBroken = true;
    else if (ulKind == EXEREC_EXE)
        TakeExeRecord(ps);
    else if (ulKind == TASKREC_END && !ps->fExeWaiting)
        ps->fEnded = true;
    else if (ulKind == TASKREC_TASK)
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
            return ps->prec;
    }
    return nullptr;
}

bool TaskStreamWhole(const TASKSTREAM* ps)
{
    return ps->fEnded && !ps->fBroken && ps->cbPart == 0;
}
