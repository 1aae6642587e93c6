# Shell functions shared by the whole-program tests (sourced, not run).
#
# The sourcing script sets: here (this folder), fb (the virtual X server's
# frame-buffer folder), out (the screenshot folder), log (the program's log)
# and pid (the program's process, once started), and defines fail.

now_ms() { date +%s%3N; }

# --- A run's own X server and network: runs side by side need no lock.

# own_network SCRIPT ARGS...: runs SCRIPT ARGS again in place of this shell,
# in a network namespace of its own with only the loopback up, so that the
# fixed port of the development service (127.0.0.1:8000) is the run's own:
# as root with unshare -n, otherwise in a user namespace (unshare -rn); in
# that run it returns at once. Where neither is permitted it returns here
# once the run holds the machine's lock file (/tmp), which it keeps until it
# ends: such runs take turns.
own_network() {
    [[ -n "${E2E_NETWORK:-}" ]] && return 0
    local way
    for way in "unshare -n" "unshare -rn"; do
        if $way sh -c 'ip link set lo up' 2>/dev/null; then
            export E2E_NETWORK=own
            exec $way sh -c 'ip link set lo up && exec bash "$0" "$@"' "$@"
        fi
    done
    export E2E_NETWORK=shared
    echo "no network namespace of its own (unshare -n is not permitted): the runs take turns"
    exec {e2e_network_lock}>/tmp/tessaro_e2e_network.lock
    flock -w 1800 "$e2e_network_lock" || { echo "the other runs kept the network for 30 min"; return 1; }
}

# run_under_x GEOMETRY COMMAND...: runs COMMAND under a virtual X server of
# its own (one screen of GEOMETRY, e.g. 1024x768x24, its frame buffer in
# $fb) and returns COMMAND's status. The server listens on its local socket
# only (-nolisten tcp) and admits only clients with its cookie (XAUTHORITY).
# Its display number is the first from this run's own starting point that
# the server can lock (/tmp/.X<n>-lock, taken atomically by the server, also
# across network namespaces): a number taken meanwhile by another run makes
# the server end at once, and the next number is tried. The server does not
# reset when its last client leaves (-noreset): a reset drops a client that
# connects meanwhile, and the readiness checks here are such last clients,
# with the program's first connection right behind them.
run_under_x() {
    local geometry="$1" cookie xpid="" n status
    shift
    cookie="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
    export XAUTHORITY="$fb/Xauthority"
    : >"$XAUTHORITY"
    # The server admits every cookie of its file, whatever display it names.
    xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || return 1
    n=$((100 + $$ % 20000))
    for _ in $(seq 1 50); do
        xauth -q -f "$XAUTHORITY" add ":$n" MIT-MAGIC-COOKIE-1 "$cookie" || return 1
        Xvfb ":$n" -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 "$geometry" -fbdir "$fb" >"$fb/xvfb.log" 2>&1 &
        xpid=$!
        # Up: the lock is this server's and it answers.
        wait_for '! kill -0 "$xpid" || { [[ "$(tr -d " " <"/tmp/.X$n-lock")" == "$xpid" ]] && DISPLAY=":$n" xdotool getdisplaygeometry; }' 60
        kill -0 "$xpid" 2>/dev/null && break
        wait "$xpid" 2>/dev/null
        xpid=""
        n=$((n + 1))
    done
    if [[ -z "$xpid" ]] || ! DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        echo "FAIL: no virtual X server started"
        tail -n 20 "$fb/xvfb.log"
        [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null
        return 1
    fi
    export DISPLAY=":$n"
    status=0
    "$@" || status=$?
    if (( status != 0 && status != 77 )) && [[ -s "$fb/xvfb.log" ]]; then
        echo "--- the virtual X server's output:"
        tail -n 20 "$fb/xvfb.log"
    fi
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    return "$status"
}

# Waits up to $2 seconds for the command $1 to succeed (the limits are far
# above what a loaded machine takes: they only end a run that is stuck).
wait_for() {
    local until=$(( $(now_ms) + $2 * 1000 ))
    while (( $(now_ms) < until )); do
        eval "$1" >/dev/null 2>&1 && return 0
        sleep 0.02
    done
    return 1
}
log_has() { grep -qF -- "$1" "$log" 2>/dev/null; }
# The log from the latest deal on, and whether it holds $1.
since_deal() {
    awk -v m="------------ Dealing cards ------------" 'index($0, m) {buf = ""} {buf = buf $0 "\n"} END {printf "%s", buf}' \
        "$log" 2>/dev/null
}
deal_has() { since_deal | grep -qF -- "$1"; }
count_of() { local n; n=$(grep -cF -- "$1" "$log" 2>/dev/null); echo "${n:-0}"; }

window_id() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1; }
# The window's place: WX, WY, WW, WH.
window_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

