// Help, version and usage reports; each ends the process.
#ifndef BUSYSCAN_USAGE_H
#define BUSYSCAN_USAGE_H

// The help text; status 255.
[[noreturn]] void ShowUsage();

// The name and the version, with no line end; status 0.
[[noreturn]] void ShowVersion();

// A line end, the message, a line end, then the usage line; status 255.
// With a null format the usage line alone.
[[noreturn]] void UsageError(const char* pszFormat, ...)
    __attribute__((format(printf, 1, 2)));

#endif
