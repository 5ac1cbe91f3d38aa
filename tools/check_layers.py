#!/usr/bin/env python3
"""Layering check of the firmware, run by ctest in the host build.

Fails when
  - the firmware libraries (fw_*) name each other in a cycle in CMake's own dependency graph
    (`cmake --graphviz` of a fresh configure of the host build): a lower layer that must reach a
    higher one does it through a hook the higher one registers, never through a link;
  - a firmware source file includes a header of the simulated board or of the host programs
    (soc/..., host/...);
  - a firmware library is compiled with the board's or the kernel stand-in's include folders on
    its include path (from the build's compile_commands.json).

usage: check_layers.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile

FIRMWARE_DIRS = ['boot', 'system', 'peripheral', 'storage', 'mw', 'dsp', 'audio', 'display', 'usb',
                 'aaa', 'image', 'app3', 'shell', 'player', 'adas', 'calib']
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]((?:\.\./)*(?:soc|host)/[^>"]*)[>"]')
# include folders firmware code must never see
FORBIDDEN_INCLUDE_DIRS = ['soc/include', 'platform/kernel/include', 'platform/fatkit/include']


def graphviz(src):
    """Configures a scratch host build and returns (names, edges) of its target graph."""
    with tempfile.TemporaryDirectory(prefix='zq4-layers-') as tmp:
        dot = os.path.join(tmp, 'graph.dot')
        cmd = ['cmake', '-S', src, '-B', os.path.join(tmp, 'b'), '-G', 'Ninja',
               '-DCMAKE_TOOLCHAIN_FILE=' + os.path.join(src, 'cmake', 'toolchain-host-m32.cmake'),
               '--graphviz=' + dot]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit('configure for the graph failed:\n' + r.stdout + r.stderr)
        text = open(dot).read()
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
    edges = set()
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        edges.add((names[a], names[b]))
    return set(names.values()), edges


def sccs(nodes, edges):
    """Tarjan's strongly connected components (iterative)."""
    succ = {n: sorted(b for a, b in edges if a == n) for n in nodes}
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]
    for root in sorted(nodes):
        if root in index:
            continue
        work = [(root, 0)]
        while work:
            v, i = work.pop()
            if i == 0:
                index[v] = low[v] = counter[0]
                counter[0] += 1
                stack.append(v)
                on.add(v)
            for j in range(i, len(succ[v])):
                w = succ[v][j]
                if w not in index:
                    work.append((v, j + 1))
                    work.append((w, 0))
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            else:
                if low[v] == index[v]:
                    comp = []
                    while True:
                        w = stack.pop()
                        on.discard(w)
                        comp.append(w)
                        if w == v:
                            break
                    out.append(sorted(comp))
                if work:
                    u = work[-1][0]
                    low[u] = min(low[u], low[v])
    return out


def check_graph(src, errors):
    nodes, edges = graphviz(src)
    fw = {n for n in nodes if n.startswith('fw_')}
    kept = {(a, b) for a, b in edges if a in fw and b in fw}
    for a, b in sorted(kept):
        if a == b:
            errors.append('%s links itself' % a)
    for comp in sccs(fw, kept):
        if len(comp) > 1:
            inner = sorted((a, b) for a, b in kept if a in comp and b in comp)
            errors.append('firmware libraries in a cycle: %s\n    edges: %s' % (
                ', '.join(comp), '; '.join('%s -> %s' % e for e in inner)))


def check_includes(src, errors):
    for top in FIRMWARE_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(src, top)):
            dirnames[:] = [d for d in dirnames if d != 'tests']
            for f in filenames:
                if not f.endswith(('.cpp', '.h', '.c', '.hpp', '.S')):
                    continue
                path = os.path.join(dirpath, f)
                for no, line in enumerate(open(path, errors='replace'), 1):
                    m = INCLUDE_RE.match(line)
                    if m:
                        errors.append('%s:%d includes %s (firmware sees the platform only '
                                      'through platform/include)' % (os.path.relpath(path, src), no,
                                                                     m.group(1)))


def check_compile_flags(src, build, errors):
    db = os.path.join(build, 'compile_commands.json')
    if not os.path.exists(db):
        errors.append('no %s' % db)
        return
    forbidden = [os.path.join(src, d) for d in FORBIDDEN_INCLUDE_DIRS]
    for entry in json.load(open(db)):
        out = entry.get('output', '') or entry.get('command', '')
        m = re.search(r'CMakeFiles/(fw_\w+)\.dir/', entry.get('command', '') + ' ' + out)
        if not m or m.group(1).startswith('fw_zq4sim'):
            continue
        rel = os.path.relpath(entry['file'], src)
        if '/tests/' in rel or rel.startswith('host/'):
            continue
        for d in forbidden:
            if ('-I' + d) in entry['command'] or ('-isystem ' + d) in entry['command']:
                errors.append('%s (%s) is compiled with %s on its include path' % (
                    rel, m.group(1), os.path.relpath(d, src)))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    errors = []
    check_includes(src, errors)
    check_compile_flags(src, build, errors)
    check_graph(src, errors)
    for e in errors:
        print('layering: ' + e)
    if errors:
        return 1
    print('layering: firmware libraries acyclic, no board or host header in firmware code')
    return 0


if __name__ == '__main__':
    sys.exit(main())
