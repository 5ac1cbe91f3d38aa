"""What the source checks share (check_codes.py, check_copies.py): walking the project's C and C++
sources line by line, and reporting what a check found as ctest reads it."""
import os
import sys


def code_lines(src, tops, tests=True):
    """(relative path, line number, line, the line without its // comment) of every .cpp, .h and .c
    file under the folders `tops` of src; `tests` False leaves the tests/ folders out."""
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(src, top)):
            if not tests:
                dirnames[:] = [d for d in dirnames if d != 'tests']
            for f in sorted(filenames):
                if not f.endswith(('.cpp', '.h', '.c')):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, src)
                for no, line in enumerate(open(path, errors='replace'), 1):
                    yield rel, no, line, line.split('//', 1)[0]


def run(doc, name, check, clean):
    """main() of a check: `check`(source dir) gives the findings; 1 when there are any."""
    if len(sys.argv) != 2:
        sys.exit(doc)
    found = check(os.path.abspath(sys.argv[1]))
    for f in found:
        print('%s: %s' % (name, f))
    if found:
        return 1
    print('%s: %s' % (name, clean))
    return 0
