#!/usr/bin/env bash
# The GUI resources of zq4sim's default ROM: placeholder art and English placeholder texts of our
# own for every bitmap and string id the car recorder uses, and empty placeholders up to the
# largest id its tables use. No fonts.bin: fonts come from the TrueType glue.
#   make_default.sh MKRES OUT_FOLDER
# writes OUT_FOLDER/bitmaps.bin (version 0x300, one group) and OUT_FOLDER/strings.bin: the 27
# language blocks of the GUI's language index, each the English placeholders under the block's
# own name (string 0), until translations exist.
set -euo pipefail
mkres=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
last_bitmap=579 last_string=2079
# bitmaps the car recorder names: a framed box each (border colour from the id, the inside in the
# colour key, so it shows as an outline); every other id a 2 × 2 box of the key (nothing shown).
# The first seven are the GPS and menu icons, then the settings rows' two highlights, the dialog's and quick
# menu's arrows, the rest the
# recording screen's icons; then playback's speed icons (353-362) and the USB screen's picture.
named_bitmaps=" 62 67 68 69 70 71 488 509 510 305 306 307 308 309 310 311 312 313 20 25 26 29 63 64 65 124 134 135 136 137 138 159 160 232 299 300 301 314 315 316
  422 424 486 525 577 579 353 354 355 356 357 358 359 360 361 362 489 "
named_bitmaps=${named_bitmaps//$'\n'/ }
for ((i = 0; i <= last_bitmap; i++)); do
  if [[ $named_bitmaps == *" $i "* ]]; then
    echo "0 $i box:24x24:$((1 + i % 250)):255 rle key=0xff"
  else
    echo "0 $i box:2x2:255:255 rle key=0xff"
  fi
done > "$work/bitmaps.txt"
"$mkres" bitmaps "$out/bitmaps.bin" --version 0x300 "$work/bitmaps.txt"
# strings: the named ids from texts.txt ("ID TEXT" lines), every other id empty
declare -A text
while IFS= read -r line; do
  [[ -z $line || $line == \#* ]] && continue
  text[${line%% *}]=${line#* }
done < "$here/texts.txt"
# the settings screen's strings (its title at 926, four rows of 0x20 from 928): the screen writes
# them, so each holds room for 24 characters
room=........................
for ((i = 926; i < 928 + 4 * 32; i++)); do text[$i]=${text[$i]-$room}; done
# the dialog's messages
for ((i = 0; i < 69; i++)); do text[$((704 + i))]="Dialog message $((i + 1))"; done
# the settings items' texts: item k's title at 1024 + 32 k, its options after it
for ((k = 0; k < 33; k++)); do
  text[$((1024 + 32 * k))]="Setup item $((k + 1))"
  for ((o = 1; o < 16; o++)); do text[$((1024 + 32 * k + o))]="Option $o"; done
done
for ((i = 0; i <= last_string; i++)); do
  printf '%s\n' "${text[$i]-}"
done > "$work/en.txt"
languages=(English "Simplified Chinese" "Traditional Chinese" Russian French German Portuguese Spanish Italian
  Slovenian Czech Ukrainian Romanian Latvian Polish Turkish Bosnian Bulgarian Estonian Greek Croatian Hungarian
  Lithuanian Serbian Slovak Dutch Japanese)
blocks=()
for ((l = 0; l < ${#languages[@]}; l++)); do
  { printf '%s\n' "${languages[$l]}"; tail -n +2 "$work/en.txt"; } > "$work/lang$l.txt"
  blocks+=("$work/lang$l.txt")
done
"$mkres" strings "$out/strings.bin" "${blocks[@]}"
