#!/usr/bin/env python3
"""The terminal layer's include rules, checked from the sources.

- term/pure/ (and the public headers it uses) includes nothing of
  term/platform/ nor a platform header, and no header that makes system
  calls possible;
- no file of term/ includes a file that includes it back (no cycles);
- term/ includes nothing from above it (cellutil/, src/, a screen).
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
term = root / "term"
include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# The public headers of the platform part; every other public header is pure.
platform_public = {"term/terminal.h", "term/fd_io.h", "term/thread.h"}
# Headers through which code reaches the system's calls.
system_headers = re.compile(
    r"^(unistd|fcntl|poll|termios|signal|pthread|dlfcn|time|sys/.*)\.h$|^(thread|mutex|csignal|ctime)$"
)


def name_of(path):
    rel = path.relative_to(term)
    if rel.parts[0] == "include":
        return "/".join(rel.parts[1:])
    return "term/" + "/".join(rel.parts)


files = {name_of(p): p for p in term.rglob("*") if p.suffix in (".h", ".cpp")}
graph = {}
failures = []
for name, path in sorted(files.items()):
    text = path.read_text()
    local = []
    pure = name.startswith("term/pure/") or (
        path.is_relative_to(term / "include") and name not in platform_public
    )
    for kind, inc in include_re.findall(text):
        if kind == '"' and inc in files:
            local.append(inc)
        if (kind == '"' and inc.startswith(("cellutil/", "src/"))) or inc.endswith("screen.h"):
            failures.append(f"{name}: the terminal layer includes {inc}, which sits above it")
        if not pure:
            continue
        if kind == '"' and (inc.startswith("term/platform/") or inc in platform_public):
            failures.append(f"{name}: the pure part includes {inc}")
        if kind == "<" and system_headers.match(inc):
            failures.append(f"{name}: the pure part includes <{inc}>")
    graph[name] = local

# Cycles, by depth-first search.
state = {}


def visit(node, trail):
    state[node] = "open"
    for nxt in graph.get(node, []):
        if state.get(nxt) == "open":
            cycle = trail[trail.index(nxt):] + [nxt]
            failures.append("include cycle: " + " -> ".join(cycle))
        elif nxt not in state:
            visit(nxt, trail + [nxt])
    state[node] = "done"


for node in sorted(graph):
    if node not in state:
        visit(node, [node])

for f in failures:
    print("layers:", f)
if failures:
    sys.exit(1)
print(f"layers: {len(files)} files of term/ hold to the rules")
