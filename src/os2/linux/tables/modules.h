// The modules of the run: one 16-bit handle for each distinct name, the
// same for the whole run, so that a handle kept from one snapshot names
// the same module in every later one.
#ifndef BUSYSCAN_OS2_LINUX_MODULES_H
#define BUSYSCAN_OS2_LINUX_MODULES_H

#include "os2/os2types.h"

// A module name with its terminator; longer names are cut.
#define CCHMODNAME 256

// Handles run from 1 to this; 0 is none.
#define CMODULESMAX 65535

// The handle of pszName, with one user more.  When every handle has been
// given out, the handles of names that no user holds any longer are taken
// back and given to new names.  0 when no handle can be had.
USHORT ModuleAcquire(PCSZ pszName);

// One user fewer; nothing for handle 0.
void ModuleRelease(USHORT usHmte);

// The name of a handle, or null.
PCSZ ModuleName(USHORT usHmte);

// The modules that one snapshot names, each once, in the order in which
// they were first named in it.
void ModuleBeginSnapshot();
void ModuleMarkNamed(USHORT usHmte);
ULONG ModulesNamed();
USHORT ModuleNamed(ULONG i);

// Gives every handle and the name pool back; once no process holds one.
void ModuleFreeAll();

#endif
