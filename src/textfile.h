// Files read as text: carriage-return bytes are dropped and a Ctrl+Z byte
// ends the text.
#ifndef BUSYSCAN_TEXTFILE_H
#define BUSYSCAN_TEXTFILE_H

#include <cstdio>

#include "os2/os2types.h"

// Opens an existing file for reading only; null if it cannot be read.
FILE* OpenTextFile(const char* pszName);

// Reads up to cbBuf bytes of text; returns the count stored, 0 at the end
// of the text, -1 on an error before anything was stored.
LONG ReadTextFile(FILE* hFile, char* pchBuf, ULONG cbBuf);

void CloseTextFile(FILE* hFile);

#endif
