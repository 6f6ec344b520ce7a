// The process's capabilities: which it holds, and giving up all but some.
#ifndef BUSYSCAN_OS2_LINUX_CAPABILITIES_H
#define BUSYSCAN_OS2_LINUX_CAPABILITIES_H

#include <cstdint>

// A set of capabilities, bit n for capability n (linux/capability.h).
typedef uint64_t CAPSET;

#define CAPBIT(cap) ((CAPSET)1 << (cap))

// The capabilities in effect now.
CAPSET EffectiveCapabilities();

// Keeps the capabilities of keep that are held and drops every other from
// the effective, permitted, inheritable and ambient sets, and from the
// bounding set where the process may change it (CAP_SETPCAP); then sets
// no-new-privileges, so that none comes back through exec.  0, or the
// errno value of the step that failed.
int KeepOnlyCapabilities(CAPSET keep);

// Whether the process may still gain a capability: no-new-privileges set.
bool HasNoNewPrivileges();

#endif
