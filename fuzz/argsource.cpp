// Fuzz target: GetNextArg over response files of arbitrary bytes, named
// with '@' and "@@" and mixed with ordinary elements and names of files
// that cannot be opened.
//
// What GetNextArg yields is compared with the reading rules worked out
// here on the file's text: one byte at a time from a 128-byte buffer that
// is refilled when at most one unconsumed byte is left, so that the cut of
// a long word and a backslash at a refill come out as they must.
//
// Input: [0] the count of elements less one (mod 8); one byte per element
// choosing its kind (kinds below); two bytes, little-endian, the size of
// file A; file A; the rest is file B.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "argsource.h"
#include "getopt.h"

namespace {

std::string strDir;
std::string strFileA, strFileB;

// The elements that the kinds stand for; 'A' and 'B' name the files.
const char* const apszKinds[] = {
    "@A", "@@A", "@  A", "@B", "@@B", "@/nonexistent/response", "@", "@@", "", "-c", "foo", "@/",
};
const size_t cKinds = sizeof apszKinds / sizeof apszKinds[0];

std::string Element(size_t iKind)
{
    std::string str = apszKinds[iKind];
    size_t ich = str.find_first_of("AB");
    if (ich != std::string::npos)
        str.replace(ich, 1, str[ich] == 'A' ? strFileA : strFileB);
    return str;
}

void WriteFile(const std::string& strName, const uint8_t* pb, size_t cb)
{
    FILE* pf = fopen(strName.c_str(), "wb");
    if (pf == nullptr || fwrite(pb, 1, cb, pf) != cb || fclose(pf) != 0)
        abort();
}

// The text of a file as a text-mode read gives it.
std::string TextOf(const std::string& strData)
{
    std::string str;
    for (char ch : strData) {
        if (ch == '\x1a')
            break;
        if (ch != '\r')
            str += ch;
    }
    return str;
}

// One expected result: an element of argv (by its index), an argument read
// from a file, or a place where an empty argument may or may not come.
struct Expected {
    enum { eElement, eRead, eMaybeEmpty } eKind;
    int iElement;
    std::string str;
};

// The reading rules on a file's text.
class ResponseModel {
public:
    ResponseModel(const std::string& strText, bool fEscapes) : m_str(strText), m_fEscapes(fEscapes) {}

    // Appends the arguments of the whole file.
    void ReadAll(std::vector<Expected>* pvec)
    {
        while (ReadOne(pvec)) {
        }
    }

private:
    enum State { eNone, eQuoted, eBare };

    // The next unconsumed byte is m_str[m_ichNext]; m_cbAvail of them have
    // been read into the buffer.
    bool Refill(size_t cchArg)
    {
        size_t cbRoom = 128 - cchArg - m_cbAvail;
        size_t cbLeft = m_str.size() - (m_ichNext + m_cbAvail);
        m_cbAvail += cbRoom < cbLeft ? cbRoom : cbLeft;
        return m_cbAvail != 0;
    }

    char Take()
    {
        m_cbAvail--;
        return m_str[m_ichNext++];
    }

    // False when the character ends the argument, lost.
    static bool Store(std::string* pstrArg, bool* pfBegun, State* peState, char ch)
    {
        if (!*pfBegun) {
            *pfBegun = true;
            if (*peState == eNone)
                *peState = eBare;
        }
        if (pstrArg->size() == 127)
            return false;
        *pstrArg += ch;
        return true;
    }

