#!/usr/bin/env bash
# startup_timing.sh RUNS PROGRAM...: starts each PROGRAM RUNS times, in turn
# (run 1 of every program, then run 2, ...), under one virtual X server, and
# prints per program the milliseconds from the start of the process to the
# map of its first window (seen by first_window, built beside hello_window in
# build/bin; FIRST_WINDOW=path names another): every run, the median and the
# range; and the CPU time that all its threads (cpu), and its main thread
# (main), had used by the map. A PROGRAM is the
# game's runnable tree (a folder holding `launcher`) or any other program,
# such as build/bin/hello_window, the floor. For the game it also prints the
# milliseconds to the table. For every program, the peak resident memory
# (VmHWM) 0.8 s after the window (for the game: after the table) and, from
# the last run, the resident memory by mapping (mapping_split, beside
# first_window; SPLIT_ROWS rows, 12 by default).
# The game runs with a HOME of its own that one start beforehand has set up
# (so the measured starts are later starts, not first runs), the audio driver
# AUDIO_DRIVER (default dummy, no device; set empty, SDL's own choice, which
# finds no sound card in the namespace; a tree given as plain:DIR is started
# without SDL_AUDIODRIVER whatever AUDIO_DRIVER says, beside the others of
# the batch) and, like every program here, no network (its own network
# namespace).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [[ "${1:-}" != "--inside" ]]; then
    runs="${1:?RUNS PROGRAM...}"
    shift
    (( $# > 0 )) || { echo "usage: $0 RUNS PROGRAM..." >&2; exit 2; }
    for tool in xvfb-run Xvfb unshare; do
        command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
    done
    first="${FIRST_WINDOW:-$here/../../build/bin/first_window}"
    [[ -x "$first" ]] || { echo "skip: no first_window program ($first)"; exit 77; }
    export FIRST_WINDOW="$(cd "$(dirname "$first")" && pwd)/$(basename "$first")"
    export MAPPING_SPLIT="$(dirname "$FIRST_WINDOW")/mapping_split"
    programs=()
    for p in "$@"; do
        prefix=""
        [[ "$p" == plain:* ]] && prefix="plain:" && p="${p#plain:}"
        programs+=("$prefix$(cd "$(dirname "$p")" && pwd)/$(basename "$p")")
    done
    exec xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 1024x768x24" bash "$0" --inside "$runs" "${programs[@]}"
fi
shift
runs="$1"
shift
programs=("$@")
tmp="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# start PROGRAM HOME: starts it in the background under first_window, whose
# report goes to HOME/window.txt; sets pid (first_window's).
start() {
    rm -f "$2/window.txt"
    if [[ "$1" == plain:* ]]; then
        HOME="$2" LANG=C QT_QPA_PLATFORM=xcb env -u SDL_AUDIODRIVER \
            "$FIRST_WINDOW" unshare -rn "${1#plain:}/launcher" >"$2/window.txt" 2>"$2/out.txt" &
    elif [[ -d "$1" ]]; then
        if [[ -n "${AUDIO_DRIVER-dummy}" ]]; then
            HOME="$2" SDL_AUDIODRIVER="${AUDIO_DRIVER-dummy}" LANG=C QT_QPA_PLATFORM=xcb \
                "$FIRST_WINDOW" unshare -rn "$1/launcher" >"$2/window.txt" 2>"$2/out.txt" &
        else
            HOME="$2" LANG=C QT_QPA_PLATFORM=xcb env -u SDL_AUDIODRIVER \
                "$FIRST_WINDOW" unshare -rn "$1/launcher" >"$2/window.txt" 2>"$2/out.txt" &
        fi
    else
        HOME="$2" LANG=C QT_QPA_PLATFORM=xcb "$FIRST_WINDOW" unshare -rn "$1" >"$2/window.txt" 2>"$2/out.txt" &
    fi
    pid=$!
}
# The program's own pid once its window is up, from first_window's line.
program_pid() { awk '{print $4}' "$1/window.txt"; }
stop() {
    local child
    child="$(program_pid "$1" 2>/dev/null || true)"
    [[ -n "$child" ]] && kill "$child" 2>/dev/null
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
}
table_shown() { grep -qF "load_gui_single: creating SinglePlayerScreen" "$1/.tessaro/tessaro.log" 2>/dev/null; }

# One start of each game beforehand: the first run's language choice and tour.
for i in "${!programs[@]}"; do
    mkdir -p "$tmp/home$i"
    if [[ -d "${programs[$i]#plain:}" ]]; then
        start "${programs[$i]}" "$tmp/home$i"
        for _ in $(seq 1 600); do table_shown "$tmp/home$i" && break; sleep 0.05; done
        stop "$tmp/home$i"
    fi
done

for run in $(seq 1 "$runs"); do
    for i in "${!programs[@]}"; do
        p="${programs[$i]}" home="$tmp/home$i"
        t0=$(now_ms)
        start "$p" "$home"
        until [[ -s "$home/window.txt" ]]; do
            kill -0 "$pid" 2>/dev/null || { echo "FAIL: $p ended without a window"; cat "$home/out.txt"; exit 1; }
            sleep 0.005
        done
        awk '{print $2}' "$home/window.txt" >>"$tmp/window$i"
        awk '{print $6}' "$home/window.txt" >>"$tmp/cpu$i"
        awk '{print $8}' "$home/window.txt" >>"$tmp/main$i"
        if [[ -d "${p#plain:}" ]]; then
            until table_shown "$home"; do sleep 0.005; done
            echo "$(( $(now_ms) - t0 ))" >>"$tmp/table$i"
        fi
        sleep 0.8  # the game's slide to the table; the window drawn
        awk '/VmHWM/ {print $2}' "/proc/$(program_pid "$home")/status" >>"$tmp/peak$i"
        if (( run == runs )) && [[ -x "$MAPPING_SPLIT" ]]; then
            "$MAPPING_SPLIT" "$(program_pid "$home")" "${SPLIT_ROWS:-12}" >"$tmp/split$i" || true
        fi
        stop "$home"
    done
done

summary() {
    sort -n "$1" | awk -v what="$2" -v unit="$3" '{a[NR] = $1; all = all " " $1}
        END {printf "  %-6s median %s %s (range %s-%s; runs:%s)\n", what, a[int((NR + 1) / 2)], unit, a[1], a[NR], all}'
}
for i in "${!programs[@]}"; do
    echo "${programs[$i]}"
    summary "$tmp/window$i" window ms
    summary "$tmp/cpu$i" cpu ms
    summary "$tmp/main$i" main ms
    [[ -f "$tmp/table$i" ]] && summary "$tmp/table$i" table ms
    summary "$tmp/peak$i" peak kB
    [[ -f "$tmp/split$i" ]] && sed 's/^/  /' "$tmp/split$i"
done
