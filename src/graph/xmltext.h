// Names from the log as XML text.  The log's bytes are outside input: what
// is no valid UTF-8, no character of XML 1.0, or a control character is
// written as '?', and the five characters of the markup are escaped.
#ifndef BUSYSCAN_GRAPH_XMLTEXT_H
#define BUSYSCAN_GRAPH_XMLTEXT_H

#include <cstdio>

#include "os2/os2types.h"

// Writes at most cCharsMax characters of the text, and an ellipsis in
// place of the rest when more follow.
void WriteXmlText(FILE* hFile, const char* pch, ULONG cch, ULONG cCharsMax);

// The characters WriteXmlText would show of the whole text.
ULONG CountXmlChars(const char* pch, ULONG cch);

#endif
