#!/usr/bin/env python3
"""writes_outside.py ROOT TRACE...: reads `strace -ff -y` logs of the calls
that create, change or remove file-system entries and prints each one that
succeeded on an entry outside ROOT. Exit status 1 when there is one, 2 when
the logs show no such call inside ROOT either (the trace saw nothing, so it
proves nothing), 0 otherwise.

Every descriptor in the logs carries its path (`5</dir/name>`); a path
relative to a descriptor, or to the working directory, is joined to it, and
/proc/self/fd/N stands for the path of descriptor N."""

import os
import re
import sys

# Calls by name whose path arguments (by position) are changed, and the
# position of the descriptor each one is relative to (None: the working
# directory, known from the last AT_FDCWD</dir> in the log).
BY_NAME = {
    "creat": [(None, 0)],
    "mkdir": [(None, 0)],
    "mkdirat": [(0, 1)],
    "mknod": [(None, 0)],
    "mknodat": [(0, 1)],
    "rmdir": [(None, 0)],
    "unlink": [(None, 0)],
    "unlinkat": [(0, 1)],
    "rename": [(None, 0), (None, 1)],
    "renameat": [(0, 1), (2, 3)],
    "renameat2": [(0, 1), (2, 3)],
    "link": [(None, 1)],
    "linkat": [(2, 3)],
    "symlink": [(None, 1)],
    "symlinkat": [(1, 2)],
    "chmod": [(None, 0)],
    "fchmodat": [(0, 1)],
    "chown": [(None, 0)],
    "lchown": [(None, 0)],
    "fchownat": [(0, 1)],
    "truncate": [(None, 0)],
    "utime": [(None, 0)],
    "utimes": [(None, 0)],
    "utimensat": [(0, 1)],
    "futimesat": [(0, 1)],
    "setxattr": [(None, 0)],
    "lsetxattr": [(None, 0)],
    "removexattr": [(None, 0)],
    "lremovexattr": [(None, 0)],
}
# Calls on a descriptor (its position).
BY_DESCRIPTOR = {
    "fchmod": 0, "fchown": 0, "ftruncate": 0, "fsetxattr": 0, "fremovexattr": 0,
    "fallocate": 0,
}
OPENS = {"open": (None, 0, 1), "openat": (0, 1, 2), "openat2": (0, 1, 2)}
WRITE_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND")
# Not file-system entries, or the terminal and the bit bucket.
HARMLESS = re.compile(r"^(pipe:|socket:|anon_inode:|/dev/null$|/dev/tty|/dev/pts/)")

CALL = re.compile(r"^(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<ret>-?\d+)(?:<(?P<retpath>[^>]*)>)?")
DESCRIPTOR = re.compile(r"(\d+)<([^>]*)>")
PROC_FD = re.compile(r"^/proc/(?:self|thread-self|\d+)/fd/(\d+)$")


def split_args(text):
    """The top-level arguments of a call, strings still quoted."""
    args, depth, quoted, current, i = [], 0, False, "", 0
    while i < len(text):
        c = text[i]
        if quoted:
            current += c
            if c == "\\" and i + 1 < len(text):
                current += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current += c
        elif c in "[{(<":
            depth += 1
            current += c
        elif c in "]})>":
            depth -= 1
            current += c
        elif c == "," and depth == 0:
            args.append(current.strip())
            current = ""
        else:
            current += c
        i += 1
    if current.strip():
        args.append(current.strip())
    return args


def unquote(arg):
    if arg.startswith('"') and arg.endswith('"'):
        return bytes(arg[1:-1], "utf-8").decode("unicode_escape")
    return None


def descriptor_path(arg):
    m = re.match(r"^(?:AT_FDCWD|\d+)<([^>]*)>$", arg)
    return m.group(1) if m else None


class Trace:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.fds = {}
        self.cwd = None
        self.outside = []
        self.inside = 0

    def resolve(self, base, path):
        m = PROC_FD.match(path)
        if m:
            return self.fds.get(m.group(1), path)
        base = self.cwd if base is None else base
        if path.startswith("/") or base is None:
            return path
        return os.path.join(base, path) if path else base

    def note(self, path, line):
        if path is None or HARMLESS.match(path):
            return
        path = os.path.normpath(path)
        if path == self.root or path.startswith(self.root + "/"):
            self.inside += 1
        else:
            self.outside.append((path, line))

    def read(self, line):
        line = line.rstrip("\n")
        m = CALL.match(line)
        if not m:
            return
        for fd, path in DESCRIPTOR.findall(line):
            self.fds[fd] = path
        cwd = re.search(r"AT_FDCWD<([^>]*)>", line)
        if cwd:
            self.cwd = cwd.group(1)
        if m.group("ret").startswith("-"):
            return
        name, args = m.group("name"), split_args(m.group("args"))
        if name in OPENS:
            base_at, path_at, flags_at = OPENS[name]
            flags = args[flags_at] if flags_at < len(args) else ""
            if any(flag in flags for flag in WRITE_FLAGS):
                self.note(m.group("retpath") or self.resolve(
                    descriptor_path(args[base_at]) if base_at is not None else None,
                    unquote(args[path_at]) or ""), line)
            if m.group("retpath"):
                self.fds[m.group("ret")] = m.group("retpath")
        elif name in BY_NAME:
            for base_at, path_at in BY_NAME[name]:
                base = descriptor_path(args[base_at]) if base_at is not None else None
                path = unquote(args[path_at]) if path_at < len(args) else None
                if path is None:  # utimensat(fd, NULL, ...)
                    self.note(base, line)
                else:
                    self.note(self.resolve(base, path), line)
        elif name in BY_DESCRIPTOR:
            self.note(descriptor_path(args[BY_DESCRIPTOR[name]]), line)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    trace = Trace(argv[1])
    for name in argv[2:]:
        trace.fds, trace.cwd = {}, None
        with open(name, encoding="utf-8", errors="replace") as f:
            for line in f:
                trace.read(line)
    for path, line in trace.outside:
        print(f"written outside {trace.root}: {path}\n    {line}")
    if trace.outside:
        return 1
    if trace.inside == 0:
        print(f"the trace shows no change of any entry, inside {trace.root} or out", file=sys.stderr)
        return 2
    print(f"{trace.inside} changes of entries, all inside {trace.root}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
