#!/usr/bin/env python3
"""Checks that the program's folders include each other one way only, and the areas downwards.

A folder depends on another when one of its files includes a file of the other. Folders are taken
at two levels: the areas (src/<area>) and their parts (src/<area>/<part>; the files directly in
src/<area> form a part of their own). At each level no folder may depend, directly or through
others, on a folder that depends on it: a circle means neither can be understood, built or tested
without the other. Every circle found is printed with one include that makes each of its steps.

The areas are layers, lowest first (LAYERS): an area includes only from the areas below it. Every
include that runs upwards is printed, and so is an area the order does not place; either fails
the check as a circle does.

Usage: scripts/include-cycles.py [source folder]   (default src)
"""

import os
import re
import sys

# platform: stand-ins for the Windows platform; services: the sign-in, signing, update and message
# board services; core: the client's core the views share (the server interface, the client-wide
# variables, the list reader, the workers' base, the views' look and interface); shell: the main
# window's views and forms; bids: the bids views; app: where they all meet.
LAYERS = ('platform', 'services', 'core', 'shell', 'bids', 'app')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def folder_at(rel, level):
    """The folder of the file `rel` (a path under the source folder) at `level` (1 or 2)."""
    parts = rel.split('/')[:-1]
    return '/'.join(parts[:level]) if parts else '.'


def read_includes(root):
    """Yields (including file, included file) for every quoted include that names a file of ours.
    An include is looked up as the compiler does: beside the including file, then from the source
    folder and from the platform folder (the two include roots of the libraries)."""
    roots = [root, os.path.join(root, 'platform')]
    for top, _dirs, files in os.walk(root):
        for name in files:
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(top, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                for base in [top] + roots:
                    candidate = os.path.normpath(os.path.join(base, target))
                    if os.path.isfile(candidate):
                        yield os.path.relpath(path, root), os.path.relpath(candidate, root)
                        break


def circles(edges):
    """The strongly connected components of more than one folder (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative, so that a long chain of folders cannot exhaust the recursion limit.
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def against_layers(includes):
    """Prints every include from an area to one above it, and every area outside LAYERS; returns
    whether there was any."""
    rank = {area: i for i, area in enumerate(LAYERS)}
    failed = False
    unplaced = set()
    for source, target in includes:
        a, b = folder_at(source, 1), folder_at(target, 1)
        for area in (a, b):
            if area != '.' and area not in rank and area not in unplaced:
                unplaced.add(area)
                failed = True
                print(f'include-cycles: the area {area} has no place in the layer order {" < ".join(LAYERS)}')
        if a in rank and b in rank and rank[b] > rank[a]:
            failed = True
            print(f'include-cycles: {source} includes {target}: {a} is below {b} in the layer order '
                  f'{" < ".join(LAYERS)}')
    return failed


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else 'src'
    includes = sorted(set(read_includes(root)))
    failed = against_layers(includes)
    for level, what in ((1, 'areas'), (2, 'parts')):
        edges, example = {}, {}
        for source, target in includes:
            a, b = folder_at(source, level), folder_at(target, level)
            if a == b:
                continue
            edges.setdefault(a, set()).add(b)
            example.setdefault((a, b), (source, target))
        for component in circles(edges):
            failed = True
            members = set(component)
            print(f'include-cycles: the {what} {", ".join(component)} include each other:')
            for a in component:
                for b in sorted(edges.get(a, ())):
                    if b in members:
                        source, target = example[(a, b)]
                        print(f'  {a} -> {b}: {source} includes {target}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
