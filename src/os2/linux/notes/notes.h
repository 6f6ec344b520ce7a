// The provider's notes (os2/hostnotes.h): each part of the provider adds
// what it has to tell; the program takes them in the order they came.
#ifndef BUSYSCAN_OS2_LINUX_NOTES_H
#define BUSYSCAN_OS2_LINUX_NOTES_H

// Room for the text of one note.
#define CCHHOSTNOTE 512

// Adds a note made from the printf-style format; a note too long is cut.
// When too many wait, the newest is dropped.
void HostNote(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

#endif
