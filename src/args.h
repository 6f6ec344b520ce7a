// Option parsing, help and version.
#ifndef BUSYSCAN_ARGS_H
#define BUSYSCAN_ARGS_H

// Fills Opt from the command line; returns only when the whole command line
// is valid, with Opt.eAction at eActionWatch.  Help, version and usage
// errors end the process from inside.
void ParseArgs(int argc, char* argv[]);

#endif
