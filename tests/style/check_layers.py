#!/usr/bin/env python3
"""Fails when an #include of src/ runs against the layering.

- A library includes only its own headers and those of the libraries below
  it: platform < core < chain < net < wallet < rpc < node < gui. The
  programs at the top of src/ may include any of them.
- Inside chain/, a group includes only its own headers and those of the
  groups below it (CHAIN_GROUPS, lowest first; "" is chain/ itself, the chain
  state). Each group's main header says the same in its opening.
- Inside chain/, no two units (a .cpp with its .h) include each other, even
  through others.

Usage: check_layers.py SOURCE_ROOT
"""

import os
import re
import sys

LIBRARIES = ["platform", "core", "chain", "net", "wallet", "rpc", "node", "gui"]
CHAIN_GROUPS = ["base", "params", "storage", "rules", "syncpoint", "pool", "stake", "", "mining"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_includes(path):
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def resolve(src, path, name):
    """The included file relative to src/, or None for a file outside it
    (generated or external headers)."""
    for base in (src, os.path.dirname(path)):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate) and candidate.startswith(src + os.sep):
            return os.path.relpath(candidate, src).replace(os.sep, "/")
    return None


def library_of(rel):
    parts = rel.split("/")
    return parts[0] if len(parts) > 1 and parts[0] in LIBRARIES else None


def chain_group_of(rel):
    parts = rel.split("/")
    if parts[0] != "chain":
        return None
    return parts[1] if len(parts) > 2 else ""


def group_name(group):
    return "chain/" + group if group else "chain/ (the chain state)"


def find_circles(edges):
    """The strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on_stack, circles = {}, {}, [], set(), []
    counter = [0]

    def visit(unit):
        index[unit] = low[unit] = counter[0]
        counter[0] += 1
        stack.append(unit)
        on_stack.add(unit)
        for other in sorted(edges.get(unit, ())):
            if other not in index:
                visit(other)
                low[unit] = min(low[unit], low[other])
            elif other in on_stack:
                low[unit] = min(low[unit], index[other])
        if low[unit] == index[unit]:
            component = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                component.append(other)
                if other == unit:
                    break
            if len(component) > 1:
                circles.append(sorted(component))

    sys.setrecursionlimit(max(1000, 10 * len(edges)))
    for unit in sorted(edges):
        if unit not in index:
            visit(unit)
    return circles


def check(root):
    src = os.path.normpath(os.path.join(root, "src"))
    faults = []
    units = {}  # chain unit -> {included chain unit: first include seen}
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            library = library_of(rel)
            group = chain_group_of(rel)
            if group is not None and group not in CHAIN_GROUPS:
                faults.append(f"src/{rel}: chain/{group} is no group of the chain's order")
                continue
            unit = os.path.splitext(rel)[0] if group is not None else None
            if unit:
                units.setdefault(unit, {})
            for number, included in read_includes(path):
                target = resolve(src, path, included)
                if target is None:
                    continue
                where = f"src/{rel}:{number}: includes {included}"
                target_library = library_of(target)
                if library and target_library and LIBRARIES.index(target_library) > LIBRARIES.index(library):
                    faults.append(f"{where}: {library} lies below {target_library}")
                target_group = chain_group_of(target)
                if group is None or target_group is None:
                    continue
                if target_group not in CHAIN_GROUPS:
                    continue  # reported for the file itself
                if CHAIN_GROUPS.index(target_group) > CHAIN_GROUPS.index(group):
                    faults.append(f"{where}: {group_name(group)} lies below {group_name(target_group)}")
                target_unit = os.path.splitext(target)[0]
                if target_unit != unit:
                    units[unit].setdefault(target_unit, where)
    for circle in find_circles(units):
        members = set(circle)
        links = [units[a][b] for a in circle for b in sorted(units[a]) if b in members]
        faults.append("circle of units: " + ", ".join(circle) + "\n    " + "\n    ".join(links))
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layering")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
