// The bytes of a name that may be shown: a name read from the machine may
// hold any byte, and one that reached a line as it is could end the line,
// forge another or drive the terminal that shows it.
#ifndef BUSYSCAN_OS2_LINUX_NAMEBYTES_H
#define BUSYSCAN_OS2_LINUX_NAMEBYTES_H

#include "os2/os2types.h"

// The character that stands for each byte that may not be shown.
#define CHNAMEREPLACED '?'

// Replaces, in place, each byte of the terminated name that is a control
// character (C0, DEL or C1) or not part of well-formed UTF-8 with '?'.
// The name keeps its length; well-formed characters and blanks stay.
void CleanName(PSZ pszName);

#endif
