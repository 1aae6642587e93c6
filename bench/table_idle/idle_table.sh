#!/usr/bin/env bash
# idle_table.sh STAGE_DIR [SECONDS]: starts the runnable tree under a virtual X
# server with a fresh HOME, no audio device and no network, waits until the
# single-player table is shown and has settled, then leaves it alone for
# SECONDS (default 10) and prints the CPU the process used (% of one core),
# its context switches per second (voluntary and involuntary, all threads: the
# wake-ups), the same per thread, and its resident memory (now and peak).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [[ "${1:-}" != "--inside" ]]; then
    stage="$(cd "${1:?STAGE_DIR}" && pwd)"
    for tool in xvfb-run Xvfb unshare; do
        command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
    done
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$stage" "${2:-10}"
fi

stage="$2" seconds="$3"
home="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
log="$home/.tessaro/tessaro.log"

HOME="$home" SDL_AUDIODRIVER=dummy LANG=C QT_QPA_PLATFORM=xcb unshare -rn "$stage/launcher" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
    grep -qF "load_gui_single: creating SinglePlayerScreen" "$log" 2>/dev/null && break
    sleep 0.05
done
grep -qF "load_gui_single: creating SinglePlayerScreen" "$log" 2>/dev/null || { echo "FAIL: no table"; exit 1; }
sleep 3  # the slide, the start-up warning popup and the first frames

# utime+stime of the process in clock ticks; switches summed over its threads.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
switches() {
    local total=0 t v n
    for t in /proc/"$pid"/task/*; do
        v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null || echo 0)
        n=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null || echo 0)
        total=$((total + v + n))
    done
    echo "$total"
}
per_thread() {
    local t
    for t in /proc/"$pid"/task/*; do
        printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm" 2>/dev/null)" \
            "$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null)"
    done
}

hz=$(getconf CLK_TCK)
per_thread >"$home/threads0"
c0=$(cpu_ticks) s0=$(switches) t0=$(date +%s%N)
sleep "$seconds"
c1=$(cpu_ticks) s1=$(switches) t1=$(date +%s%N)
per_thread >"$home/threads1"

awk -v c0="$c0" -v c1="$c1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {
    wall = (t1 - t0) / 1e9
    printf "idle %.1f s: CPU %.2f %% of a core, %.1f wake-ups/s (%d context switches)\n",
           wall, 100 * (c1 - c0) / hz / wall, (s1 - s0) / wall, s1 - s0
}'
echo "per thread (switches/s):"
join <(sort "$home/threads0") <(sort "$home/threads1") |
    awk -v t0="$t0" -v t1="$t1" '{d = $5 - $3; if (d > 0) printf "  %-16s %6.1f\n", $2, d / ((t1 - t0) / 1e9)}' |
    sort -k2 -nr
awk '/VmRSS|VmHWM/ {printf "%s %d MB\n", $1, $2 / 1024}' "/proc/$pid/status"
