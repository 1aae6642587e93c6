#!/usr/bin/env bash
# play_round.sh STAGE_DIR OUT_DIR [--play | --play-deal]
#
# Starts the runnable tree (STAGE_DIR/launcher) under a virtual X server with
# a fresh HOME and no audio device, as a person would: waits for the splash
# window, then for the single-player table, and saves screenshots of both in
# OUT_DIR (splash.png, table.png), the program's log (tessaro.log) and
# timings.txt (milliseconds from the start of the process to the splash
# window and to the table, and the peak memory with the table shown).
#
# With --play it goes on through a whole round with mouse clicks: New, the
# deal (calling when a suit button lights up, otherwise letting it pass), the
# burial when the player is host, every trick (cards and Play) and the round
# end, with screenshots deal.png, dealt.png, burial.png, buried.png,
# trick.png and round_end.png.
# With --play-deal it stops after the deal and the burial.
# With --destroy-window the window is destroyed (xdotool windowclose) in
# place of being asked to close: the program ends all the same.
# With --kill-display the X server is killed while a deal runs: the program
# ends with status 1 and one log line for it, by no signal.
# With --close-in-deal the window is closed while a deal runs: the stop is
# the next thing the log tells, and nothing of the round follows it.
# With --sigterm the program runs with sound (SDL's disk driver writing to a
# file) and is sent SIGTERM once its audio device is open: it stops as a
# close of its window stops it, with status 0.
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
    for tool in Xvfb xauth xdotool /usr/bin/python3; do
        command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
    done
    [[ -x "${E2E_PIXEL_PROBE:-$stage/../bin/pixel_probe}" ]] || { echo "FAIL: no pixel_probe (the build's target)"; exit 1; }
    fb="$(mktemp -d)"
    trap 'rm -rf "$fb"' EXIT
    # shellcheck source=e2e_lib.sh
    source "$here/e2e_lib.sh"
    run_under_x 1024x768x24 bash "$0" --inside "$stage" "$out" "$fb" "$@"
    exit $?
fi

shift
stage="$1" out="$2" fb="$3"
shift 3
play=0 play_all=0 destroy=0 kill_display=0
[[ "${1:-}" == "--destroy-window" ]] && destroy=1
[[ "${1:-}" == "--kill-display" ]] && kill_display=1
close_in_deal=0
[[ "${1:-}" == "--close-in-deal" ]] && close_in_deal=1
sigterm=0
[[ "${1:-}" == "--sigterm" ]] && sigterm=1
[[ "${1:-}" == "--play" || "${1:-}" == "--play-deal" ]] && play=1
[[ "${1:-}" == "--play" ]] && play_all=1

home="$(mktemp -d)"
log="$home/.tessaro/tessaro.log"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [[ -f "$log" ]] && cp "$log" "$out/tessaro.log"
    rm -rf "$home"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [[ -f "$log" ]] && tail -n 30 "$log"
    [[ -s "$home/stdout.txt" ]] && { echo "--- program output:"; tail -n 30 "$home/stdout.txt"; }
    exit 1
}
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"

wait_for "xdotool getdisplaygeometry" 60 || fail "no X server answers on $DISPLAY"
t0=$(now_ms)

isolate=()
[[ "${NO_NETWORK:-0}" == 1 ]] && isolate=(unshare -rn)
audio=(SDL_AUDIODRIVER=dummy)
(( sigterm )) && audio=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$home/audio.raw")
env HOME="$home" "${audio[@]}" LANG=C QT_QPA_PLATFORM=xcb "${isolate[@]}" "$stage/launcher" >"$home/stdout.txt" 2>&1 &
pid=$!

wait_for '[[ -n "$(window_id)" ]]' 120 || fail "no window within 120 s"
t_splash=$(( $(now_ms) - t0 ))
wait_for 'log_has "Showing the splash screen."' 60 || fail "no splash screen"
shot splash

wait_for 'log_has "load_gui_single: creating SinglePlayerScreen"' 60 || fail "no table within 60 s"
t_table=$(( $(now_ms) - t0 ))
# The slide to the table has ended.
wait_for 'log_has "Showing the single_player screen."' 60 || fail "the table did not come in"
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
shot table
printf 'splash_ms %s\ntable_ms %s\npeak_kb %s\n' "$t_splash" "$t_table" "$peak_kb" | tee "$out/timings.txt"

# Brightness: the table's felt about 127, dimmed by a popup; the tour's
# panel about 25.
LEFT_STRIP="0.02 0.5 0.2 0.1"; TOUR_BOX="0.6 0.18 0.2 0.05"
# The "Sound Device" warning of a run without audio, closed with its OK; then
# the tour a first run opens on the language button, ended with its Skip.
close_warning_and_tour() {
    wait_bright $LEFT_STRIP 60 below || fail "no sound device warning"
    click_at 0.5 0.513
    wait_bright $TOUR_BOX 60 below 60 || fail "no tour on the first run"
    click_at 0.554 0.235
    wait_bright $TOUR_BOX 100 above 60 || fail "the tour did not end"
}

