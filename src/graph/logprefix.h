// What a central log puts before busyscan's own line: the host that wrote
// it, and where the input has one, an absolute time.  The forms read:
//
//   journalctl -o short, short-precise, and syslog files (RFC 3164):
//       Dec 24 12:00:00[.ffffff] HOST TAG[PID]: LINE
//   journalctl -o short-iso, short-iso-precise, rsyslog's precise files:
//       2026-12-24T12:00:00[.ffffff]+01:00 HOST TAG[PID]: LINE
//   journalctl -o short-full:
//       Thu 2026-12-24 12:00:00[.ffffff] CET HOST TAG[PID]: LINE
//   journalctl -o short-unix:
//       1766574000.123456 HOST TAG[PID]: LINE
//   journalctl -o short-monotonic:
//       [  123.456789] HOST TAG[PID]: LINE
//   syslog on the wire: <PRI> before the forms above, or RFC 5424:
//       <PRI>1 2026-12-24T12:00:00.123456+01:00 HOST APP PROCID MSGID SD LINE
//   journalctl -o json: {"_HOSTNAME": ..., "MESSAGE": ..., ...}
//
// The host of the first forms is all that stands between the time and
// the tag, blanks and all.  The times of short-iso, short-unix, RFC 5424
// and json are absolute; the others are the writer's local time without a
// zone, and are left to busyscan's own stamp.
#ifndef BUSYSCAN_GRAPH_LOGPREFIX_H
#define BUSYSCAN_GRAPH_LOGPREFIX_H

#include <cstdint>

#include "os2/os2types.h"

struct LOGPREFIX {
    const char* pchHost;    // null where the line names no host
    ULONG cchHost;
    const char* pchLine;    // busyscan's line, behind the prefix
    ULONG cchLine;
    bool fAbsolute;         // llAbsolute holds the time the line was logged
    int64_t llAbsolute;     // in seconds since the epoch
};

// Takes the prefix off a line.  A line of no form above is handed back
// whole, with no host: busyscan's own, or one whose prefix the report
// line's parser passes over.  False for a json line that is not a whole
// entry with a message.  What it points to is valid until the next call.
bool TakeLogPrefix(const char* pch, ULONG cch, LOGPREFIX* pPrefix);

#endif
