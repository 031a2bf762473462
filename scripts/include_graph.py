#!/usr/bin/env python3
"""The include graph between the project's folders (src/<component>,
src/platform/<library>, host, fleet): prints each folder's dependencies and
fails when the graph has a loop, so a layering mistake shows at once.

  include_graph.py [ROOT]
"""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
search = [os.path.join(root, "include", "sorvane"), os.path.join(root, "src"), root]


def folder_of(rel):
    """The folder a file (relative to a search root) belongs to."""
    parts = rel.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else None


def resolve(name):
    for base in search:
        if os.path.isfile(os.path.join(base, name)):
            return folder_of(name)
    return None


edges = {}
for top in ("src", os.path.join("include", "sorvane"), "host", "fleet"):
    base = os.path.join(root, top)
    for dirpath, _, names in os.walk(base):
        for n in names:
            if not n.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, n)
            rel = os.path.relpath(path, os.path.join(root, "src") if top != "host" and top != "fleet" else root)
            if top.startswith("include"):
                rel = os.path.relpath(path, base)
            me = folder_of(rel) if top not in ("host", "fleet") else top
            if me is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for name in include.findall(f.read()):
                    other = resolve(name)
                    if other and other != me:
                        edges.setdefault(me, set()).add(other)

for me in sorted(edges):
    print("%s -> %s" % (me, ", ".join(sorted(edges[me]))))

state, loop = {}, []


def visit(node, trail):
    state[node] = 1
    for nxt in sorted(edges.get(node, ())):
        if state.get(nxt) == 1:
            loop.append(trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt])
        elif nxt not in state:
            visit(nxt, trail + [nxt])
    state[node] = 2


for node in sorted(edges):
    if node not in state:
        visit(node, [node])
if loop:
    print("include loops: " + "; ".join(" -> ".join(l) for l in loop))
    sys.exit(1)
print("no include loop between folders")