    // False at the end of the data with nothing begun.
    bool ReadOne(std::vector<Expected>* pvec)
    {
        State eState = eNone;
        std::string strArg;
        bool fBegun = false;
        for (;;) {
            if (m_cbAvail <= 1 && !Refill(strArg.size())) {
                if (fBegun)
                    pvec->push_back({Expected::eRead, -1, strArg});
                else if (eState == eBare)
                    pvec->push_back({Expected::eMaybeEmpty, -1, ""});
                return fBegun;
            }
            char ch = Take();
            bool fGoesOn = true;
            if (ch == ' ' || ch == '\t' || ch == '\n') {
                if (eState == eQuoted)
                    fGoesOn = Store(&strArg, &fBegun, &eState, ch);
                else if (eState == eBare)
                    fGoesOn = false;
            } else if (m_fEscapes && ch == '\\') {
                fGoesOn = m_cbAvail != 0 && Store(&strArg, &fBegun, &eState, Take());
            } else if (ch == '"') {
                eState = eState == eQuoted ? eBare : eQuoted;
            } else {
                fGoesOn = Store(&strArg, &fBegun, &eState, ch);
            }
            if (fGoesOn)
                continue;
            pvec->push_back(fBegun ? Expected{Expected::eRead, -1, strArg}
                                   : Expected{Expected::eMaybeEmpty, -1, ""});
            return true;
        }
    }