# The frame buffer's readings and screenshots (pixel_probe.cpp):
# E2E_PIXEL_PROBE, or the one built beside the stage (the build's bin/).
pixel_probe() { "${E2E_PIXEL_PROBE:-$stage/../bin/pixel_probe}" "$@"; }

# Saves the application window as OUT/$1.png.
shot() {
    local wid
    wid="$(window_id)"
    [[ -n "$wid" ]] || fail "no window for the screenshot $1"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    pixel_probe --png "$fb/Xvfb_screen0" "$out/$1.png" "$X" "$Y" "$WIDTH" "$HEIGHT" \
        || fail "screenshot $1"
}

# Clicks at fractions ($1, $2) of the window's width and height, from its top left.
click_at() {
    window_geometry
    xdotool mousemove --sync "$(awk -v x="$WX" -v w="$WW" -v f="$1" 'BEGIN{printf "%d", x + w * f}')" \
        "$(awk -v y="$WY" -v h="$WH" -v f="$2" 'BEGIN{printf "%d", y + h * f}')" click 1
}

# probe AREA...: the mean brightness of each area of the window (fractions
# x, y, w, h), one a line.
probe() {
    local rects
    window_geometry
    rects="$(echo "$@" | awk -v X="$WX" -v Y="$WY" -v W="$WW" -v H="$WH" \
        '{for (i = 1; i + 3 <= NF; i += 4) printf "%d %d %d %d ", X + W * $i, Y + H * $(i + 1), W * $(i + 2) + 1, H * $(i + 3) + 1}')"
    # shellcheck disable=SC2086
    pixel_probe "$fb/Xvfb_screen0" $rects
}
# differs VALUE OFF: whether a button is lit, its brightness away from the
# one it had while it was off.
differs() {
    local d=$(( $1 - $2 ))
    [[ -n "${E2E_TRACE:-}" ]] && echo "probe $1 (off $2)" >&2
    (( d > 12 || d < -12 ))
}
lit() { differs "$(probe $1)" "$2"; }

# Waits until the area's brightness differs from $5 by more than 12 and
# holds still (an opening popup or panel has settled).
wait_changed() {
    wait_for "a=\$(probe $1 $2 $3 $4); d=\$(( a - $5 )); (( d > 12 || d < -12 )) && sleep 0.1 && (( \$(probe $1 $2 $3 $4) == a ))" "${6:-30}"
}
# Waits until the area's brightness is above $5 (or below, with $6 "below")
# and holds still.
wait_bright() {
    local cmp=">"
    [[ "${6:-}" == below ]] && cmp="<"
    wait_for "a=\$(probe $1 $2 $3 $4); (( a $cmp $5 )) && sleep 0.1 && (( \$(probe $1 $2 $3 $4) == a ))" "${7:-60}"
}

# --- The hand along a row at HAND_Y (a fraction of the window's height).
HAND_Y=0.93
CARD_STEP=0.019; CARD_WIDTH=0.0738   # the single-player fan's step and a card's width

