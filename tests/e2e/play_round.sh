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
# With --play-deal it stops after the deal and the burial.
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
play=0 play_all=0
[[ "${1:-}" == "--play" || "${1:-}" == "--play-deal" ]] && play=1
[[ "${1:-}" == "--play" ]] && play_all=1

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
count_of() { local n; n=$(grep -cF -- "$1" "$log" 2>/dev/null); echo "${n:-0}"; }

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
    # Positions on the single-player table at 800x600, as fractions of the
    # window from its top left (x, y of a point; x, y, w, h of a probed strip).
    NEW_AT="0.735 0.05"
    RESELECT_AT="0.26 0.735"; ASSIGN_AT="0.48 0.735"; PLAY_AT="0.66 0.735"
    PLAY_STRIP="0.60 0.715 0.12 0.01"; ASSIGN_STRIP="0.42 0.715 0.12 0.01"
    CALL_X="0.31 0.37 0.43 0.49 0.55 0.61"; CALL_Y=0.655   # the six suit buttons
    HAND_Y=0.93; HAND_LEFT=0.08; HAND_RIGHT=0.92           # the hand's band

    # Whether the kit button or suit button at the strip is lit: brighter than
    # the same strip was while it was off (the reference taken at the start).
    lit() {
        local v
        v="$(probe $1)"
        (( v * 10 > $2 * 13 ))
    }
    probe() {
        local wid
        wid="$(window_id)"
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        read -r px py pw ph < <(awk -v X="$X" -v Y="$Y" -v W="$WIDTH" -v H="$HEIGHT" -v fx="$1" -v fy="$2" \
            -v fw="$3" -v fh="$4" 'BEGIN{printf "%d %d %d %d", X + W * fx, Y + H * fy, W * fw + 1, H * fh + 1}')
        /usr/bin/python3 "$here/pixel_probe.py" "$fb/Xvfb_screen0" "$px" "$py" "$pw" "$ph"
    }
    # The hand's n-th of k evenly spread points.
    hand_x() { awk -v l="$HAND_LEFT" -v r="$HAND_RIGHT" -v i="$1" -v k="$2" 'BEGIN{print l + (r - l) * (i + 0.5) / k}'; }

    play_off="$(probe $PLAY_STRIP)"
    assign_off="$(probe $ASSIGN_STRIP)"
    declare -a call_off=()
    for x in $CALL_X; do call_off+=("$(probe "$(awk -v x="$x" 'BEGIN{print x - 0.015}')" "$CALL_Y" 0.03 0.01)"); done

    # New; a deal in which nobody calls ends the round, and New deals again.
    for attempt in 1 2 3; do
        deals=$(count_of "------------ Dealing cards ------------")
        dealt=$(count_of "------------ Cards dealt ------------")
        no_calls=$(count_of "No one has called, stopping the game.")
        click_at $NEW_AT
        wait_for '(( $(count_of "------------ Dealing cards ------------") > deals ))' 20 \
            || fail "the deal did not start"
        sleep 1
        (( attempt == 1 )) && shot deal
        # Calling: whenever a suit button lights up during the deal, it is pressed.
        called=0
        while (( $(count_of "------------ Cards dealt ------------") == dealt
                 && $(count_of "No one has called, stopping the game.") == no_calls )); do
            kill -0 "$pid" 2>/dev/null || fail "the program ended during the deal"
            if (( ! called )); then
                i=0
                for x in $CALL_X; do
                    if lit "$(awk -v x="$x" 'BEGIN{print x - 0.015}') $CALL_Y 0.03 0.01" "${call_off[$i]}"; then
                        click_at "$x" "$CALL_Y"
                        called=1
                        break
                    fi
                    i=$((i + 1))
                done
            fi
            sleep 0.2
        done
        (( $(count_of "------------ Cards dealt ------------") > dealt )) && break
        echo "nobody called; a new deal"
        sleep 1.5
    done
    (( $(count_of "------------ Cards dealt ------------") > 0 )) || fail "no deal with a call in three rounds"

    # The burial when the player is the host: eight cards, then Assign, until
    # the assign button goes out (a refused choice is made again).
    if log_has "Player 0 called the card" || log_has "Player 0 is assigned to call the card"; then
        sleep 2.5  # the bottom flies into the hand
        shot burial
        for round in 0 1 2; do
            click_at $RESELECT_AT
            for i in $(seq 0 7); do click_at "$(hand_x $((i * 4 + round)) 33)" "$HAND_Y"; done
            click_at $ASSIGN_AT
            sleep 0.5
            lit $ASSIGN_STRIP "$assign_off" || break
        done
        lit $ASSIGN_STRIP "$assign_off" && fail "the burial was not accepted"
    fi

  if (( play_all )); then
    # The tricks: while the play button is lit it is the player's turn. One
    # card after the other is tried, then neighbouring pairs; a refused play
    # leaves the button lit. The round ends with the round-end line.
    tricks=0
    until log_has "==== Game over for this round. ====="; do
        if lit $PLAY_STRIP "$play_off"; then
            k=25
            for i in $(seq 0 $((k - 1))) $(seq 100 $((100 + k - 2))); do
                lit $PLAY_STRIP "$play_off" || break
                click_at $RESELECT_AT
                if (( i < 100 )); then
                    click_at "$(hand_x "$i" "$k")" "$HAND_Y"
                else
                    click_at "$(hand_x $((i - 100)) "$k")" "$HAND_Y"
                    click_at "$(hand_x $((i - 99)) "$k")" "$HAND_Y"
                fi
                click_at $PLAY_AT
                sleep 0.4
            done
            tricks=$((tricks + 1))
            (( tricks == 1 )) && shot trick
        fi
        kill -0 "$pid" 2>/dev/null || fail "the program ended during the round"
        sleep 0.2
    done
    sleep 1
    shot round_end
  fi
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
