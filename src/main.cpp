#include "entry.h"

int main(int argc, char* argv[])
{
    ProgramEntry(argc, argv);
}