# hand_span FRACTION: where the white faces begin and end, in pixels from the
# window's left, looking at the row's first FRACTION of the width.
hand_span() {
    local first last
    window_geometry
    read -r first last < <(pixel_probe --span "$fb/Xvfb_screen0" "$WX" \
        "$(awk -v y="$WY" -v h="$WH" -v f="$HAND_Y" 'BEGIN{printf "%d", y + h * f}')" \
        "$(awk -v w="$WW" -v f="$1" 'BEGIN{printf "%d", w * f}')")
    [[ -n "$first" ]] && echo "$((first - WX)) $((last - WX))"
}
# Waits until the hand's span holds still (the cards have landed) and
# prints it.
settled_span() {
    local a b
    for _ in $(seq 1 600); do
        a="$(hand_span "$1")"
        sleep 0.15
        b="$(hand_span "$1")"
        [[ -n "$a" && "$a" == "$b" ]] && { echo "$a"; return 0; }
    done
    return 1
}
# fan_x I N FIRST LAST: the visible part of card I of a fan of N cards whose
# faces run from FIRST to LAST (pixels from the window's left).
fan_x() {
    window_geometry
    awk -v i="$1" -v n="$2" -v a="$3" -v b="$4" -v w="$WW" -v c="$CARD_WIDTH" \
        'BEGIN{s = (n > 1) ? ((b - a + 1) / w - c) / (n - 1) : 0; print a / w + i * s + s / 2 + (n > 1 ? 0 : c / 2)}'
}
# The visible part of card i of a centred single-player fan of n cards.
hand_x() {
    awk -v i="$1" -v n="$2" -v s="$CARD_STEP" -v c="$CARD_WIDTH" \
        'BEGIN{print 0.5 - ((n - 1) * s + c) / 2 + i * s + s / 2}'
}
# The number of cards in a centred single-player hand, from where its white
# faces begin (the player's picture may show on its right).
hand_count() {
    local first last
    read -r first last < <(hand_span 0.5)
    [[ -n "$first" ]] || { echo 0; return; }
    window_geometry
    awk -v a="$first" -v w="$WW" -v s="$CARD_STEP" -v c="$CARD_WIDTH" \
        'BEGIN{n = int(((w - 2 * a) / w - c) / s + 1.5); print (n < 1 ? 1 : n)}'
}

# --- The single-player round, by clicks at 800x600.
NEW_AT="0.64 0.045"
RESELECT_AT="0.44 0.722"; ASSIGN_AT="0.5575 0.722"; PLAY_AT="0.664 0.722"
PLAY_AREA="0.625 0.71 0.08 0.024"; ASSIGN_AREA="0.52 0.71 0.075 0.024"
CALL_X="0.171 0.209 0.246 0.284 0.319 0.356"; CALL_Y=0.722   # the six suit buttons
call_area() { awk -v x="$1" -v y="$CALL_Y" 'BEGIN{print x - 0.015, y - 0.02, 0.03, 0.04}'; }

# Takes the buttons' brightness while they are off (before a round):
# play_off, assign_off, call_off.
sp_buttons_off() {
    play_off="$(probe $PLAY_AREA)"
    assign_off="$(probe $ASSIGN_AREA)"
    mapfile -t call_off < <(probe $(for x in $CALL_X; do call_area "$x"; done))
}

# New and the deal, calling when a suit button lights up; a deal in which
# nobody calls ends the round and New deals again (three tries). With $1
# "shots", screenshots deal.png and dealt.png.
sp_deal() {
    local attempt deals dealt no_calls i x now
    for attempt in 1 2 3; do
        deals=$(count_of "------------ Dealing cards ------------")
        dealt=$(count_of "------------ Cards dealt ------------")
        no_calls=$(count_of "No one has called, stopping the game.")
        # New again after a deal nobody called: a press made before the table
        # took New back is pressed once more (New's own 10 s debounce drops
        # a second press of one that was taken).
        for _ in 1 2; do
            click_at $NEW_AT
            wait_for '(( $(count_of "------------ Dealing cards ------------") > deals ))' 30 && break
        done
        (( $(count_of "------------ Dealing cards ------------") > deals )) || fail "the deal did not start"
        [[ "${1:-}" == shots && $attempt == 1 ]] && { sleep 1; shot deal; }
        while (( $(count_of "------------ Cards dealt ------------") == dealt
                 && $(count_of "No one has called, stopping the game.") == no_calls )); do
            kill -0 "$pid" 2>/dev/null || fail "the program ended during the deal"
            if ! deal_has "You called the suit" && ! deal_has "你 亮了"; then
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
    done
    (( $(count_of "------------ Cards dealt ------------") > dealt )) || fail "no deal with a call in three rounds"
    [[ "${1:-}" == shots ]] && { sleep 0.5; shot dealt; }
    since_deal | grep -F -e "called the card" -e "You called the suit" -e "你 亮了" -e "is assigned to call the card" | tail -n 1 \
        | sed 's/^.* | //'
}

