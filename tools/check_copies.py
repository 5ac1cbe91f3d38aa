#!/usr/bin/env python3
"""One-home check, run by ctest: the helpers the project keeps in one place are not written again.

Fails when
  - a firmware or stand-in source (not a test, not the board's models, which compute on their
    own) defines a byte-order reader or writer of its own: a function named like one
    (le32, rd_be32, put_le16, ...) or one that builds a number from bytes by shifts of 8 and 24;
    the one set is platform/include/zq4/byteorder.h (core/byteorder.h for the firmware);
  - a test makes a temporary folder by hand (mkdtemp) instead of with testsupport::temp_dir.

usage: check_copies.py SOURCE_DIR
"""
import re
import sys

import source_check

BYTEORDER = 'platform/include/zq4/byteorder.h'
TEMP_DIR = 'host/testsupport/include/testsupport/temp_dir.h'
SOURCE_DIRS = ['boot', 'system', 'peripheral', 'storage', 'mw', 'dsp', 'audio', 'display', 'usb', 'aaa',
               'image', 'app3', 'shell', 'player', 'adas', 'calib', 'startup', 'platform', 'host', 'soc']
# Not firmware: the board's models keep their own arithmetic on purpose.
NOT_CHECKED_FOR_BYTEORDER = ('soc/', 'host/')
# A helper whose body hands on to the one set (the kit's own names for it) is no copy.
FORWARD_RE = re.compile(r'\{.*\b(?:rd|wr)_[lb]e(?:16|24|32|64)\s*\(')
# Copies that other changes take out (each with what is left there): the list only shrinks.
PENDING = ['dsp/iav_audio.cpp', 'dsp/iav_enc.cpp', 'dsp/iav_enc_setup.cpp', 'mw/format/iso/isomux_close.cpp',
           'mw/format/iso/isomux_recover.cpp', 'mw/format/iso/tests/h264_parse_test.cpp',
           'boot/platform/tests/boot_board.h']

BYTE_PTR = r'\(\s*const\s+(?:UB|uint8_t|unsigned char|std::uint8_t)\s*\*\s*\w*\s*[,)]'
NAMED_RE = re.compile(r'^\s*(?:static\s+|inline\s+|constexpr\s+)*(?!return\b|else\b)[A-Za-z_][\w:]*\s+(?:rd_|wr_|get_|put_|set_)?[lb]e(?:16|24|32|64)(?:_at)?\s*\(')
SHIFTS_RE = re.compile(r'^\s*(?:static\s+|inline\s+|constexpr\s+)*(?!return\b|else\b)[A-Za-z_][\w:]*\s+\w+\s*' + BYTE_PTR + r'.*<<\s*8\b.*<<\s*24\b')
MKDTEMP_RE = re.compile(r'\bmkdtemp\s*\(')


def findings(src, pending=PENDING):
    out = []
    for rel, no, line, code in source_check.code_lines(src, SOURCE_DIRS):
        if rel in pending or rel in (BYTEORDER, TEMP_DIR):
            continue
        test = '/tests/' in rel
        check_bytes = not test and not rel.startswith(NOT_CHECKED_FOR_BYTEORDER)
        if check_bytes and (NAMED_RE.search(code) or SHIFTS_RE.search(code)) and not FORWARD_RE.search(code):
            out.append('%s:%d: a byte-order helper of its own (use %s): %s' % (rel, no, BYTEORDER, line.strip()))
        if test and MKDTEMP_RE.search(code):
            out.append('%s:%d: a temporary folder made by hand (use %s): %s' % (rel, no, TEMP_DIR, line.strip()))
    return out


if __name__ == '__main__':
    sys.exit(source_check.run(__doc__, 'one home', findings,
                              'no byte-order helper or temporary-folder maker of its own'))
