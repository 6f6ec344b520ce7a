// A pipe on standard input holds 64 kilobytes by default, so a reader as
// fast as this one would sleep and be woken again for every 64 kilobytes
// that the writer gives; it asks for a larger pipe once, where it may.
#ifndef BUSYSCAN_GRAPH_INPUTPIPE_H
#define BUSYSCAN_GRAPH_INPUTPIPE_H

// Widens the pipe of fd, if it is one, to the size of a read block; a
// pipe that cannot be widened stays as it was.
void WidenInputPipe(int fd);

#endif
