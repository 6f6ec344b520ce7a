// Standard output, where report lines and messages go, and the end of the
// program.  A write that fails (a full disk, a device that takes nothing)
// loses lines, never silently: the first failure of each cause is said on
// standard error, the next line that goes out starts on a line of its own,
// so that a cut line stays alone and readers skip it, and the program's
// exit status says that output was lost.
#ifndef BUSYSCAN_MSG_OUTPUT_H
#define BUSYSCAN_MSG_OUTPUT_H

#include <cstddef>

// The exit status of a run that lost output and would otherwise end well.
#define EXIT_OUTPUT_LOST 1

// Makes standard output unbuffered, so that every write reaches the
// device at once and its failure is seen where it happens.
void BeginOutput();

// Writes the lines added so far and then cb bytes, whole lines as a rule;
// false when they could not all go out.
bool WriteOutput(const char* pch, size_t cb);

// Adds a line to those that go out together at the next FlushOutput or
// WriteOutput, a block at a time: a pass's report lines.
void AddOutputLine(const char* pch, size_t cch);
void FlushOutput();

// Whether a write has failed in this run; ForgetOutputLost begins a new
// run in the same process (for the tests).
bool OutputLost();
void ForgetOutputLost();

// Ends the program with iStatus, or with EXIT_OUTPUT_LOST in place of a
// status 0 when output was lost.
[[noreturn]] void EndProgram(int iStatus);

#endif
