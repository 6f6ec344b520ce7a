/*
 * Prepares pipe handling and asks for confinement before the program proper runs.
 */
#include "entry.h"
#include "os2/hostconfine.h"
#include "os2/signals.h"

int main(int argc, char* argv[])
{
    EndOnBrokenPipe();
    HostConfineAfterSetUp();
    ProgramEntry(argc, argv);
}
