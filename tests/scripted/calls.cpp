// The scripted platform calls other than the snapshot.
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "scripted/script.h"
#include "scripted/scripted.h"

namespace {

// Answers the platform's memory, system information, priority, sleep, error class and message
// calls from variables that a test sets. Each Dos* function first goes through ScriptEnter, which
// counts and records the call and may return an injected code, and then works on the state kept
// here. mtxState guards that state and is taken after ScriptEnter has returned, because a hook run
// there may call back into these functions. ScriptReset restores the starting values and frees the
// blocks a test left behind.
struct ErrClass {
    ULONG ulClass, ulAction, ulLocus;
};

// Not recursive: ScriptIsBlock takes it as well, so ScriptPointer must not be called while it is
// held.
std::mutex mtxState;
ULONG ulTimerInterval = 310;
// Zero also keeps DosSleep from moving the count on.
ULONG ulMsecCount = 0;
ULONG ulBlockSize = 135166, ulQuerySize = 131070, cMaxThreads = 4095;
bool fRealSleep = false;
// Start addresses from DosAllocMem that are not yet freed. The set owns the blocks.
std::set<const void*> setBlocks;
std::map<APIRET, ErrClass> mapErrClass;
std::map<std::pair<std::string, ULONG>, std::string> mapMessages;

// DosGetInfoBlocks hands out the addresses of tib and pib themselves, so a changed priority shows
// through pointers that a caller fetched earlier.
TIB2 tib2 = {1, 0x0200};
TIB tib = {&tib2};
PIB pib = {4242};

std::string Args(std::initializer_list<std::string> args)
{
    std::string str = "(";
    for (const std::string& s : args) {
        // The length tells whether text already follows the parenthesis: "2" and "3" become
        // "(2,3)", and an empty list becomes "()".
        if (str.size() > 1)
            str += ",";
        str += s;
    }
    return str + ")";
}

std::string Num(unsigned long long n)
{
    return std::to_string(n);
}

std::string Hex(ULONG n)
{
    char sz[16];
    snprintf(sz, sizeof sz, "0x%x", n);
    return sz;
}

}  // namespace

// Matches start addresses alone; a pointer into the middle of a block is not found.
bool ScriptIsBlock(const void* p)
{
    std::lock_guard<std::mutex> lock(mtxState);
    return setBlocks.count(p) != 0;
}

void ScriptReset()
{
    // These come before mtxState is taken, as each of them takes a lock of its own.
    ScriptResetCalls();
    ScriptResetSnapshots();
    ScriptResetHeap();
    ScriptResetNotes();
    std::lock_guard<std::mutex> lock(mtxState);
    // Must stay equal to the initial values above, or the first test in a run would start from
    // other defaults than the later ones.
    ulTimerInterval = 310;
    ulMsecCount = 0;
    ulBlockSize = 135166;
    ulQuerySize = 131070;
    cMaxThreads = 4095;
    fRealSleep = false;
    // Pointers to blocks that a test did not free are dead from here on.
    for (const void* p : setBlocks)
        ::operator delete(const_cast<void*>(p), std::align_val_t(64));
    setBlocks.clear();
    mapErrClass.clear();
    mapMessages.clear();
    // Assigned in place, so that addresses already given out stay valid and tib still points to
    // tib2.
    tib2 = TIB2{1, 0x0200};
    pib = PIB{4242};
}

void ScriptSetTimerInterval(ULONG ul) { std::lock_guard<std::mutex> lock(mtxState); ulTimerInterval = ul; }
void ScriptSetProcessId(PID pid) { std::lock_guard<std::mutex> lock(mtxState); pib.pib_ulpid = pid; }
void ScriptSetPriority(ULONG ulPri) { std::lock_guard<std::mutex> lock(mtxState); tib2.tib2_ulpri = ulPri; }
void ScriptSetMsecCount(ULONG ulMsec)
{
    std::lock_guard<std::mutex> lock(mtxState);
    ulMsecCount = ulMsec;
}

ULONG ScriptPriority() { std::lock_guard<std::mutex> lock(mtxState); return tib2.tib2_ulpri; }
void ScriptSetRealSleep(bool f) { std::lock_guard<std::mutex> lock(mtxState); fRealSleep = f; }

