#!/usr/bin/env python3
"""Checks the order of the parts inside each library, and that the HTTP library stays general.

A library's parts are its headers, each with the sources that implement it (foo.h with foo.cc, and
a source such as foo_write.cc whose first include is foo.h). The parts of one library must form an
order: when part A includes part B, nothing of B includes A, directly or through other parts.
Tests are left out; they may include whatever they test.

src/http is a general HTTP library: it includes only its own headers and those of base and
platform, and no word of the product it serves appears in it, tests included.

    include_order.py --source DIR LIB...   LIB: a library's directory (src/http); exit status 0
                                           when clean, 1 with one line per finding
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# What the HTTP library may include besides its own headers.
HTTP_MAY_INCLUDE = ('base/', 'platform/')
# The product's own words: its name (the ZERIN_ macros of base and the zerin namespace are the
# house's, not the product's), its programs, its data and its features.
PRODUCT_WORDS = re.compile(
    r'\bZERIN\b(?!_)|\bKESTRAL\b|\bAION2?\b|\bVantorel\b|'
    r'(?i:plaync|liveprobe|profile|lookup|backup|character|data\.json|initial_state|/api/state)')


def is_test(name):
    return name.endswith('_test.cc') or name.endswith('test_support.h')


def library_files(top, lib):
    root = os.path.join(top, lib)
    for dirpath, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(('.h', '.cc')):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def includes(path):
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def part_of(top, lib, rel, headers):
    """The header stem a file belongs to."""
    stem, ext = os.path.splitext(rel)
    if ext == '.h' or stem + '.h' in headers:
        return stem
    # A backend's file (posix/replace_posix.cc) implements the header of its capability.
    capability = re.sub(r'_(posix|gtk|win32)$', '', os.path.basename(stem))
    if capability + '.h' in headers:
        return capability
    own = os.path.basename(lib) + '/'
    for _, inc in includes(os.path.join(top, lib, rel)):
        if inc.startswith(own) and inc[len(own):] in headers:
            return os.path.splitext(inc[len(own):])[0]
        break
    return stem


def cycles(graph):
    """The strongly connected components of more than one part (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def order_findings(top, lib):
    files = [f for f in library_files(top, lib) if not is_test(os.path.basename(f))]
    headers = {f for f in files if f.endswith('.h')}
    own = os.path.basename(lib) + '/'
    graph, where = {}, {}
    for rel in files:
        part = part_of(top, lib, rel, headers)
        graph.setdefault(part, set())
        for number, inc in includes(os.path.join(top, lib, rel)):
            if not inc.startswith(own) or inc[len(own):] not in headers:
                continue
            target = os.path.splitext(inc[len(own):])[0]
            if target != part:
                graph[part].add(target)
                where.setdefault((part, target), '%s/%s:%d' % (lib, rel, number))
    for component in cycles(graph):
        members = set(component)
        arrows = ['%s (%s -> %s)' % (where[(a, b)], a, b)
                  for a in component for b in sorted(graph[a]) if b in members]
        yield '%s: include cycle between %s: %s' % (lib, ', '.join(component), '; '.join(arrows))


def http_findings(top):
    lib = os.path.join('src', 'http')
    for rel in library_files(top, lib):
        path = os.path.join(top, lib, rel)
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                where = '%s/%s:%d' % (lib, rel, number)
                m = INCLUDE.match(line)
                if m and not m.group(1).startswith(('http/',) + HTTP_MAY_INCLUDE):
                    yield '%s: the HTTP library includes %s' % (where, m.group(1))
                word = PRODUCT_WORDS.search(line)
                if word:
                    yield '%s: the HTTP library names the product (%s): %s' % (
                        where, word.group(0), line.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('libraries', nargs='+')
    args = parser.parse_args()
    found = [f for lib in args.libraries for f in order_findings(args.source, lib)]
    if os.path.join('src', 'http') in args.libraries:
        found += list(http_findings(args.source))
    if found:
        print('\n'.join(found))
        print('%d finding(s): a library\'s parts include each other in one order, and src/http '
              'knows nothing of the product' % len(found))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
