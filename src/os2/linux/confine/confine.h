// While it watches, busyscan can do nothing but watch: once its set-up is
// done (the iterator loaded, /proc open, the file limit and its priority
// raised), the process gives up every capability it no longer needs, sets
// no-new-privileges, enters its file sandbox and loads its system-call
// filter.  What is in force, and why a part is missing, is a note for -d.
#ifndef BUSYSCAN_OS2_LINUX_CONFINE_H
#define BUSYSCAN_OS2_LINUX_CONFINE_H

// Confines the process for a watch whose snapshots come from the iterator
// of link fdLink (fIterator) or from /proc, open as fdProc (-1 if not).
void ConfineWatch(bool fIterator, int fdLink, int fdProc);

#endif