// The limits are merely reported by the three functions below; DosAllocMem does not check against
// them.
void ScriptSetLimits(ULONG cbBlock, ULONG cbQuery, ULONG cMax)
{
    std::lock_guard<std::mutex> lock(mtxState);
    ulBlockSize = cbBlock;
    ulQuerySize = cbQuery;
    cMaxThreads = cMax;
}

ULONG SysStateBlockSize() { std::lock_guard<std::mutex> lock(mtxState); return ulBlockSize; }
ULONG SysStateQuerySize() { std::lock_guard<std::mutex> lock(mtxState); return ulQuerySize; }
ULONG SysStateMaxThreads() { std::lock_guard<std::mutex> lock(mtxState); return cMaxThreads; }

void ScriptSetErrClass(APIRET rc, ULONG ulClass, ULONG ulAction, ULONG ulLocus)
{
    std::lock_guard<std::mutex> lock(mtxState);
    mapErrClass[rc] = ErrClass{ulClass, ulAction, ulLocus};
}

// The count ends the text, not a terminator, so the text may hold null bytes. A second text for
// the same file and number replaces the first.
void ScriptSetMessage(const char* pszFile, ULONG msgnumber, const char* pchText, ULONG cbText)
{
    std::lock_guard<std::mutex> lock(mtxState);
    mapMessages[{pszFile, msgnumber}] = std::string(pchText, cbText);
}

ULONG ScriptMemBlocks()
{
    std::lock_guard<std::mutex> lock(mtxState);
    return (ULONG)setBlocks.size();
}

// On each failing path *ppb is left untouched.
APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag)
{
    APIRET rc = ScriptEnter("DosAllocMem", Args({Num(cb), Hex(flag)}));
    if (rc != NO_ERROR)
        return rc;
    if (cb == 0)
        return ERROR_INVALID_PARAMETER;
    // With nothrow, running out of memory gives a null pointer to turn into an error code, not an
    // exception. The alignment has to match the one given to operator delete in DosFreeMem and
    // ScriptReset.
    void* p = ::operator new(cb, std::align_val_t(64), std::nothrow);
    if (p == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A pattern, so that a reader of bytes never written sees nonsense.
    memset(p, 0xA5, cb);
    std::lock_guard<std::mutex> lock(mtxState);
    // From here on the address is recorded as "block" and counted by ScriptMemBlocks.
    setBlocks.insert(p);
    *ppb = p;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb)
{
    APIRET rc = ScriptEnter("DosFreeMem", Args({ScriptPointer(pb)}));
    if (rc != NO_ERROR)
        return rc;
    std::lock_guard<std::mutex> lock(mtxState);
    // The erase doubles as the check: null, an address freed before or one inside a block is not
    // in the set, and is refused before operator delete sees it.
    if (setBlocks.erase(pb) == 0)
        return ERROR_INVALID_ADDRESS;
    ::operator delete(pb, std::align_val_t(64));
    return NO_ERROR;
}

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf)
{
    APIRET rc = ScriptEnter("DosQuerySysInfo", Args({Num(iStart), Num(iLast), Num(cbBuf)}));
    if (rc != NO_ERROR)
        return rc;
    // One value per call: a range of indexes is refused, even when it covers the two known ones.
    if ((iStart != QSV_TIMER_INTERVAL && iStart != QSV_MS_COUNT) || iLast != iStart)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof(ULONG))
        return ERROR_BUFFER_OVERFLOW;
    std::lock_guard<std::mutex> lock(mtxState);
    // Copied bytewise, so pBuf needs no alignment; a larger buffer is left untouched behind the
    // value.
    memcpy(pBuf, iStart == QSV_MS_COUNT ? &ulMsecCount : &ulTimerInterval, sizeof(ULONG));
    return NO_ERROR;
}

// Either pointer may be null and is then skipped. The caller reads the blocks later without
// mtxState.
APIRET DosGetInfoBlocks(TIB** pptib, PIB** pppib)
{
    APIRET rc = ScriptEnter("DosGetInfoBlocks", "");
    if (rc != NO_ERROR)
        return rc;
    if (pptib != nullptr)
        *pptib = &tib;
    if (pppib != nullptr)
        *pppib = &pib;
    return NO_ERROR;
}

