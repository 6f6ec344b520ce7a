#include "entry.h"
#include "os2/signals.h"

int main(int argc, char* argv[])
{
    EndOnBrokenPipe();
    ProgramEntry(argc, argv);
}
