// The arguments that follow the options, with response files expanded.
#ifndef BUSYSCAN_ARGSOURCE_H
#define BUSYSCAN_ARGSOURCE_H

// The read buffer of a response file, which also holds the argument being
// built; an argument read from a file is at most one character shorter.
#define CBRESPBUF 128
#define CCHRESPARGMAX (CBRESPBUF - 1)

// Returns the next argument from argv[OptScan::optind] on, or null when
// none is left.  An element "@name" is replaced by the arguments of the
// file name, "@@name" the same with backslash escapes; an element whose
// file cannot be opened is returned itself.  An argument read from a file
// stays valid until the next call.
char* GetNextArg(int argc, char* argv[]);

#endif