APIRET DosSetPriority(ULONG ulScope, ULONG ulClass, LONG lDelta, ULONG ulId)
{
    APIRET rc = ScriptEnter("DosSetPriority",
                            Args({Num(ulScope), Num(ulClass), std::to_string(lDelta), Num(ulId)}));
    if (rc != NO_ERROR)
        return rc;
    // The id 0 stands for the calling thread, yet there is one priority for the whole provider,
    // whichever thread calls.
    if (ulScope != PRTYS_THREAD || ulId != 0)
        return ERROR_INVALID_SCOPE;
    if (ulClass > PRTYC_FOREGROUNDSERVER)
        return ERROR_INVALID_PCLASS;
    std::lock_guard<std::mutex> lock(mtxState);
    // The class sits in bits 8 to 11: with PRTYC_NOCHANGE a priority of 0x0200 keeps class 2.
    ULONG ulNewClass = ulClass == PRTYC_NOCHANGE ? (tib2.tib2_ulpri >> 8) & 0xF : ulClass;
    // The delta becomes the level itself, held within 0 to 31, and is not added to the old level:
    // class 3 with delta 40 gives 0x031F.
    LONG lLevel = lDelta < 0 ? 0 : lDelta > 31 ? 31 : lDelta;
    tib2.tib2_ulpri = (ulNewClass << 8) | (ULONG)lLevel;
    return NO_ERROR;
}

// An injected code does not cut the call short: the count still moves and a real sleep still
// happens before the code is returned.
APIRET DosSleep(ULONG msec)
{
    APIRET rc = ScriptEnter("DosSleep", Args({Num(msec)}));
    bool fReal;
    {
        // The flag is copied out so that the lock is not held during a real sleep, which would
        // block the calls of other threads.
        std::lock_guard<std::mutex> lock(mtxState);
        fReal = fRealSleep;
        // With the count set to 1000, a sleep of 250 makes it 1250.
        if (ulMsecCount != 0)
            ulMsecCount += msec;
    }
    if (fReal)
        std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    return rc;
}

// The three results are stored even when a code is injected, so none of the pointers may be null.
APIRET DosErrClass(ULONG code, PULONG pClass, PULONG pAction, PULONG pLocus)
{
    APIRET rc = ScriptEnter("DosErrClass", Args({Num(code)}));
    std::lock_guard<std::mutex> lock(mtxState);
    auto it = mapErrClass.find(code);
    // Codes that no test has set share this one answer.
    ErrClass ec = it == mapErrClass.end() ? ErrClass{13, 4, 1} : it->second;
    *pClass = ec.ulClass;
    *pAction = ec.ulAction;
    *pLocus = ec.ulLocus;
    return rc;
}

// pTable and cTable are recorded but not used: the text comes back as it was set, with nothing
// inserted.
APIRET DosGetMessage(PCHAR* pTable, ULONG cTable, PCHAR pBuf, ULONG cbBuf,
                     ULONG msgnumber, PCSZ pszFile, PULONG pcbMsg)
{
    APIRET rc = ScriptEnter("DosGetMessage",
                            Args({ScriptPointer(pTable), Num(cTable), Num(cbBuf), Num(msgnumber),
                                  pszFile ? pszFile : "null"}));
    if (rc != NO_ERROR)
        return rc;
    std::lock_guard<std::mutex> lock(mtxState);
    auto it = mapMessages.find({pszFile ? pszFile : "", msgnumber});
    if (it == mapMessages.end())
        return ERROR_MR_MID_NOT_FOUND;
    // A text that is too long is still delivered in part: 10 bytes into a buffer of 4 copy 4,
    // store 4 in *pcbMsg and return ERROR_MR_MSG_TOO_LONG. No terminator is added.
    ULONG cb = (ULONG)it->second.size();
    if (cb > cbBuf)
        cb = cbBuf;
    memcpy(pBuf, it->second.data(), cb);
    *pcbMsg = cb;
    return cb < it->second.size() ? ERROR_MR_MSG_TOO_LONG : NO_ERROR;
}
