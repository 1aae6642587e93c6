#!/usr/bin/env bash
# play_round.sh STAGE_DIR OUT_DIR [--play]
#
# Starts the runnable tree (STAGE_DIR/launcher) under a virtual X server with
# a fresh HOME and no audio device, as a person would: waits for the splash
# window, then for the single-player table, and saves screenshots of both in
# OUT_DIR (splash.png, table.png), plus timings.txt (milliseconds from the
# start of the process to the splash window and to the table, and the peak
# memory with the table shown).
#
# With --play it goes on through a whole round with mouse clicks: New, the
# deal (calling when a suit button lights up, otherwise letting it pass), the
# burial when the player is host, every trick (cards and Play) and the round
# end, with screenshots deal.png, burial.png, trick.png and round_end.png.
#
# With NO_NETWORK=1 in the environment the program runs without any network
# (its own network namespace): the service is unreachable at once.
#
# Exit status: 0 on success, 1 on a failure, 77 when a needed program is
# missing (a skip for ctest).
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

if [[ "${1:-}" != "--inside" ]]; then
    stage="$(cd "${1:?STAGE_DIR}" && pwd)"
    out="$(mkdir -p "${2:?OUT_DIR}" && cd "$2" && pwd)"
    shift 2
    for tool in xvfb-run Xvfb xdotool /usr/bin/python3; do
        command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
    done
    fb="$(mktemp -d)"
    trap 'rm -rf "$fb"' EXIT
    xvfb-run -a -s "-screen 0 1024x768x24 -fbdir $fb" bash "$0" --inside "$stage" "$out" "$fb" "$@"
    exit $?
fi

shift
stage="$1" out="$2" fb="$3"
shift 3
play=0
[[ "${1:-}" == "--play" ]] && play=1

home="$(mktemp -d)"
log="$home/.tessaro/tessaro.log"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
fail() { echo "FAIL: $*"; [[ -f "$log" ]] && tail -n 30 "$log"; exit 1; }

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
    local until=$(( $(now_ms) + $2 * 1000 ))
    while (( $(now_ms) < until )); do
        eval "$1" >/dev/null 2>&1 && return 0
        sleep 0.005
    done
    return 1
}

window_id() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1; }

# Saves the application window as $1.png.
shot() {
    local wid geometry x y w h
    wid="$(window_id)"
    [[ -n "$wid" ]] || fail "no window for the screenshot $1"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    x=$X y=$Y w=$WIDTH h=$HEIGHT
    /usr/bin/python3 "$here/xwd_to_png.py" "$fb/Xvfb_screen0" "$out/$1.png" "$x" "$y" "$w" "$h" \
        || fail "screenshot $1"
    echo "screenshot $out/$1.png"
}

# Clicks at fractions ($1, $2) of the window's width and height, from its top left.
click_at() {
    local wid
    wid="$(window_id)"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove --sync "$(awk -v x="$X" -v w="$WIDTH" -v f="$1" 'BEGIN{printf "%d", x + w * f}')" \
        "$(awk -v y="$Y" -v h="$HEIGHT" -v f="$2" 'BEGIN{printf "%d", y + h * f}')" click 1
}

log_has() { grep -qF -- "$1" "$log" 2>/dev/null; }

t0=$(now_ms)
isolate=()
[[ "${NO_NETWORK:-0}" == 1 ]] && isolate=(unshare -rn)
HOME="$home" SDL_AUDIODRIVER=dummy LANG=C QT_QPA_PLATFORM=xcb "${isolate[@]}" "$stage/launcher" >"$home/stdout.txt" 2>&1 &
pid=$!

wait_for '[[ -n "$(window_id)" ]]' 20 || fail "no window within 20 s"
t_splash=$(( $(now_ms) - t0 ))
sleep 0.1
shot splash

wait_for 'log_has "load_gui_single: creating SinglePlayerScreen"' 30 || fail "no table within 30 s"
t_table=$(( $(now_ms) - t0 ))
sleep 0.8  # the slide to the table
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
shot table
printf 'splash_ms %s\ntable_ms %s\npeak_kb %s\n' "$t_splash" "$t_table" "$peak_kb" | tee "$out/timings.txt"

if (( play )); then
    # The round: the button positions are the single-player table's at 800x600
    # (fractions of the window). The lines waited for are the round driver's.
    click_at 0.43 0.05  # New
    wait_for 'log_has "Dealing cards"' 15 || fail "the deal did not start (the round driver is needed)"
    sleep 1
    shot deal
    # Calling: the first lit suit button, when one lights up during the deal.
    for _ in $(seq 1 60); do
        log_has "Bottom assigned" && break
        log_has "No one has called" && fail "nobody called"
        sleep 0.25
    done
    if log_has "Human is host"; then
        shot burial
        # Eight cards from the left of the hand, then Assign.
        for i in $(seq 0 7); do click_at "$(awk -v i="$i" 'BEGIN{print 0.12 + i * 0.03}')" 0.88; done
        click_at 0.55 0.78
    fi
    tricks=0
    while ! log_has "Round over"; do
        if log_has "Your turn"; then
            # Left-most card first; a refused play leaves the turn, the next card is tried.
            for i in $(seq 0 24); do
                click_at "$(awk -v i="$i" 'BEGIN{print 0.1 + i * 0.03}')" 0.88
                click_at 0.78 0.78  # Play
                sleep 0.3
                log_has "Your turn" || break
            done
            tricks=$((tricks + 1))
            (( tricks == 1 )) && shot trick
        fi
        sleep 0.2
    done
    shot round_end
fi

t_close=$(now_ms)
/usr/bin/python3 "$here/close_window.py" "$(window_id)" || fail "cannot ask the window to close"
for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then fail "the program did not end within 2 s of closing its window"; fi
printf 'stop_ms %s\n' "$(( $(now_ms) - t_close ))" | tee -a "$out/timings.txt"
wait "$pid"
status=$?
pid=""
(( status == 0 )) || fail "the program ended with status $status"
grep -qF "==== Bye! See you next time! ====" "$log" || fail "no farewell line"
echo "OK"