    std::string m_str;
    bool m_fEscapes;
    size_t m_ichNext = 0;
    size_t m_cbAvail = 0;
};

std::vector<Expected> ExpectedArgs(const std::vector<std::string>& vecElements,
                                   const std::string& strA, const std::string& strB)
{
    std::vector<Expected> vec;
    for (size_t i = 1; i < vecElements.size(); i++) {
        const std::string& str = vecElements[i];
        bool fEscapes = str.compare(0, 2, "@@") == 0;
        std::string strName = str[0] == '@' ? str.substr(fEscapes ? 2 : 1) : "";
        strName.erase(0, strName.find_first_not_of(' '));
        if (str[0] != '@' || (strName != strFileA && strName != strFileB)) {
            vec.push_back({Expected::eElement, (int)i, str});
            continue;
        }
        ResponseModel(TextOf(strName == strFileA ? strA : strB), fEscapes).ReadAll(&vec);
    }
    return vec;
}

// Bytes outside printable ASCII as \xNN, for the report of a failure.
std::string Escaped(const std::string& str)
{
    std::string strOut;
    for (unsigned char ch : str) {
        char sz[8];
        snprintf(sz, sizeof sz, ch >= 0x20 && ch < 0x7f && ch != '\\' ? "%c" : "\\x%02x", ch);
        strOut += sz;
    }
    return strOut;
}

void Fail(const char* pszWhat, size_t iArg, const std::string& str)
{
    fprintf(stderr, "argument %zu: %s: \"%s\"\n", iArg, pszWhat, Escaped(str).c_str());
    abort();
}

// What GetNextArg gave: a copy of the text, and the index of the element
// of argv that it returned itself, or -1 for an argument read from a file.
struct Got {
    std::string str;
    int iElement;
};

bool IsEmptyRead(const Got& got)
{
    return got.iElement < 0 && got.str.empty();
}

// Empty arguments read from a file cannot be told apart: one that a NUL
// byte made empty must come, one from a pair of quotes may.  So between
// two arguments that can be told apart, the count of empty ones read must
// lie between the two.
void Compare(const std::vector<Expected>& vecExpected, const std::vector<Got>& vecGot)
{
    size_t iGot = 0, cMustEmpty = 0, cMayEmpty = 0;
    auto takeEmpties = [&] {
        size_t c = 0;
        for (; iGot < vecGot.size() && IsEmptyRead(vecGot[iGot]); iGot++)
            c++;
        if (c < cMustEmpty || c > cMustEmpty + cMayEmpty)
            Fail(("empty arguments: " + std::to_string(c) + " for " + std::to_string(cMustEmpty) + " to "
                  + std::to_string(cMustEmpty + cMayEmpty)).c_str(), iGot, "");
        cMustEmpty = cMayEmpty = 0;
    };
    for (const Expected& e : vecExpected) {
        // A NUL byte read from a file ends the text of its argument.
        std::string strText = e.eKind == Expected::eRead ? e.str.substr(0, e.str.find('\0')) : e.str;
        if (e.eKind == Expected::eMaybeEmpty || (e.eKind == Expected::eRead && strText.empty())) {
            (e.eKind == Expected::eMaybeEmpty ? cMayEmpty : cMustEmpty)++;
            continue;
        }
        takeEmpties();
        if (iGot == vecGot.size())
            Fail("missing", iGot, e.str);
        const Got& got = vecGot[iGot];
        if (got.iElement != e.iElement)
            Fail(e.iElement < 0 ? "an element instead of an argument read" : "not the element itself",
                 iGot, got.str);
        if (got.str != strText)
            Fail(("expected \"" + Escaped(strText) + "\", got").c_str(), iGot, got.str);
        iGot++;
    }
    takeEmpties();
    if (iGot != vecGot.size())
        Fail("unexpected", iGot, vecGot[iGot].str);
}

// The last file is closed once its data have ended.
bool IsResponseFileOpen()
{
    DIR* pdir = opendir("/proc/self/fd");
    if (pdir == nullptr)
        return false;
    bool fOpen = false;
    while (dirent* pent = readdir(pdir)) {
        char szLink[4096];
        std::string strFd = std::string("/proc/self/fd/") + pent->d_name;
        ssize_t cch = readlink(strFd.c_str(), szLink, sizeof szLink);
        fOpen = fOpen || (cch > 0 && std::string(szLink, (size_t)cch).compare(0, strDir.size(), strDir) == 0);
    }
    closedir(pdir);
    return fOpen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char szDir[] = "/tmp/fuzz-argsource-XXXXXX";
    if (mkdtemp(szDir) == nullptr)
        abort();
    strDir = szDir;
    strFileA = strDir + "/a";
    strFileB = strDir + "/b b";
    atexit([] {
        unlink(strFileA.c_str());
        unlink(strFileB.c_str());
        rmdir(strDir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb)
{
    if (cb < 1)
        return 0;
    size_t cElements = 1 + pb[0] % 8;
    if (cb < 1 + cElements + 2)
        return 0;
    std::vector<std::string> vecElements{"busyscan"};
    for (size_t i = 0; i < cElements; i++)
        vecElements.push_back(Element(pb[1 + i] % cKinds));
    const uint8_t* pbFiles = pb + 1 + cElements;
    size_t cbFiles = cb - 1 - cElements;
    size_t cbA = pbFiles[0] | pbFiles[1] << 8;
    if (cbA > cbFiles - 2)
        cbA = cbFiles - 2;
    std::string strA((const char*)pbFiles + 2, cbA);
    std::string strB((const char*)pbFiles + 2 + cbA, cbFiles - 2 - cbA);
    WriteFile(strFileA, (const uint8_t*)strA.data(), strA.size());
    WriteFile(strFileB, (const uint8_t*)strB.data(), strB.size());

    std::vector<char*> vecArgv;
    for (std::string& str : vecElements)
        vecArgv.push_back(&str[0]);
    vecArgv.push_back(nullptr);
    int argc = (int)vecElements.size();

    OptScan::optind = 1;
    std::vector<Got> vecGot;
    const char* psz;
    while ((psz = GetNextArg(argc, vecArgv.data())) != nullptr) {
        if (strlen(psz) > CCHRESPARGMAX)
            Fail("too long", vecGot.size(), psz);
        Got got{psz, -1};
        for (int i = 0; i < argc; i++) {
            if (psz == vecArgv[i])
                got.iElement = i;
        }
        vecGot.push_back(got);
    }
    if (GetNextArg(argc, vecArgv.data()) != nullptr || OptScan::optind != argc)
        Fail("not at the end", vecGot.size(), "");
    Compare(ExpectedArgs(vecElements, strA, strB), vecGot);

    if (IsResponseFileOpen())
        Fail("a response file left open", vecGot.size(), "");
    return 0;
}
