#!/usr/bin/env bash
# startup_timing.sh STAGE_DIR [RUNS]: starts the runnable tree RUNS times
# (default 5) under a virtual X server, each with a fresh HOME and no audio
# device, and prints per run and as medians the milliseconds from the start
# of the process to its first visible window (the splash) and to the table
# being built, and the peak resident memory (VmHWM) with the table shown.
# NO_NETWORK=1 runs the program without network (the offline start).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
stage="${1:?STAGE_DIR}"
runs="${2:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
splash=() table=() peak=()
for i in $(seq 1 "$runs"); do
    "$here/../../tests/e2e/play_round.sh" "$stage" "$tmp/run$i" >/dev/null
    read -r _ s < <(grep splash_ms "$tmp/run$i/timings.txt")
    read -r _ t < <(grep table_ms "$tmp/run$i/timings.txt")
    read -r _ p < <(grep peak_kb "$tmp/run$i/timings.txt")
    printf 'run %d: splash %s ms, table %s ms, peak %s kB\n' "$i" "$s" "$t" "$p"
    splash+=("$s") table+=("$t") peak+=("$p")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf 'median: splash %s ms, table %s ms, peak %s kB\n' "$(median "${splash[@]}")" "$(median "${table[@]}")" \
    "$(median "${peak[@]}")"
