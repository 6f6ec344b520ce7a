// The program's heap calls, wrapped by the linker (--wrap) so that the
// tests can fail them, record them and count the blocks held.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

#include "scripted/script.h"
#include "scripted/scripted.h"

extern "C" {
// Takes over malloc, calloc, realloc and free: the linker sends the program's calls to the __wrap_
// functions, which reach the C library through the __real_ names. The allocating calls can be
// failed through ScriptEnter, and the blocks they return are kept in a set until freed. mtxHeap
// guards the set and the recording flag, and is released before ScriptEnter runs, since a hook may
// itself use the heap.
void* __real_malloc(size_t cb);
void* __real_calloc(size_t c, size_t cb);
void* __real_realloc(void* p, size_t cb);
void __real_free(void* p);
}

namespace {

std::mutex mtxHeap;
// A plain pointer, filled on first use, because heap calls can come before the static objects of
// this file are constructed. The set is never deleted, so frees at exit still find it.
std::unordered_set<void*>* psetHeld = nullptr;
bool fRecordHeap = false;

// The caller must hold mtxHeap.
std::unordered_set<void*>& Held()
{
    if (psetHeld == nullptr)
        psetHeld = new std::unordered_set<void*>;
    return *psetHeld;
}

// Heap calls are failed like platform calls, but recorded only on request.
APIRET EnterHeap(const char* pszCall, size_t cb)
{
    bool fRecord;
    {
        std::lock_guard<std::mutex> lock(mtxHeap);
        fRecord = fRecordHeap;
    }
    return ScriptEnter(pszCall, fRecord ? "(" + std::to_string(cb) + ")" : "-");
}

}  // namespace

void ScriptRecordHeap(bool fRecord)
{
    std::lock_guard<std::mutex> lock(mtxHeap);
    fRecordHeap = fRecord;
}

void ScriptResetHeap()
{
    // The set is left alone: blocks still held go on counting after a reset.
    std::lock_guard<std::mutex> lock(mtxHeap);
    fRecordHeap = false;
}

ULONG ScriptHeapBlocks()
{
    std::lock_guard<std::mutex> lock(mtxHeap);
    return (ULONG)Held().size();
}

extern "C" void* __wrap_malloc(size_t cb)
{
    if (EnterHeap("malloc", cb) != 0)
        return nullptr;
    void* p = __real_malloc(cb);
    std::lock_guard<std::mutex> lock(mtxHeap);
    if (p != nullptr)
        Held().insert(p);
    return p;
}

extern "C" void* __wrap_calloc(size_t c, size_t cb)
{
    if (EnterHeap("calloc", c * cb) != 0)
        return nullptr;
    void* p = __real_calloc(c, cb);
    std::lock_guard<std::mutex> lock(mtxHeap);
    if (p != nullptr)
        Held().insert(p);
    return p;
}

extern "C" void* __wrap_realloc(void* pOld, size_t cb)
{
    if (EnterHeap("realloc", cb) != 0)
        return nullptr;
    void* p = __real_realloc(pOld, cb);
    std::lock_guard<std::mutex> lock(mtxHeap);
    // A failed realloc leaves the old block allocated, so it stays in the set. Erasing a null pOld
    // does nothing.
    if (p != nullptr) {
        Held().erase(pOld);
        Held().insert(p);
    }
    return p;
}

extern "C" void __wrap_free(void* p)
{
    if (p == nullptr)
        return;
    bool fRecord;
    {
        std::lock_guard<std::mutex> lock(mtxHeap);
        // Taken out before the real free; afterwards another thread could be given the same
        // address, and its entry would be lost.
        Held().erase(p);
        fRecord = fRecordHeap;
    }
    // The result is ignored, so free cannot be made to fail, and it is counted only while
    // recording is on.
    if (fRecord)
        ScriptEnter("free", "");
    __real_free(p);
}
