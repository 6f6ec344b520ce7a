// The compiled walk program, built into the binary so that nothing has to
// be installed beside it.  The build names the object file.
#include "os2/linux/taskwalk/walkobject.h"

asm(".section .rodata\n"
    ".balign 8\n"
    ".globl abTaskWalkObject\n"
    "abTaskWalkObject:\n"
    ".incbin \"" TASKWALK_OBJECT "\"\n"
    ".globl abTaskWalkObjectEnd\n"
    "abTaskWalkObjectEnd:\n"
    ".previous\n");