# The burial when the player is the host: eight cards, then Assign, until the
# assign button goes out (a refused choice is made again). With $1 "shots",
# screenshots burial.png and buried.png.
sp_bury_if_host() {
    local span fan_first fan_last n=33 round i
    deal_has "You called the suit" || deal_has "你 亮了" || deal_has "Player 0 is assigned to call the card" || return 0
    wait_for 'lit "$ASSIGN_AREA" "$assign_off"' 60 || fail "no burial for the host"
    # The host holds 33 cards; a fan that long stands aside of the player's
    # picture and may close up, so its step is read from where its faces
    # begin and end (left of the picture), once the bottom has landed.
    span="$(settled_span 0.765)" || fail "no hand to bury from"
    read -r fan_first fan_last <<<"$span"
    [[ "${1:-}" == shots ]] && shot burial
    echo "the host's hand: $n cards from x $fan_first to $fan_last"
    # The right-most eight cards (the plain suits' lowest); a refused choice
    # (both called cards) moves one card to the left.
    for round in 0 1 2; do
        click_at $RESELECT_AT
        for i in $(seq 0 7); do click_at "$(fan_x $((n - 1 - i - round)) $n $fan_first $fan_last)" "$HAND_Y"; done
        click_at $ASSIGN_AT
        wait_for '! lit "$ASSIGN_AREA" "$assign_off"' 10 && break
    done
    lit "$ASSIGN_AREA" "$assign_off" && fail "the burial was not accepted"
    [[ "${1:-}" == shots ]] && { sleep 1; shot buried; }
    return 0
}

# The message line, and its brightness once it holds still.
MESSAGE_AREA="0.15 0.605 0.7 0.035"
still() {
    local a b
    for _ in $(seq 1 300); do
        a="$(probe "$@")"
        sleep 0.1
        b="$(probe "$@")"
        [[ -n "$a" && "$a" == "$b" ]] && { echo "$a"; return 0; }
    done
    return 1
}

# One turn of the player: one card after the other is tried, then
# neighbouring pairs, until the play button goes out (a refused play leaves
# it lit and covers the turn's prompt with its refusal).
sp_play_turn() {
    local k i prompt
    k="$(hand_count)"
    prompt="$(still $MESSAGE_AREA)"
    for i in $(seq 0 $((k - 1))) $(seq 100 $((100 + k - 2))); do
        lit "$PLAY_AREA" "$play_off" || break
        click_at $RESELECT_AT
        # A refusal gives way to the prompt once Reselect drops the selection.
        wait_for '(( $(probe $MESSAGE_AREA) == prompt ))' 10
        if (( i < 100 )); then
            click_at "$(hand_x "$i" "$k")" "$HAND_Y"
        else
            click_at "$(hand_x $((i - 100)) "$k")" "$HAND_Y"
            click_at "$(hand_x $((i - 99)) "$k")" "$HAND_Y"
        fi
        click_at $PLAY_AT
        # Taken (Play goes out) or refused (the prompt gives way to a refusal).
        wait_for '! lit "$PLAY_AREA" "$play_off" || (( $(probe $MESSAGE_AREA) != prompt ))' 30
    done
}

# The tricks until the round-end line: while the play button is lit it is
# the player's turn. With $1 "shots", screenshot trick.png of the first.
sp_play_round() {
    local tricks=0 over
    over=$(count_of "==== Game over for this round. =====")
    until (( $(count_of "==== Game over for this round. =====") > over )); do
        if lit "$PLAY_AREA" "$play_off"; then
            sp_play_turn
            tricks=$((tricks + 1))
            [[ "${1:-}" == shots ]] && (( tricks == 1 )) && shot trick
        fi
        kill -0 "$pid" 2>/dev/null || fail "the program ended during the round"
        sleep 0.2
    done
}
