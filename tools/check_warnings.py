#!/usr/bin/env python3
"""Warning check of the host build, run by ctest.

Fails when a source file of this project (firmware, stand-ins, board, host programs, benches,
tests) is compiled without -Wall -Wextra -Werror, from the build's compile_commands.json. Sources
outside the project (GoogleTest) are not looked at.

usage: check_warnings.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import shlex
import sys

REQUIRED = ('-Wall', '-Wextra', '-Werror')


def unwarned(src, build):
    """The project's sources compiled without the required flags, as (path, missing flags)."""
    out = []
    for entry in json.load(open(os.path.join(build, 'compile_commands.json'))):
        path = os.path.realpath(entry['file'])
        rel = os.path.relpath(path, src)
        if rel.startswith('..') or os.path.realpath(path).startswith(os.path.realpath(build) + os.sep):
            continue
        words = entry.get('arguments') or shlex.split(entry['command'])
        missing = [f for f in REQUIRED if f not in words]
        if missing:
            out.append((rel, missing))
    return sorted(set((r, tuple(m)) for r, m in out))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, build = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    if not os.path.exists(os.path.join(build, 'compile_commands.json')):
        print('warnings: no compile_commands.json in %s' % build)
        return 1
    bad = unwarned(src, build)
    for rel, missing in bad:
        print('warnings: %s is compiled without %s' % (rel, ' '.join(missing)))
    if bad:
        return 1
    print('warnings: every source is compiled with %s' % ' '.join(REQUIRED))
    return 0


if __name__ == '__main__':
    sys.exit(main())
