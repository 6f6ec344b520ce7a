// The provider's confinement of the watch: asked for once by the program,
// it is put in place by the provider when its own set-up is done, at the
// first snapshot, after the program has raised its priority.  From then on
// the process keeps only the rights that its snapshots need, and may make
// only the calls that a watch makes.
#ifndef BUSYSCAN_OS2_HOSTCONFINE_H
#define BUSYSCAN_OS2_HOSTCONFINE_H

void HostConfineAfterSetUp();

#endif
