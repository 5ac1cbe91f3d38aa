#!/usr/bin/env bash
# The seeds of the resource fuzzer: files that mkres makes, each behind the byte that names its
# kind (0 bitmaps.bin, 1 strings.bin, 2 fonts.bin, 3 a bare bitmap record).
#   g2_fuzz_corpus.sh MKRES OUT_FOLDER
set -euo pipefail
mkres=$1 out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
printf '0 0 box:40x9:1:2 rle key=2\n0 1 box:70x5:0:3 esc\n0 2 box:9x4:5:6 plain\n1 0 box:3x3:7:0 rle fmt=4\n' > "$work/b.txt"
for v in 0x200 0x300; do
  "$mkres" bitmaps "$work/b.bin" --version $v "$work/b.txt"
  { printf '\000'; cat "$work/b.bin"; } > "$out/bitmaps_$v"
done
printf 'English\nHello, world\n\\0\nline\\nfeed\n' > "$work/en.txt"
printf 'Deutsch\nHallo\n' > "$work/de.txt"
"$mkres" strings "$work/s.bin" "$work/en.txt" "$work/de.txt"
{ printf '\001'; cat "$work/s.bin"; } > "$out/strings"
convert -size 12x4 xc:black -type Palette "PNG8:$work/strip.png"
printf '1 strip 0x41 0x43 strip.png widths=3,4,5\n1 strip 0x61 0x62 strip.png widths=2,6\n2 strip 0x30 0x31 strip.png cell=6\n' > "$work/f.txt"
"$mkres" fonts "$work/f.bin" "$work/f.txt"
{ printf '\002'; cat "$work/f.bin"; } > "$out/fonts"
# a record of run-length pairs: 8 bits per pixel, 6 × 2, key 0xff
printf '\003\201\010\006\000\002\000\000\000\377\000\000\000\000\000\000\000\002\001\002\377\002\003\002\004' > "$out/record"
