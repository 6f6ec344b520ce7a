#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, fuzz/corpus/<target>/, from
the cases of the unit tests' tables.  Run it again after changing a table
or a target's input layout; the files it writes are kept in the tree."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# message: flags, repeat length, rc, class, action, locus, text length,
# then the text and the system message (see fuzz/message.cpp).
WRITE, RUNTIME, DOS, DOS_DEBUG = 0, 1, 2, 3
REPEAT, IN_MAIN, IN_HELP, CUT_FAILS, OVERCLAIM = 4, 0x10, 0x20, 0x40, 0x80


def message(name, flags, text=b"", msg=b"", rc=8, cls=1, act=3, loc=2, rep=0):
    head = struct.pack("<BBIbbbH", flags, rep, rc, cls, act, loc, len(text))
    write("message", name, head + text + msg)


def message_seeds():
    for call, who in ((WRITE, "write"), (RUNTIME, "runtime"), (DOS, "dos")):
        message(who + "-empty", call)
        message(who + "-plain", call, b"Expanding ThreadInfos array from 16 to 32")
        message(who + "-noblank", call, b"DosAllocMem")
        message(who + "-percent", call, b"50%s %d")
        message(who + "-linefeed", call, b"first\nsecond")
        message(who + "-tab", call, b"tab\tonly")
        # Lengths 4094 to 4097 around the buffer, with and without a blank.
        for rep in (30, 31, 32, 33):
            message("%s-long-%d" % (who, 4064 + rep), call | REPEAT, b"y", rep=rep)
            message("%s-longblank-%d" % (who, 4064 + rep), call | REPEAT, b"x x", rep=rep)
    message("dos-code0", DOS_DEBUG, b"DosAllocMem", rc=0)
    message("debug-joined", DOS_DEBUG | IN_MAIN, b"DosAllocMem", b"Line one.\r\nLine two.\r\n")
    message("debug-white", DOS_DEBUG | IN_MAIN, b"DosSetPriority", b" \t\r\n \r\n", 87, 7, 1, 1)
    message("debug-emptymsg", DOS_DEBUG | IN_MAIN, b"DosSetPriority", b"", 87, 7, 1, 1)
    message("debug-neither", DOS_DEBUG, b"DosQuerySysState", b"", 31, 13, 5, 1)
    message("debug-help", DOS_DEBUG | IN_HELP, b"DosFreeMem", b"Help text.\r\n", 5, 3, 4, 1)
    message("debug-percent", DOS_DEBUG | IN_MAIN, b"100% of %s", b"Used 100%s %d%%.\r\n")
    message("debug-runs", DOS_DEBUG | IN_MAIN, b"DosAllocMem", b"\r\nA \r\n\r\n B\r\r\nC\n\tD\t\r\n")
    message("debug-signed", DOS_DEBUG, b"x", rc=0xFFFFFFFF, cls=-2, act=-128, loc=0)
    message("debug-long", DOS_DEBUG | IN_MAIN | REPEAT, b"z", b"M" * 1100, rep=0)
    message("debug-full", DOS_DEBUG | IN_MAIN | REPEAT, b"a b", b"text\r\n", rep=28)
    message("debug-cut", DOS_DEBUG | IN_MAIN | IN_HELP | CUT_FAILS, b"x", b"N" * 1030)
    message("debug-overclaim", DOS_DEBUG | IN_MAIN | OVERCLAIM, b"x", b"short\r\n")


if __name__ == "__main__":
    message_seeds()
