#include "textfile.h"

#define CH_EOT 0x1A    // Ctrl+Z

FILE* OpenTextFile(const char* pszName)
{
    FILE* hFile = fopen(pszName, "rb");
    if (hFile == nullptr)
        return nullptr;
    // A directory opens here but fails its first read; it is no file.
    int ch = getc(hFile);
    if (ch == EOF && ferror(hFile)) {
        fclose(hFile);
        return nullptr;
    }
    if (ch != EOF)
        ungetc(ch, hFile);
    return hFile;
}

// A read counts only the bytes that it stores, so a run of carriage returns
// never reads as the end of the text.  The Ctrl+Z is put back, so that
// every later read stops at it again.
LONG ReadTextFile(FILE* hFile, char* pchBuf, ULONG cbBuf)
{
    ULONG cbStored = 0;
    while (cbStored < cbBuf) {
        int ch = getc(hFile);
        if (ch == EOF)
            break;
        if (ch == CH_EOT) {
            ungetc(ch, hFile);
            break;
        }
        if (ch != '\r')
            pchBuf[cbStored++] = (char)ch;
    }
    if (cbStored == 0 && ferror(hFile))
        return -1;
    return (LONG)cbStored;
}

void CloseTextFile(FILE* hFile)
{
    fclose(hFile);
}
