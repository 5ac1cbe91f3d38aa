#!/usr/bin/env python3
"""Named-code check of the firmware sources, run by ctest.

Fails when a firmware source (not its tests) writes a middleware command code or message id as a
bare number in a `case` label or as an argument of a call (`0xb0001061u`, `0xc100000du`): such a
number is named once where its subsystem lives and the name is used (`MW_SYS_DATE_GET`). A line
that defines the name (`#define`, an enumerator, a `constexpr`) is where the number belongs.

The codes: 0xbX00xxxx and 0xc1-0xc7 00xxxx (system, stream, format, module registration, graphics,
recorder and application, editor, DMF and DCF, player, audio, USB, image algorithm, external
tracks and their messages).

usage: check_codes.py SOURCE_DIR
"""
import re
import sys

import source_check

FIRMWARE_DIRS = ['boot', 'system', 'peripheral', 'storage', 'mw', 'dsp', 'audio', 'display', 'usb',
                 'aaa', 'image', 'app3', 'shell', 'player', 'adas', 'calib', 'startup']
# Folders whose codes are still written bare (named by their own developers' changes); each is
# listed with what is left there, so the list only shrinks.
PENDING = []
CODE = r'0x(?:[bB][0-9a-fA-F]|[cC][1-7])00[0-9a-fA-F]{4}[uU]?\b'
CASE_RE = re.compile(r'\bcase\s+' + CODE)
ARG_RE = re.compile(r'[(,]\s*' + CODE + r'\s*[,)]')
DEFINES_RE = re.compile(r'^\s*(#\s*define|constexpr|enum|static\s+constexpr|[A-Z_][A-Z0-9_]*\s*=)')


def bare_codes(src, pending=PENDING):
    found = []
    for rel, no, line, code in source_check.code_lines(src, FIRMWARE_DIRS, tests=False):
        if any(rel.startswith(p) for p in pending) or DEFINES_RE.match(code):
            continue
        if CASE_RE.search(code) or ARG_RE.search(code):
            found.append('bare code in %s:%d: %s' % (rel, no, line.strip()))
    return found


if __name__ == '__main__':
    sys.exit(source_check.run(__doc__, 'named codes', bare_codes,
                              'no bare command code or message id in a case label or call'))
