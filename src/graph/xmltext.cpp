/*
 * Writes and counts text as XML characters, working straight from raw bytes. CharLength judges the
 * bytes at one position; WriteXmlText and CountXmlChars both advance by its answer, or by a single
 * byte when it is 0, so they agree on what one character is.
 */
#include "graph/xmltext.h"

// The length of the valid UTF-8 sequence at pch that encodes a character
// XML allows and that is no control character; 0 if there is none.
static ULONG CharLength(const unsigned char* pb, ULONG cb)
{
    unsigned char b = pb[0];
    if (b < 0x80)
        return b >= 0x20 && b != 0x7F ? 1 : 0;
    ULONG cbChar = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (cbChar == 0 || cbChar > cb)
        return 0;
    // Keeps the payload bits of the lead byte: for two bytes 0x7F >> 2 is 0x1F, five bits.
    ULONG ulChar = b & (0x7F >> cbChar);
    for (ULONG i = 1; i < cbChar; i++) {
        if ((pb[i] & 0xC0) != 0x80)
            return 0;
        ulChar = (ulChar << 6) | (pb[i] & 0x3F);
    }
    static const ULONG aulLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must reach.
    if (ulChar < aulLeast[cbChar] || ulChar > 0x10FFFF || (ulChar >= 0xD800 && ulChar <= 0xDFFF))
        return 0;
    if (ulChar <= 0x9F || ulChar == 0xFFFE || ulChar == 0xFFFF)
        return 0;
    return cbChar;
}

static void WriteChar(FILE* hFile, const char* pch, ULONG cbChar)
{
    if (cbChar == 0) {
        fputc('?', hFile);
        return;
    }
    // The first byte is enough, since no byte of a longer sequence is below 0x80.
    switch (pch[0]) {
    case '&': fputs("&amp;", hFile); return;
    case '<': fputs("&lt;", hFile); return;
    case '>': fputs("&gt;", hFile); return;
    case '"': fputs("&quot;", hFile); return;
    case '\'': fputs("&apos;", hFile); return;
    default: fwrite(pch, 1, cbChar, hFile); return;
    }
}

void WriteXmlText(FILE* hFile, const char* pch, ULONG cch, ULONG cCharsMax)
{
    ULONG cChars = 0;
    for (ULONG i = 0; i < cch; cChars++) {
        // Tested before writing, so a text of exactly cCharsMax characters gets no ellipsis.
        if (cChars == cCharsMax) {
            fputs("\xE2\x80\xA6", hFile);
            return;
        }
        ULONG cbChar = CharLength(reinterpret_cast<const unsigned char*>(pch + i), cch - i);
        WriteChar(hFile, pch + i, cbChar);
        i += cbChar == 0 ? 1 : cbChar;
    }
}

ULONG CountXmlChars(const char* pch, ULONG cch)
{
    ULONG cChars = 0;
    for (ULONG i = 0; i < cch; cChars++) {
        ULONG cbChar = CharLength(reinterpret_cast<const unsigned char*>(pch + i), cch - i);
        i += cbChar == 0 ? 1 : cbChar;
    }
    return cChars;
}
