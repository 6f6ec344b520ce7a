#include "os2/linux/tables/modules.h"

#include <cstdlib>
#include <cstring>

// A power of two, at least twice the handles, so that probes stay short.
#define CHASHSLOTS 131072

#define OFFNONE 0xFFFFFFFFu

struct MODULE {
    ULONG offName;          // into the name pool; OFFNONE: the handle is free
    ULONG cUsers;
    ULONG ulSnapshot;       // the last snapshot that named it
};

static MODULE aModules[CMODULESMAX + 1];    // by handle; 0 is unused
static ULONG cHandles;                      // handles given out so far
static USHORT ausHash[CHASHSLOTS];          // handles by name; 0 is free
static USHORT ausFree[CMODULESMAX];         // handles taken back
static ULONG cFree;
static USHORT ausNamed[CMODULESMAX];
static ULONG cNamed;
static ULONG ulSnapshot;

static PCHAR pchNames;
static ULONG cbNames;
static ULONG cbNamesAlloc;

static ULONG HashOf(PCSZ psz)
{
    ULONG ul = 2166136261u;
    for (; *psz != '\0'; psz++)
        ul = (ul ^ (UCHAR)*psz) * 16777619u;
    return ul & (CHASHSLOTS - 1);
}

// The slot that holds pszName's handle, or the free slot where it goes.
static ULONG Probe(PCSZ pszName)
{
    ULONG i = HashOf(pszName);
    while (ausHash[i] != 0 && strcmp(pchNames + aModules[ausHash[i]].offName, pszName) != 0)
        i = (i + 1) & (CHASHSLOTS - 1);
    return i;
}

static bool StoreName(PCSZ pszName, ULONG* poff)
{
    ULONG cb = (ULONG)strlen(pszName) + 1;
    if (cbNames + cb > cbNamesAlloc) {
        ULONG cbNew = cbNamesAlloc == 0 ? 4096 : cbNamesAlloc * 2;
        PCHAR pch = static_cast<PCHAR>(realloc(pchNames, cbNew));
        if (pch == nullptr)
            return false;
        pchNames = pch;
        cbNamesAlloc = cbNew;
    }
    memcpy(pchNames + cbNames, pszName, cb);
    *poff = cbNames;
    cbNames += cb;
    return true;
}

// Packs the names still held to the start of the pool and indexes them
// afresh.  A pool that cannot be had leaves the names where they are.
static void RebuildNames()
{
    PCHAR pchNew = static_cast<PCHAR>(malloc(cbNamesAlloc));
    ULONG cbNew = 0;
    memset(ausHash, 0, sizeof ausHash);
    for (ULONG us = 1; us <= cHandles; us++) {
        MODULE* pmod = &aModules[us];
        if (pmod->offName == OFFNONE)
            continue;
        if (pchNew != nullptr) {
            ULONG cb = (ULONG)strlen(pchNames + pmod->offName) + 1;
            memcpy(pchNew + cbNew, pchNames + pmod->offName, cb);
            pmod->offName = cbNew;
            cbNew += cb;
        }
    }
    if (pchNew != nullptr) {
        free(pchNames);
        pchNames = pchNew;
        cbNames = cbNew;
    }
    for (ULONG us = 1; us <= cHandles; us++) {
        if (aModules[us].offName != OFFNONE)
            ausHash[Probe(pchNames + aModules[us].offName)] = (USHORT)us;
    }
}

static void ReclaimHandles()
{
    for (ULONG us = 1; us <= cHandles; us++) {
        if (aModules[us].cUsers == 0 && aModules[us].offName != OFFNONE) {
            aModules[us].offName = OFFNONE;
            ausFree[cFree++] = (USHORT)us;
        }
    }
    if (cFree != 0)
        RebuildNames();
}

static USHORT NewHandle()
{
    if (cFree == 0 && cHandles == CMODULESMAX)
        ReclaimHandles();
    if (cFree != 0)
        return ausFree[--cFree];
    if (cHandles == CMODULESMAX)
        return 0;
    return (USHORT)++cHandles;
}

USHORT ModuleAcquire(PCSZ pszName)
{
    CHAR szName[CCHMODNAME];
    strncpy(szName, pszName, sizeof szName - 1);
    szName[sizeof szName - 1] = '\0';
    ULONG iSlot = Probe(szName);
    USHORT us = ausHash[iSlot];
    if (us == 0) {
        // A new handle first: taking handles back moves every name.
        us = NewHandle();
        ULONG offName;
        if (us == 0)
            return 0;
        if (!StoreName(szName, &offName)) {
            aModules[us].offName = OFFNONE;
            ausFree[cFree++] = us;
            return 0;
        }
        aModules[us] = {offName, 0, 0};
        ausHash[Probe(szName)] = us;
    }
    aModules[us].cUsers++;
    return us;
}

void ModuleRelease(USHORT usHmte)
{
    if (usHmte != 0 && aModules[usHmte].cUsers != 0)
        aModules[usHmte].cUsers--;
}

PCSZ ModuleName(USHORT usHmte)
{
    if (usHmte == 0 || usHmte > cHandles || aModules[usHmte].offName == OFFNONE)
        return nullptr;
    return pchNames + aModules[usHmte].offName;
}

void ModuleBeginSnapshot()
{
    ulSnapshot++;
    cNamed = 0;
}

void ModuleMarkNamed(USHORT usHmte)
{
    if (usHmte == 0 || aModules[usHmte].ulSnapshot == ulSnapshot)
        return;
    aModules[usHmte].ulSnapshot = ulSnapshot;
    ausNamed[cNamed++] = usHmte;
}

ULONG ModulesNamed()
{
    return cNamed;
}

USHORT ModuleNamed(ULONG i)
{
    return ausNamed[i];
}

void ModuleFreeAll()
{
    free(pchNames);
    pchNames = nullptr;
    cbNames = 0;
    cbNamesAlloc = 0;
    cHandles = 0;
    cFree = 0;
    cNamed = 0;
    memset(ausHash, 0, sizeof ausHash);
}
