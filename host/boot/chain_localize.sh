#!/bin/sh
# Makes the boot chain's relocatable object an image of its own: every symbol it defines is local
# except its entries (zq4_chain_*); COMDAT groups are dissolved, so that their members do not give
# way to the main firmware's copies; GNU-unique objects (inline variables), which cannot be made
# local, get names of their own.
# usage: chain_localize.sh OBJCOPY NM IN OUT
set -e
objcopy=$1 nm=$2 in=$3 out=$4
renames=$("$nm" -P "$in" | awk '$2 == "u" { printf " --redefine-sym %s=zq4_chain_u_%s", $1, $1 }')
# shellcheck disable=SC2086
"$objcopy" -w --keep-global-symbol='zq4_chain_*' --remove-section=.group $renames "$in" "$out"
