// Fuzz target: the host provider's cleaning of names read from the
// machine.  The input is the name; its bytes behind a NUL are left out,
// as no name read holds one.  The cleaned name must keep its length,
// differ from the input only in '?', hold no control character (C0, DEL,
// C1) and be well-formed UTF-8, and stay as it is when cleaned again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os2/linux/names/namebytes.h"

namespace {

void Fail(const char* pszWhat, const std::string& strIn, const std::string& strOut)
{
    fprintf(stderr, "%s:\n", pszWhat);
    for (const std::string* pstr : {&strIn, &strOut}) {
        for (unsigned char b : *pstr)
            fprintf(stderr, "%02x ", b);
        fprintf(stderr, "\n");
    }
    abort();
}

// The length of the well-formed character at str[i] by the definition of
// the Unicode standard (a code point from its bytes), or 0.
size_t CharacterLength(const std::string& str, size_t i)
{
    unsigned char b = (unsigned char)str[i];
    size_t cb = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (cb == 0 || i + cb > str.size())
        return 0;
    uint32_t cp = cb == 1 ? b : b & (0x7F >> cb);
    for (size_t k = 1; k < cb; k++) {
        unsigned char bNext = (unsigned char)str[i + k];
        if ((bNext & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (bNext & 0x3F);
    }
    static const uint32_t acpLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < acpLeast[cb] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        return 0;
    return cb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb)
{
    std::string strIn(reinterpret_cast<const char*>(pb), strnlen(reinterpret_cast<const char*>(pb), cb));
    std::string strOut = strIn;
    CleanName(&strOut[0]);
    if (strlen(strOut.c_str()) != strIn.size())
        Fail("length changed", strIn, strOut);
    for (size_t i = 0; i < strIn.size(); i++) {
        if (strOut[i] != strIn[i] && strOut[i] != '?')
            Fail("a byte other than '?' put in", strIn, strOut);
    }
    for (size_t i = 0; i < strOut.size();) {
        size_t cbChar = CharacterLength(strOut, i);
        if (cbChar == 0)
            Fail("a control or a byte outside well-formed UTF-8 left", strIn, strOut);
        i += cbChar;
    }
    std::string strAgain = strOut;
    CleanName(&strAgain[0]);
    if (strAgain != strOut)
        Fail("cleaning again changed it", strOut, strAgain);
    return 0;
}
