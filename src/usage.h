// Help and usage reports; both end the process with status 255.
#ifndef BUSYSCAN_USAGE_H
#define BUSYSCAN_USAGE_H

[[noreturn]] void ShowUsage();

// A line end, the message, a line end, then the usage line.  With a null
// format the usage line alone.
[[noreturn]] void UsageError(const char* pszFormat, ...)
    __attribute__((format(printf, 1, 2)));

#endif
