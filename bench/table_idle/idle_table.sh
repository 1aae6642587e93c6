#!/usr/bin/env bash
# idle_table.sh [--seconds S] [--rounds N] [--floor BIN_DIR] [--beside PROGRAM]... STAGE_DIR [STAGE_DIR...]
#
# CPU and wake-ups of the shown single-player table left alone, under a
# virtual X server, with a fresh HOME, no audio device and no network, for
# each runnable tree given (the build under test and, say, an earlier one),
# in two cases:
#   popup  the first start: the table under the start-up warning popup, from
#          9 s after the table came (each avatar frame is scaled to its drawn
#          size the first time it shows, up to 7.6 s in) for at most 7 s,
#          well before the popup closes by itself at 20 s (the first start's
#          tour and a whole repaint follow);
#   table  a later start, once that popup has gone: the bare table, S s.
#   sound  as table, with an audio device (SDL's disk driver writing to
#          /dev/null, which paces itself as a sound card does) and the
#          music off, as a first start leaves it: no popup, S s from 40 s
#          after the table came (the device rests 30 s after the last sound).
# The trees take turns, N rounds of them (default 1). With --floor, the same figures for the programs of BIN_DIR in the same
# batch: hello_window (a bare Qt window, which never wakes) and four_pictures
# (a bare Qt window showing four pictures stepped at the seat avatars'
# delays: the floor of a table whose avatars animate). With --beside
# (repeatable), another installed program (say /usr/games/kpat) left alone at
# its first window, with a fresh HOME (and a session bus of its own), S s
# from 5 s after its start, in the same batch.
#
# Each line: the CPU the process used (% of one core, from /proc/PID/stat),
# its context switches per second summed over its threads, and the resident
# memory peak; below it the busiest threads with their voluntary (wake-ups)
# and involuntary (preemptions, which follow the machine's load) switches.
set -euo pipefail

seconds=60 rounds=1 floor="" beside=""
while [[ $# -gt 0 && "$1" == --* ]]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --floor) floor="$(cd "$2" && pwd)"; shift 2 ;;
    --beside) beside="$beside${beside:+:}$2"; shift 2 ;;
    --inside) break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

if [[ "${1:-}" != "--inside" ]]; then
    [[ $# -ge 1 ]] || { echo "usage: $0 [--seconds S] [--rounds N] [--floor BIN_DIR] STAGE_DIR [STAGE_DIR...]" >&2; exit 2; }
    for tool in xvfb-run Xvfb unshare; do
        command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
    done
    stages=()
    for s in "$@"; do stages+=("$(cd "$s" && pwd)"); done
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$seconds" "$rounds" "$floor" "$beside" "${stages[@]}"
fi

seconds="$2" rounds="$3" floor="$4" beside="$5"
shift 5
home="" pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [[ -n "$home" ]] && rm -rf "$home"
    return 0
}
trap cleanup EXIT

table_line="load_gui_single: creating SinglePlayerScreen"
start_game() {
    rm -f "$home/.tessaro/tessaro.log"
    HOME="$home" SDL_AUDIODRIVER="${2:-dummy}" SDL_DISKAUDIOFILE=/dev/null LANG=C QT_QPA_PLATFORM=xcb \
        unshare -rn "$1/launcher" >>"$home/out.txt" 2>&1 &
    pid=$!
    for _ in $(seq 1 1200); do
        grep -qF "$table_line" "$home/.tessaro/tessaro.log" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "FAIL: no table from $1" >&2
    exit 1
}
stop() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
}