if (( play )); then
    close_warning_and_tour
    sp_buttons_off
    sp_deal shots
    sp_bury_if_host shots
    if (( play_all )); then
        sp_play_round shots
        shot round_end  # the table as the round's last line leaves it
    fi
fi

if (( kill_display || close_in_deal )); then
    close_warning_and_tour
    click_at $NEW_AT
    wait_for 'log_has "------------ Dealing cards ------------"' 60 || fail "the deal did not start"
fi
# Waits for the program to end, or fails with $1; its exit status in `status`.
await_end() {
    wait_for '! kill -0 "$pid"' 60 || fail "$1"
    wait "$pid"
    status=$?
    pid=""
}
if (( close_in_deal )); then
    shot in_deal
    /usr/bin/python3 "$here/close_window.py" "$(window_id)" || fail "cannot ask the window to close"
    await_end "the program did not end after its window closed"
    (( status == 0 )) || fail "the program ended with status $status"
    stop_line="The window was closed; stopping the application."
    (( $(count_of "$stop_line") == 1 )) || fail "the stop's first line is missing"
    # From the stop's line on, only the stop speaks: no step of the round.
    after="$(awk -v m="$stop_line" 'seen; index($0, m) {seen = 1}' "$log")"
    if grep -E '\| (round_[a-z_]+|human_[a-z_]+|anti_call_pass|live_table_round|trick_[a-z_]+)\.cpp:' <<<"$after"; then
        fail "the round went on after the close"
    fi
    grep -qF "==== Bye! See you next time! ====" <<<"$after" || fail "no farewell line after the stop began"
    echo "OK"
    exit 0
fi
if (( kill_display )); then
    # The server of this run's display: its pid is in the display's lock file.
    lock_holder "${DISPLAY#:}" || fail "no X server pid for $DISPLAY"
    xpid="$e2e_holder"
    kill -9 "$xpid"
    # A server killed so leaves its lock and socket in /tmp: removed here, as
    # long as the lock still names that server.
    display="${DISPLAY#:}"
    # (The server is a child of the outer script, which reaps it later: gone
    # or a zombie.)
    wait_for '[[ ! -e /proc/$xpid ]] || [[ "$(cut -d " " -f 3 /proc/$xpid/stat)" == Z ]]' 60 \
        || fail "the X server did not end after SIGKILL"
    if lock_holder "$display" && [[ "$e2e_holder" == "$xpid" ]]; then
        rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
    fi
    await_end "the program did not end when its display went"
    (( status == 1 )) || fail "the program ended with status $status when its display went"
    lost="The connection to the display was lost; the program ends."
    (( $(count_of "$lost") == 1 )) || fail "no line, or more than one, for the lost display"
    [[ "$(tail -n 1 "$log")" == *"| $lost" ]] || fail "the log goes on after the lost display's line"
    echo "OK"
    exit 0
fi

if (( sigterm )); then
    # The disk driver makes its file as the device opens.
    wait_for '[[ -e "$home/audio.raw" ]]' 60 || fail "no audio device opened"
    kill -TERM "$pid"
    await_end "the program did not end after SIGTERM"
    (( status == 0 )) || fail "the program ended with status $status after SIGTERM"
    stop_line="SIGTERM received; stopping the application."
    (( $(count_of "$stop_line") == 1 )) || fail "the stop's first line is missing"
    after="$(awk -v m="$stop_line" 'seen; index($0, m) {seen = 1}' "$log")"
    grep -qF "==== Bye! See you next time! ====" <<<"$after" || fail "no farewell line after the stop began"
    echo "OK"
    exit 0
fi

t_close=$(now_ms)
if (( destroy )); then
    xdotool windowclose "$(window_id)" || fail "cannot destroy the window"
else
    /usr/bin/python3 "$here/close_window.py" "$(window_id)" || fail "cannot ask the window to close"
fi
# The time it takes is a figure (stop_ms); only a program that does not end fails.
wait_for '! kill -0 "$pid"' 60 || fail "the program did not end after its window was closed"
printf 'stop_ms %s\n' "$(( $(now_ms) - t_close ))" | tee -a "$out/timings.txt"
wait "$pid"
status=$?
pid=""
(( status == 0 )) || fail "the program ended with status $status"
grep -qF "==== Bye! See you next time! ====" "$log" || fail "no farewell line"
if (( destroy )); then
    grep -qF "The window was destroyed; closing the application." "$log" || fail "the window's loss was not seen"
fi
echo "OK"
