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
    # A display number of this run's own (the next free one from there): a
    # server still going away from the same number can take the new one's
    # socket with it.
    xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 1024x768x24 -fbdir $fb" \
        bash "$0" --inside "$stage" "$out" "$fb" "$@"
    exit $?
fi

shift
stage="$1" out="$2" fb="$3"
shift 3
play=0 play_all=0 destroy=0
[[ "${1:-}" == "--destroy-window" ]] && destroy=1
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

now_ms() { date +%s%3N; }
fail() {
    echo "FAIL: $*"
    [[ -f "$log" ]] && tail -n 30 "$log"
    [[ -s "$home/stdout.txt" ]] && { echo "--- program output:"; tail -n 30 "$home/stdout.txt"; }
    exit 1
}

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

wait_for "xdotool getdisplaygeometry" 20 || fail "no X server answers on $DISPLAY"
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
    # window from its top left (x, y of a point; x, y, w, h of a probed area).
    NEW_AT="0.711 0.045"
    WARNING_OK_AT="0.5 0.513"
    TOUR_SKIP_AT="0.554 0.235"
    RESELECT_AT="0.44 0.722"; ASSIGN_AT="0.5575 0.722"; PLAY_AT="0.664 0.722"
    PLAY_AREA="0.625 0.71 0.08 0.024"; ASSIGN_AREA="0.52 0.71 0.075 0.024"
    CALL_X="0.171 0.209 0.246 0.284 0.319 0.356"; CALL_Y=0.722   # the six suit buttons
    HAND_Y=0.93                                                  # a row through the hand
    CARD_STEP=0.019; CARD_WIDTH=0.0738                           # the fan's step and a card's width

    # The window's place, taken once (it does not move).
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
    # probe AREA...: the mean brightness of each area, one a line.
    probe() {
        local rects
        rects="$(echo "$@" | awk -v X="$WX" -v Y="$WY" -v W="$WW" -v H="$WH" \
            '{for (i = 1; i + 3 <= NF; i += 4) printf "%d %d %d %d ", X + W * $i, Y + H * $(i + 1), W * $(i + 2) + 1, H * $(i + 3) + 1}')"
        # shellcheck disable=SC2086
        /usr/bin/python3 "$here/pixel_probe.py" "$fb/Xvfb_screen0" $rects
    }
    # differs VALUE OFF: whether a button is lit, its brightness away from the
    # one it had while it was off (taken before the round).
    differs() {
        local d=$(( $1 - $2 ))
        [[ -n "${E2E_TRACE:-}" ]] && echo "probe $1 (off $2)" >&2
        (( d > 12 || d < -12 ))
    }
    lit() { differs "$(probe $1)" "$2"; }
    call_area() { awk -v x="$1" -v y="$CALL_Y" 'BEGIN{print x - 0.015, y - 0.02, 0.03, 0.04}'; }
    # The visible part of card i of a centred fan of n cards.
    hand_x() {
        awk -v i="$1" -v n="$2" -v s="$CARD_STEP" -v c="$CARD_WIDTH" \
            'BEGIN{print 0.5 - ((n - 1) * s + c) / 2 + i * s + s / 2}'
    }
    # The number of cards in the hand, from where its white faces begin (the
    # fan is centred; the player's picture may show on its right).
    hand_count() {
        local first last
        read -r first last < <(/usr/bin/python3 "$here/pixel_probe.py" --span "$fb/Xvfb_screen0" "$WX" \
            "$(awk -v y="$WY" -v h="$WH" -v f="$HAND_Y" 'BEGIN{printf "%d", y + h * f}')" "$((WW / 2))")
        [[ -n "$first" ]] || { echo 0; return; }
        awk -v a="$((first - WX))" -v w="$WW" -v s="$CARD_STEP" -v c="$CARD_WIDTH" \
            'BEGIN{n = int(((w - 2 * a) / w - c) / s + 1.5); print (n < 1 ? 1 : n)}'
    }

    # The "Sound Device" warning of a run without audio is closed first.
    click_at $WARNING_OK_AT
    sleep 1
    # A first run opens the tour on the language button; its Skip ends it.
    click_at $TOUR_SKIP_AT
    sleep 1
    play_off="$(probe $PLAY_AREA)"
    assign_off="$(probe $ASSIGN_AREA)"
    mapfile -t call_off < <(probe $(for x in $CALL_X; do call_area "$x"; done))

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
        # Calling: while the player has not called, a suit button that lights up
        # during the deal is pressed.
        while (( $(count_of "------------ Cards dealt ------------") == dealt
                 && $(count_of "No one has called, stopping the game.") == no_calls )); do
            kill -0 "$pid" 2>/dev/null || fail "the program ended during the deal"
            if ! log_has "You called the suit"; then
                mapfile -t now < <(probe $(for x in $CALL_X; do call_area "$x"; done))
                i=0
                for x in $CALL_X; do
                    if differs "${now[$i]:-0}" "${call_off[$i]}"; then
                        click_at "$x" "$CALL_Y"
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
    sleep 0.5
    shot dealt
    grep -F -e "called the card" -e "You called the suit" -e "is assigned to call the card" "$log" | tail -n 1 \
        | sed 's/^.* | //'

    # The burial when the player is the host: eight cards, then Assign, until
    # the assign button goes out (a refused choice is made again).
    if log_has "You called the suit" || log_has "Player 0 is assigned to call the card"; then
        sleep 2.5  # the bottom flies into the hand
        shot burial
        # The host holds 33 cards; a fan that long stands aside of the
        # player's picture and may close up, so its step is read from where
        # its faces begin and end (left of the picture).
        n=33
        read -r fan_first fan_last < <(/usr/bin/python3 "$here/pixel_probe.py" --span "$fb/Xvfb_screen0" "$WX" \
            "$(awk -v y="$WY" -v h="$WH" -v f="$HAND_Y" 'BEGIN{printf "%d", y + h * f}')" "$((WW * 765 / 1000))")
        [[ -n "$fan_first" ]] || fail "no hand to bury from"
        fan_x() {
            awk -v i="$1" -v n="$n" -v a="$((fan_first - WX))" -v b="$((fan_last - WX))" -v w="$WW" -v c="$CARD_WIDTH" \
                'BEGIN{s = ((b - a + 1) / w - c) / (n - 1); print a / w + i * s + s / 2}'
        }
        echo "the host's hand: $n cards from x $((fan_first - WX)) to $((fan_last - WX))"
        # The right-most eight cards (the plain suits' lowest); a refused
        # choice (both called cards) moves one card to the left.
        for round in 0 1 2; do
            click_at $RESELECT_AT
            for i in $(seq 0 7); do click_at "$(fan_x $((n - 1 - i - round)))" "$HAND_Y"; done
            click_at $ASSIGN_AT
            sleep 0.5
            lit "$ASSIGN_AREA" "$assign_off" || break
        done
        lit "$ASSIGN_AREA" "$assign_off" && fail "the burial was not accepted"
        sleep 1
        shot buried
    fi

  if (( play_all )); then
    # The tricks: while the play button is lit it is the player's turn. One
    # card after the other is tried, then neighbouring pairs; a refused play
    # leaves the button lit. The round ends with the round-end line.
    tricks=0
    until log_has "==== Game over for this round. ====="; do
        if lit "$PLAY_AREA" "$play_off"; then
            k="$(hand_count)"
            for i in $(seq 0 $((k - 1))) $(seq 100 $((100 + k - 2))); do
                lit "$PLAY_AREA" "$play_off" || break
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
if (( destroy )); then
    xdotool windowclose "$(window_id)" || fail "cannot destroy the window"
else
    /usr/bin/python3 "$here/close_window.py" "$(window_id)" || fail "cannot ask the window to close"
fi
for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then fail "the program did not end within 2 s of closing its window"; fi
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
