// While it watches, busyscan can do nothing but watch: once its set-up is
// done (the iterator loaded, /proc open, the file limit and its priority
// raised), the process gives up every capability it no longer needs, sets
// no-new-privileges, enters its file sandbox and loads its system-call
// filter.  What is in force, and why a part is missing, is a note for -d.
#ifndef BUSYSCAN_OS2_LINUX_CONFINE_H
#define BUSYSCAN_OS2_LINUX_CONFINE_H

// What the watch's snapshots come from: the kernel's task iterator, its
// open-coded walk, or, where neither, /proc alone.
struct CONFINEDWALK {
    int fdLink;             // the iterator's link, or -1
    int fdWalk;             // the walk's program, or -1
    int fdProc;             // /proc, or -1
};

// Confines the process for a watch whose snapshots come from *pwalk.
void ConfineWatch(const CONFINEDWALK* pwalk);

#endif
