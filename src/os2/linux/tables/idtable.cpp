#include "os2/linux/tables/idtable.h"

#include <cstdlib>

#define CIDSLOTSMIN 64

static ULONG Home(const IDTABLE* ptab, ULONG id)
{
    ULONG ul = id * 0x9E3779B1u;
    return (ul ^ (ul >> 15)) & (ptab->cSlots - 1);
}

// The slot that holds id, or the free slot where it would go.
static ULONG Probe(const IDTABLE* ptab, ULONG id)
{
    ULONG i = Home(ptab, id);
    while (ptab->pSlots[i].id != 0 && ptab->pSlots[i].id != id)
        i = (i + 1) & (ptab->cSlots - 1);
    return i;
}

static bool Resize(IDTABLE* ptab, ULONG cSlots)
{
    IDSLOT* pSlots = static_cast<IDSLOT*>(calloc(cSlots, sizeof(IDSLOT)));
    if (pSlots == nullptr)
        return false;
    IDTABLE tabNew = {pSlots, cSlots, ptab->cUsed};
    for (ULONG i = 0; i < ptab->cSlots; i++) {
        if (ptab->pSlots[i].id != 0)
            pSlots[Probe(&tabNew, ptab->pSlots[i].id)] = ptab->pSlots[i];
    }
    free(ptab->pSlots);
    *ptab = tabNew;
    return true;
}

bool IdTableFind(const IDTABLE* ptab, ULONG id, ULONG* pi)
{
    if (ptab->cSlots == 0)
        return false;
    const IDSLOT* pslot = &ptab->pSlots[Probe(ptab, id)];
    if (pslot->id == 0)
        return false;
    *pi = pslot->i;
    return true;
}

// Replacing the index of an id already there never allocates, so that an
// entry that moves within its table is always found again.
bool IdTablePut(IDTABLE* ptab, ULONG id, ULONG i)
{
    if (ptab->cSlots != 0) {
        IDSLOT* pslot = &ptab->pSlots[Probe(ptab, id)];
        if (pslot->id == id) {
            pslot->i = i;
            return true;
        }
    }
    if ((ptab->cUsed + 1) * 2 > ptab->cSlots
        && !Resize(ptab, ptab->cSlots == 0 ? CIDSLOTSMIN : ptab->cSlots * 2))
        return false;
    ptab->pSlots[Probe(ptab, id)] = {id, i};
    ptab->cUsed++;
    return true;
}

// Whether the entry at j, whose home is h, may move into the hole at i:
// only when h does not lie cyclically in (i, j].
static bool MayFillHole(ULONG i, ULONG j, ULONG h)
{
    return i <= j ? (h <= i || h > j) : (h <= i && h > j);
}

// Closes the hole left at i by moving up the entries behind it that
// belong before it, so that every probe still finds its id.
static void CloseHole(IDTABLE* ptab, ULONG i)
{
    ULONG mask = ptab->cSlots - 1;
    for (ULONG j = (i + 1) & mask; ptab->pSlots[j].id != 0; j = (j + 1) & mask) {
        if (MayFillHole(i, j, Home(ptab, ptab->pSlots[j].id))) {
            ptab->pSlots[i] = ptab->pSlots[j];
            ptab->pSlots[j].id = 0;
            i = j;
        }
    }
}

void IdTableRemove(IDTABLE* ptab, ULONG id)
{
    if (ptab->cSlots == 0)
        return;
    ULONG i = Probe(ptab, id);
    if (ptab->pSlots[i].id == 0)
        return;
    ptab->pSlots[i].id = 0;
    ptab->cUsed--;
    CloseHole(ptab, i);
    // A failed shrink leaves the table as large as it was, which is fine.
    if (ptab->cSlots > CIDSLOTSMIN && ptab->cUsed * 8 < ptab->cSlots)
        Resize(ptab, ptab->cSlots / 2);
}

void IdTableFree(IDTABLE* ptab)
{
    free(ptab->pSlots);
    *ptab = IDTABLE{nullptr, 0, 0};
}