# Context switches and time on a CPU per thread: "tid name voluntary
# involuntary nanoseconds" lines.
switches() {
    local t
    for t in /proc/"$pid"/task/*; do
        printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm" 2>/dev/null)" \
            "$(awk '/^voluntary_ctxt/ {v = $2} /^nonvoluntary_ctxt/ {n = $2} END {print v + 0, n + 0}' "$t/status" 2>/dev/null)" \
            "$(awk '{print $1 + 0}' "$t/schedstat" 2>/dev/null)"
    done | sort
}

# measure NAME SECONDS: CPU and switches of $pid over SECONDS. Threads that
# end meanwhile are not counted; those that start count from zero. The CPU
# is the process's clock ticks (threads that ended included) and, finer, the
# scheduler's nanoseconds of the threads alive at the end ("on CPU").
measure() {
    local name="$1" span="$2" c0 c1 t0 t1 s0 s1
    local hz
    hz=$(getconf CLK_TCK)
    s0=$(switches)
    c0=$(awk '{print $14 + $15}' "/proc/$pid/stat") t0=$(date +%s%N)
    sleep "$span"
    c1=$(awk '{print $14 + $15}' "/proc/$pid/stat") t1=$(date +%s%N)
    s1=$(switches)
    local deltas total ns
    deltas=$(join -a 2 -e 0 -o 0,2.2,1.3,1.4,1.5,2.3,2.4,2.5 <(echo "$s0") <(echo "$s1") |
        awk '{print $2, $6 - $3, $7 - $4, $8 - $5}')
    total=$(echo "$deltas" | awk '{s += $2 + $3} END {print s + 0}')
    ns=$(echo "$deltas" | awk '{s += $4} END {printf "%.0f", s}')
    awk -v n="$name" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s="$total" \
        -v n0=0 -v n1="$ns" \
        -v hwm="$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status")" 'BEGIN {
        w = (t1 - t0) / 1e9
        printf "%-44s %5.1f s  CPU %6.3f %% (on CPU %6.3f %%)  %6.2f switches/s  peak %d MB\n",
               n, w, 100 * (c1 - c0) / hz / w, 100 * (n1 - n0) / 1e9 / w, s / w, hwm
    }'
    echo "$deltas" | sort -k2,2nr | head -n 4 | awk -v t0="$t0" -v t1="$t1" '$2 + $3 > 0 {
        w = (t1 - t0) / 1e9
        printf "    %-18s %6.2f wake-ups/s  %6.2f preemptions/s\n", $1, $2 / w, $3 / w
    }'
}

popup_span=$((seconds < 7 ? seconds : 7))
for _ in $(seq 1 "$rounds"); do
    for stage in "$@"; do
        home="$(mktemp -d)"
        start_game "$stage"
        sleep 9  # the slide, the popup opening, every avatar frame's first showing
        measure "$stage popup" "$popup_span"
        stop
        start_game "$stage"  # not the first start: no tour after the popup
        sleep 24             # the popup closes by itself after 20 s
        measure "$stage table" "$seconds"
        stop
        start_game "$stage" disk
        sleep 40
        measure "$stage sound" "$seconds"
        stop
        rm -rf "$home"
        home=""
    done
done

if [[ -n "$floor" ]]; then
    for program in hello_window four_pictures; do
        [[ -x "$floor/$program" ]] || { echo "skip: $floor/$program missing"; continue; }
        QT_QPA_PLATFORM=xcb "$floor/$program" >/dev/null 2>&1 &
        pid=$!
        sleep 3
        measure "$program" "$seconds"
        stop
    done
fi

if [[ -n "$beside" ]]; then
    IFS=: read -ra programs <<<"$beside"
    for program in "${programs[@]}"; do
        command -v "$program" >/dev/null || { echo "skip: $program missing"; continue; }
        home="$(mktemp -d)"
        # A session bus of its own where the program wants one; the measured
        # process is the program itself.
        local_pid=""
        if command -v dbus-run-session >/dev/null; then
            HOME="$home" LANG=C QT_QPA_PLATFORM=xcb dbus-run-session -- "$program" >/dev/null 2>&1 &
            local_pid=$!
            sleep 5
            pid=$(pgrep -P "$local_pid" -f "$program" | head -n 1 || true)
        else
            HOME="$home" LANG=C QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
            pid=$!
            sleep 5
        fi
        if [[ -n "$pid" && -d /proc/$pid ]]; then
            measure "$program" "$seconds"
        else
            echo "skip: $program ended"
        fi
        stop
        # The session ends with the stopped program: its status is not ours.
        if [[ -n "$local_pid" ]]; then wait "$local_pid" 2>/dev/null || true; fi
        rm -rf "$home"
        home=""
    done
fi
