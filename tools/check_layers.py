#!/usr/bin/env python3
"""Layering check of the firmware, run by ctest in the host build.

Fails when
  - the firmware libraries (fw_*) name each other in a cycle in CMake's own dependency graph
    (`cmake --graphviz` of a fresh configure of the host build): a lower layer that must reach a
    higher one does it through a hook the higher one registers, never through a link;
  - a firmware library links one that the layer table (tools/layers.txt) does not let it use, or
    stands in no row of it;
  - README.md's layer table is not the one tools/layers.txt renders;
  - a firmware source file includes a header of the simulated board or of the host programs
    (soc/..., host/...);
  - a firmware library is compiled with the board's or the kernel stand-in's include folders on
    its include path (from the build's compile_commands.json).

usage: check_layers.py SOURCE_DIR BUILD_DIR
       check_layers.py --write-readme SOURCE_DIR   (renders the table into README.md)
"""
import json
import os
import re
import subprocess
import sys
import tempfile

FIRMWARE_DIRS = ['boot', 'system', 'peripheral', 'storage', 'mw', 'dsp', 'audio', 'display', 'usb',
                 'aaa', 'image', 'app3', 'shell', 'player', 'adas', 'calib', 'startup']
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


def check_graph(src, errors, rows=None):
    nodes, edges = graphviz(src)
    fw = {n for n in nodes if n.startswith('fw_')}
    kept = {(a, b) for a, b in edges if a in fw and b in fw}
    if rows is not None:
        check_edges(rows, fw, kept, errors)
    for a, b in sorted(kept):
        if a == b:
            errors.append('%s links itself' % a)
    for comp in sccs(fw, kept):
        if len(comp) > 1:
            inner = sorted((a, b) for a, b in kept if a in comp and b in comp)
            errors.append('firmware libraries in a cycle: %s\n    edges: %s' % (
                ', '.join(comp), '; '.join('%s -> %s' % e for e in inner)))


TABLE = os.path.join('tools', 'layers.txt')
README_BEGIN = '<!-- layer table: rendered from tools/layers.txt by tools/check_layers.py --write-readme -->'
README_END = '<!-- end of layer table -->'
# Host-side libraries built with the firmware's helper (test programs): in no layer.
NOT_LAYERED = re.compile(r'^fw_zq4sim')


def read_table(path):
    """The rows of the layer table: dicts with layer, where, may include, libraries, uses, extra."""
    rows, row = [], None
    for no, line in enumerate(open(path), 1):
        line = line.rstrip('\n')
        if not line.strip() or line.startswith('#'):
            continue
        key, sep, value = line.partition(':')
        if not sep:
            sys.exit('%s:%d: not "key: value"' % (path, no))
        key, value = key.strip(), value.strip()
        if key == 'layer':
            row = {'layer': value, 'where': '', 'may include': '', 'libraries': [], 'uses': [], 'extra': {}}
            rows.append(row)
        elif row is None:
            sys.exit('%s:%d: "%s" before the first layer' % (path, no, key))
        elif key in ('where', 'may include'):
            row[key] = value
        elif key in ('libraries', 'uses'):
            row[key] = value.split()
        elif key.startswith('uses fw_'):
            row['extra'][key.split()[1]] = value.split()
        else:
            sys.exit('%s:%d: unknown key "%s"' % (path, no, key))
    return rows


def allowed_uses(rows):
    """library -> the set of libraries it may link, and the errors of the table itself."""
    allowed, errors, seen, above = {}, [], {}, []
    for row in rows:
        libs = row['libraries']
        for i, lib in enumerate(libs):
            if lib in seen:
                errors.append('%s stands in two rows of the layer table ("%s", "%s")' % (lib, seen[lib], row['layer']))
            seen[lib] = row['layer']
            may = set()
            for tok in row['uses'] + row['extra'].get(lib, []):
                if tok == 'above':
                    may.update(above)
                elif tok == 'earlier':
                    may.update(libs[:i])
                elif tok == 'row':
                    may.update(l for l in libs if l != lib)
                elif tok.startswith('fw_'):
                    may.add(tok)
                else:
                    errors.append('layer "%s": unknown use "%s"' % (row['layer'], tok))
            allowed[lib] = may
        for lib in row['extra']:
            if lib not in libs:
                errors.append('layer "%s": "uses %s" for a library not in its row' % (row['layer'], lib))
        above.extend(libs)
    return allowed, errors


def check_edges(rows, libs, edges, errors):
    """Every firmware library in one row, every link between them one its row allows."""
    allowed, table_errors = allowed_uses(rows)
    errors.extend(table_errors)
    for lib in sorted(libs):
        if lib not in allowed and not NOT_LAYERED.match(lib):
            errors.append('%s stands in no row of the layer table (%s)' % (lib, TABLE))
    for a, b in sorted(edges):
        if a in allowed and b in libs and b != a and b not in allowed[a]:
            errors.append('%s links %s, which its layer may not use (%s)' % (a, b, TABLE))


def render_readme_table(rows):
    out = ['| layer | where | may include |', '|---|---|---|']
    for row in rows:
        out.append('| %s | %s | %s |' % (row['layer'], row['where'], row['may include']))
    return '\n'.join(out) + '\n'


def readme_with_table(text, rows):
    """README text with its table block replaced by the rendered table; None without markers."""
    a, b = text.find(README_BEGIN), text.find(README_END)
    if a < 0 or b < a:
        return None
    return text[:a] + README_BEGIN + '\n' + render_readme_table(rows) + text[b:]


def check_readme(src, rows, errors):
    path = os.path.join(src, 'README.md')
    text = open(path).read()
    want = readme_with_table(text, rows)
    if want is None:
        errors.append('README.md has no layer table markers')
    elif want != text:
        errors.append('README.md\'s layer table differs from %s: run tools/check_layers.py --write-readme %s'
                      % (TABLE, src))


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
    if len(sys.argv) == 3 and sys.argv[1] == '--write-readme':
        src = os.path.abspath(sys.argv[2])
        path = os.path.join(src, 'README.md')
        text = readme_with_table(open(path).read(), read_table(os.path.join(src, TABLE)))
        if text is None:
            sys.exit('README.md has no layer table markers')
        open(path, 'w').write(text)
        return 0
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    errors = []
    rows = read_table(os.path.join(src, TABLE))
    check_readme(src, rows, errors)
    check_includes(src, errors)
    check_compile_flags(src, build, errors)
    check_graph(src, errors, rows)
    for e in errors:
        print('layering: ' + e)
    if errors:
        return 1
    print('layering: firmware libraries acyclic and within their layers, no board or host header in '
          'firmware code')
    return 0


if __name__ == '__main__':
    sys.exit(main())
