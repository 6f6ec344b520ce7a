// The compiled iterator program, built into the binary so that nothing
// has to be installed beside it.  The build names the object file.
#include "os2/linux/taskiter/iterobject.h"

asm(".section .rodata\n"
    ".balign 8\n"
    ".globl abTaskIterObject\n"
    "abTaskIterObject:\n"
    ".incbin \"" TASKITER_OBJECT "\"\n"
    ".globl abTaskIterObjectEnd\n"
    "abTaskIterObjectEnd:\n"
    ".previous\n");
