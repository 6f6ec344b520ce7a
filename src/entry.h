// The program's top level: parse, run the chosen action, exit.
#ifndef BUSYSCAN_ENTRY_H
#define BUSYSCAN_ENTRY_H

[[noreturn]] void ProgramEntry(int argc, char* argv[]);

// Runs the action that Opt.eAction names and ends the process.
[[noreturn]] void RunAction();

#endif
