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

// Copies what the fed bytes hold of the next record; true once it is whole.
// Records are copied, not pointed at: after a cut one may begin anywhere.
static bool FillRecord(TASKSTREAM* ps)
{
    size_t cbCopy = sizeof ps->rec - ps->cbPart;
    if (cbCopy > ps->cb)
        cbCopy = ps->cb;
    memcpy(reinterpret_cast<char*>(&ps->rec) + ps->cbPart, ps->pch, cbCopy);
    ps->pch += cbCopy;
    ps->cb -= cbCopy;
    ps->cbPart += cbCopy;
    if (ps->cbPart < sizeof ps->rec)
        return false;
    ps->cbPart = 0;
    return true;
}

// Whether the whole record in ps->rec is the one expected next; the end
// record is taken here.
static bool TakeRecord(TASKSTREAM* ps)
{
    if (ps->fEnded) {
        ps->fBroken = true;
    } else if (ps->rec.ulKind == TASKREC_END) {
        ps->fEnded = true;
    } else if (ps->rec.ulKind != TASKREC_TASK || ps->rec.ulSeq != ps->cTasks) {
        ps->fBroken = true;
    } else {
        ps->cTasks++;
        return true;
    }
    return false;
}

const TASKREC* NextTaskRecord(TASKSTREAM* ps)
{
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
