#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, fuzz/corpus/<target>/, from
the cases of the unit tests' tables.  Run it again after changing a table
or a target's input layout; the files it writes are kept in the tree.
Files named regress-* are inputs that once showed a fault, kept as they
were found."""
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


# argsource: the count of elements less one, one kind byte per element,
# the size of file A, file A, file B (see fuzz/argsource.cpp).
KIND = {"@A": 0, "@@A": 1, "@  A": 2, "@B": 3, "@@B": 4, "@missing": 5, "@": 6,
        "@@": 7, "": 8, "-c": 9, "foo": 10, "@dir": 11}


def argsource(name, elements, a=b"", b=b""):
    head = bytes([len(elements) - 1] + [KIND[e] for e in elements])
    write("argsource", name, head + struct.pack("<H", len(a)) + a + b)


def letters(n, first=0):
    return bytes(ord("a") + (first + i) % 26 for i in range(n))


def argsource_seeds():
    plain = [
        ("blank", b"-c 5"), ("quotes", b'"a b"   c'), ("quoteinside", b'a"b c"d'),
        ("leadingblank", b'" x"'), ("endinquotes", b'"abc'), ("backslash", b"C:\\dir\\file"),
        ("crlf", b"-c\r\n5\r\n-d\r\n"), ("crinquotes", b'"a\r\nb"'),
        ("onlycr", b"\r" * 300 + b"x"), ("nothing", b""), ("separators", b" \t\n\r\n  \n\t"),
        ("tabs", b"a\tb\nc"), ("nonesting", b"@rsp"), ("ctrlz", b"a b\x1ac d"),
        ("ctrlzlast", b"a\r\n\x1a"), ("ctrlzinquotes", b'"a b\x1a c"'), ("emptyquotes", b'""'),
        ("emptyquotesbetween", b'a "" b'), ("lonequote", b'"'), ("emptyquotesword", b'""x'),
        ("127", letters(127)), ("128", letters(128)), ("129", letters(129)),
        ("200", letters(200) + b" z"), ("quotecut", b'"' + letters(130) + b' x"y'),
        ("quotedblanks", b'"' + b" " * 127 + b'ab"'),
    ]
    escaped = [
        ("escblank", b"a\\ b"), ("escquotes", b'\\"x\\"'), ("escbackslash", b"\\\\"),
        ("escend", b"ab\\"), ("esclone", b"ab \\"), ("esclinefeed", b"a\\\nb"),
        ("escinquotes", b'"a\\"b c"'), ("esccr", b"a\\\r\nb"), ("escctrlz", b"a\\\x1ab"),
        ("esccut", letters(126) + b"\\x" + b"yz"), ("esccut127", letters(127) + b"\\x"),
    ]
    for name, text in plain:
        argsource("at-" + name, ["@A"], text)
    for name, text in escaped:
        argsource("atat-" + name, ["@@A"], text)
    for elements in (["-c", "", "@"], ["@missing"], ["@"], ["@@"], ["@dir"], ["@  A"],
                     ["@A", "@@B"], ["foo", "@B", "@A", "@B", "foo"]):
        argsource("elements-" + "_".join(e.strip("@ ") or "at" for e in elements),
                  elements, b"-c 5", b"a\\ b")


# parseargs: the response file's text, then the argument vector from
# argv[0] on, all NUL-separated (see fuzz/parseargs.cpp).
def parseargs(name, argv, resp=b""):
    write("parseargs", name, resp + b"".join(b"\0" + a.encode() for a in argv))


def parseargs_seeds():
    cases = [
        [], ["-w"], ["-c7"], ["-c", "7"], ["/c", "7"], ["-c", "0"], ["-c", "7x"],
        ["-c", "4294967295"], ["-dc7"], ["-d", "-d", "-d"], ["/dd", "-dd"], ["-i", "2"],
        ["-i", "1.5"], ["-i4294967"], ["-l", "1"], ["-l", "4294967295"], ["-s"], ["-u"],
        ["-s", "-u"], ["-us"], ["-c", "1", "-c", "2"], ["-d", "--"], ["-d", "/-"],
        ["-h"], ["-?"], ["/?"], ["-hx"], ["-wsd?"], ["-x", "-h"], ["-V"], ["-V", "-x"],
        ["-Vh"], ["foo", "-V"], ["-c", "-V"], ["-D"], ["-:"], ["-c"], ["-dc"], ["-c", "-5"],
        ["-c", ""], ["-c", " 5"], ["-c", "4294967296"], ["-i", "x"], ["-i", "0"], ["-i", "00"],
        ["-i", "4294968"], ["-i", "99999999999"], ["-l", "-1"], ["-l", "0"],
        ["-l", "4294967296"], ["-c5", "-l0", "-x"], ["foo"], [""], ["-d", "", "foo"],
        ["-dcx"], ["/dsx"], ["/d/h"], ["-d-h"], ["--", "-c", "5"], ["-"], ["/"], ["---"],
        ["@R"], ["-d", "@@R"], ["@missing"],
    ]
    for i, argv in enumerate(cases):
        parseargs("case%02d" % i, ["busyscan"] + argv, b" -c 5 \r\n" if "@R" in argv else b"")
    parseargs("emptyresp", ["busyscan", "-d", "@R"], b" \t\r\n\n  \r\n")
    parseargs("escresp", ["busyscan", "@@R"], b"a\\ b")
    for i, arg0 in enumerate(["C:\\TOOLS\\PROBE.EXE", "C:\\A.B\\Prog.Ver.EXE", "PROBE.EXE",
                              "C:/TOOLS/PROBE.EXE", "C:\\TOOLS\\", "\\" + "N" * 300]):
        parseargs("name%d" % i, [arg0, "-V"])
    parseargs("noargv", [])


# statline: the first byte's low bit chooses raw bytes (0) or the fields
# of a kernel's text (1), see fuzz/statline.cpp.
def statline_seeds():
    raws = [
        b"1234 (bash) S 1 1234 1234 34816 1234 4194560 100 0 0 0 12 34 0 0 20 0 1 0 5678 "
        b"8192000 500 18446744073709551615 1 1 0 0 0 0 65536 3670020 1266777851 0 0 0 17 3 "
        b"0 0 0 0 0 0 0 0 0 0 0 0 0\n",
        b"7 (a) (b) c) R 1 1 1 0 -1 69238880 0 0 0 0 5 6 0 0 20 0 3 0 99 0 0 0\n",
        b"8 (kworker/u16:3-events_unbound) I 2 0 0 0 -1 69238880 0 0 0 0 0 1 0 0 20 0 1 0 7\n",
        b"9 (\xff\xfe bad\n name) Z 1 1 1 0 -1 4194572 0 0 0 0 0 0 0 0 20 0 1 0 7\n",
        b"10 (x", b"11 ) (", b"", b"12 (x) S",
    ]
    for i, raw in enumerate(raws):
        write("statline", "raw%d" % i, b"\0" + raw)
    for i in range(4):
        write("statline", "fields%d" % i, b"\1" + bytes(range(i * 37 % 256, 256)) + b") ( x")


# graphlog: the first byte modulo 3 chooses one raw line (0), the fields of
# a line (1) or a whole log (2), see fuzz/graphlog.cpp.
def graphlog_seeds():
    lines = [
        b"2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 1000 mSec running",
        b"2026-12-22 21:14:03 my app     PID    37 TID    4 u: 310 s:  62 mSec blocked",
        b"Dec 22 21:14:03 host busyscan[812]: 2026-12-22 21:14:03 sshd PID 9 TID 9  20 mSec running",
        b"2026-12-22 21:14:03  PID 5 TID 6   7 mSec void",
        b"2026-12-22 21:14:03 a\x1b[2J\xff PID 1 TID 2 4294967295 mSec running",
        b"DosSetPriority failed", b"", b"2026-12-22 21:14:03 cut PID 1 TID 2 10",
    ]
    for i, line in enumerate(lines):
        write("graphlog", "raw%d" % i, b"\0" + line)
    for i in range(3):
        write("graphlog", "fields%d" % i, b"\1" + bytes(range(i * 53 % 256, 256)))
    log = b"\n".join(lines[:5] + [
        b"2026-12-22 21:14:04 python3.11 PID  4711 TID 4712 1000 mSec running",
        b"2026-12-22 21:20:00 python3.11 PID  4711 TID 4712  500 mSec running",
        b"2026-12-21 08:00:00 early PID 1 TID 1 100 mSec running",
        b"2027-01-30 08:00:00 late PID 1 TID 1 100 mSec running",
    ])
    write("graphlog", "log0", b"\2" + log + b"\n")
    line = b"2026-12-22 21:14:03 fidhelper PID 9886 TID 9887 1000 mSec running"
    write("graphlog", "fleet0", b"\2" + b"".join([
        b"Dec 22 21:14:03 web 01 busyscan[812]: " + line + b"\n",
        b"2026-12-22T22:14:03.5+01:00 db01 busyscan[1]: " + line + b"\n",
        b"1766438043.25 web02 busyscan[1]: " + line + b"\n",
        b"<30>1 2026-12-22T21:14:03Z h5424 busyscan 1 - [a b=\"]\"] \xef\xbb\xbf" + line + b"\n",
        b'{"__REALTIME_TIMESTAMP":"1766438043000000","_HOSTNAME":"j\\u00e9","MESSAGE":"' + line + b'"}\n',
        b'{"_HOSTNAME":"bytes","MESSAGE":[50,48,50,54,255]}\n',
        b'{"MESSAGE":["' + line + b'","again"],"X":{"y":[1,null,true]}}\n',
    ]))
    write("graphlog", "log1", b"\2" + b"".join(
        b"2026-12-22 21:%02d:%02d t%d PID 1 TID %d  %d mSec running\n" % (i // 60, i % 60, i % 11, i % 13, i * 7 % 1000)
        for i in range(300)))


# namebytes: the bytes are the name (see fuzz/namebytes.cpp); the inputs
# of tests/live/namebytes_test.cpp.
def namebytes_seeds():
    names = {
        "plain": b"sp in (x).exe", "linefeed": b"x\n2026-12-23 sshd", "escape": b"\x1b[31mred",
        "del": b"a\x7fb", "c1": b"\xc2\x80\xc2\x9b[1m\xc2\x9f", "latin1": b"\xc2\xa0\xc3\xbf",
        "cyrillic": "\u043f\u0440\u043e\u0446".encode(), "cjk": "\u670d\u52a1".encode(),
        "emoji": "\U0001f525".encode(), "max": b"\xf4\x8f\xbf\xbf\xef\xbf\xbd",
        "above": b"\xf4\x90\x80\x80", "leads": b"\xf5\xf8\xfe\xff", "overlong2": b"\xc0\xaf",
        "overlong3": b"\xe0\x80\xaf", "overlong4": b"\xf0\x80\x80\xaf", "surrogate": b"\xed\xa0\x80",
        "stray": b"a\x80b\xbf", "cut": b"ab\xe6\x9c", "cutletter": b"\xf0\x9fx",
        "nul": b"ab\0\x1b",
    }
    for name, data in names.items():
        write("namebytes", name, data)


# taskstream: the first byte's low bit chooses raw bytes (0) or records
# with a fault (1), see fuzz/taskstream.cpp.  Records are 96 bytes: kind,
# number, ids, state, exit state, flags, pad, six times, the name.
TASK, END = 0x5441534B, 0x454E4421
FAULTS = ["none", "cutshort", "cutrecord", "outofplace", "behindend", "noend"]


def taskrec(kind, seq, pid=1, tid=1, comm=b"init"):
    return struct.pack("<8I6Q16s", kind, seq, pid, tid, 1, 0, 0x400100, 0,
                       10**9, 2 * 10**8, 12 * 10**8, 0, 0, 5 * 10**9, comm)


def taskstream_seeds():
    stream = taskrec(TASK, 0) + taskrec(TASK, 1, 1, 2) + taskrec(TASK, 2, 7, 7, b"kworker/0:1") \
        + taskrec(END, 2)
    write("taskstream", "raw-whole", b"\0" + stream)
    write("taskstream", "raw-cut", b"\0" + stream[:-40])
    # Counts and sizes come from the end of the input, records from its
    # start: three records, the fault, then reads of 20 bytes.
    body = bytes(range(256)) + bytes(range(8))
    for i, fault in enumerate(FAULTS):
        write("taskstream", "records-" + fault, b"\1" + body + bytes([19] * 16) + bytes([i, 3]))


if __name__ == "__main__":
    message_seeds()
    argsource_seeds()
    parseargs_seeds()
    statline_seeds()
    graphlog_seeds()
    namebytes_seeds()
    taskstream_seeds()
