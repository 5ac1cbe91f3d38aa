#!/usr/bin/env bash
# The trace of an idle minute: zq4sim --fast on a fresh state folder, no input, --run-for 60s,
# with --trace (every task switch and interrupt with its virtual time in nanoseconds). A change
# meant to make the simulation faster must leave it byte for byte as it was.
#
#   tools/idle_trace.sh ZQ4SIM           its digest, against the one recorded in idle_trace.sha256
#   tools/idle_trace.sh ZQ4SIM OTHER     the two simulators' traces compared (exit 1 when they differ)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
recorded="$here/idle_trace.sha256"
work=$(mktemp -d /tmp/zq4-idle-trace-XXXXXX)
trap 'rm -rf "$work"' EXIT

trace_of() {   # simulator, output file
    "$1" --fast --run-for 60s --state "$work/state" --trace "$2" </dev/null >/dev/null 2>&1
    rm -rf "$work/state"
}

if [ $# -eq 2 ]; then
    trace_of "$1" "$work/a.trace"
    trace_of "$2" "$work/b.trace"
    if cmp -s "$work/a.trace" "$work/b.trace"; then
        echo "idle-minute trace: identical ($(wc -l <"$work/a.trace") lines)"
        exit 0
    fi
    echo "idle-minute trace: DIFFERENT; the first differences:"
    diff "$work/a.trace" "$work/b.trace" | head -20
    exit 1
fi
[ $# -eq 1 ] || { echo "usage: $0 ZQ4SIM [OTHER_ZQ4SIM]" >&2; exit 2; }
trace_of "$1" "$work/a.trace"
sum=$(sha256sum "$work/a.trace" | cut -d' ' -f1)
if [ "$sum" = "$(cut -d' ' -f1 "$recorded")" ]; then
    echo "idle-minute trace: the recorded one ($(wc -l <"$work/a.trace") lines, sha256 ${sum:0:16}...)"
else
    # Virtual behaviour changed: on purpose (a new device, a changed driver), the new digest goes
    # into tools/idle_trace.sha256 with that change; otherwise a speed-up changed what it must not.
    echo "idle-minute trace: CHANGED (sha256 $sum, recorded $(cut -d' ' -f1 "$recorded"))"
    exit 1
fi
