// The option scanner and the cursor it shares with the argument source.
//
// The scanner keeps its state under the usual names, inside a namespace of
// its own so that they never meet the C library's symbols of the same
// names.  It takes '-' and '/' as switch characters and never prints.
#ifndef BUSYSCAN_GETOPT_H
#define BUSYSCAN_GETOPT_H

namespace OptScan {

// Index of the next element of the argument vector; 1 at start.
extern int optind;
// The argument of the option just returned.
extern char* optarg;
// The option letter just examined.
extern int optopt;

// Returns the next option letter of argv; ':' for an option whose argument
// is missing at the end of argv; '?' for a letter that pszOptions lacks,
// with the letter in optopt; -1 when the options have ended.  A letter
// followed by ':' in pszOptions takes an argument.  After -1 the scan may
// be started again by setting optind.
int getopt(int argc, char* const argv[], const char* pszOptions);

}  // namespace OptScan

#endif
