// Fuzz target: the host provider's parser of a thread's stat text.
//
// Two kinds of input, chosen by the first byte's low bit:
//   raw         the bytes behind the first byte are the text, given in a
//               block of exactly their size so that any read past its end
//               is caught; when the parser accepts them, what it gives
//               must be a terminated name and the text's own state byte;
//   structured  the bytes make up the fields of a stat text as the kernel
//               writes it: a command name of any bytes but NUL (blanks,
//               parentheses and line ends included) and any numbers.  The
//               parser must accept the text and give back exactly those
//               fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "os2/linux/records/statparse.h"

namespace {

void Fail(const char* pszWhat, const std::string& strText)
{
    fprintf(stderr, "%s: stat text of %zu bytes:\n%s\n", pszWhat, strText.size(), strText.c_str());
    abort();
}

void CheckRaw(const uint8_t* pb, size_t cb)
{
    // A block of exactly the text's size, so that ASan sees an overread;
    // no block at all for no text.
    char* pch = cb == 0 ? nullptr : static_cast<char*>(malloc(cb));
    if (cb != 0)
        memcpy(pch, pb, cb);
    STATFIELDS st;
    bool fParsed = ParseStat(pch, cb, &st);
    std::string strText(reinterpret_cast<const char*>(pb), cb);
    free(pch);
    if (!fParsed)
        return;
    if (memchr(st.szComm, '\0', sizeof st.szComm) == nullptr)
        Fail("name without terminator", strText);
    // The state is the field right behind the name's last parenthesis.
    size_t ichClose = strText.rfind(')');
    if (ichClose == std::string::npos || ichClose + 2 >= strText.size()
        || strText[ichClose + 2] != st.chState)
        Fail("state is not the field behind the name", strText);
}

struct Fields {
    std::string strComm;
    char chState;
    uint32_t ulFlags;
    unsigned long long ullUtime, ullStime, ullThreads, ullStartTime;
};

std::string Number(FuzzedDataProvider& fdp)
{
    // Skipped fields may be negative in the kernel's text.
    long long ll = fdp.ConsumeIntegral<long long>();
    return std::to_string(ll);
}

// The 52 fields of a thread's stat line, as the kernel writes them.
std::string StatText(FuzzedDataProvider& fdp, Fields* pf)
{
    pf->chState = "RSDTtZXIWP"[fdp.ConsumeIntegralInRange<int>(0, 9)];
    pf->ulFlags = fdp.ConsumeIntegral<uint32_t>();
    pf->ullUtime = fdp.ConsumeIntegral<unsigned long long>();
    pf->ullStime = fdp.ConsumeIntegral<unsigned long long>();
    pf->ullThreads = fdp.ConsumeIntegral<unsigned long long>();
    pf->ullStartTime = fdp.ConsumeIntegral<unsigned long long>();
    std::string strComm = fdp.ConsumeRandomLengthString(80);
    pf->strComm = strComm.substr(0, strnlen(strComm.c_str(), strComm.size()));
    std::string str = std::to_string(fdp.ConsumeIntegral<uint32_t>()) + " (" + pf->strComm + ") ";
    str += pf->chState;
    for (int iField = 4; iField <= 52; iField++) {
        str += ' ';
        switch (iField) {
        case 9: str += std::to_string(pf->ulFlags); break;
        case 14: str += std::to_string(pf->ullUtime); break;
        case 15: str += std::to_string(pf->ullStime); break;
        case 20: str += std::to_string(pf->ullThreads); break;
        case 22: str += std::to_string(pf->ullStartTime); break;
        default: str += Number(fdp); break;
        }
    }
    return str + "\n";
}

void CheckStructured(const uint8_t* pb, size_t cb)
{
    FuzzedDataProvider fdp(pb, cb);
    Fields f;
    std::string strText = StatText(fdp, &f);
    STATFIELDS st;
    if (!ParseStat(strText.data(), strText.size(), &st))
        Fail("a kernel's stat text refused", strText);
    std::string strComm = f.strComm.substr(0, CCHCOMM - 1);
    if (strComm != st.szComm || st.chState != f.chState || st.ulFlags != f.ulFlags
        || st.ullUtime != f.ullUtime || st.ullStime != f.ullStime || st.ullThreads != f.ullThreads
        || st.ullStartTime != f.ullStartTime)
        Fail("fields differ", strText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb)
{
    if (cb == 0)
        return 0;
    if (pb[0] & 1)
        CheckStructured(pb + 1, cb - 1);
    else
        CheckRaw(pb + 1, cb - 1);
    return 0;
}
