# Shell functions shared by the whole-program tests (sourced, not run).
#
# The sourcing script sets: here (this folder), fb (the virtual X server's
# frame-buffer folder), out (the screenshot folder), log (the program's log)
# and pid (the program's process, once started), and defines fail.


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
    local geometry="$1" cookie xpid="" n status k
    shift
    cookie="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
    export XAUTHORITY="$fb/Xauthority"
    : >"$XAUTHORITY"
    # The server admits every cookie of its file, whatever display it names.
    xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || return 1
    n=$((100 + $$ % 20000))
    for ((k = 0; k < 50; k++)); do
        xauth -q -f "$XAUTHORITY" add ":$n" MIT-MAGIC-COOKIE-1 "$cookie" || return 1
        Xvfb ":$n" -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 "$geometry" -fbdir "$fb" >"$fb/xvfb.log" 2>&1 &
        xpid=$!
        # Up: the lock is this server's and it answers.
        wait_for '! kill -0 "$xpid" || { lock_holder "$n" && [[ "$e2e_holder" == "$xpid" ]] && DISPLAY=":$n" xdotool getdisplaygeometry; }' 60 0.05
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
# lock_holder N: the process in display N's lock file, in e2e_holder.
lock_holder() {
    e2e_holder=""
    [[ -f "/tmp/.X$1-lock" ]] && read -r e2e_holder <"/tmp/.X$1-lock"
    e2e_holder="${e2e_holder// /}"
    [[ -n "$e2e_holder" ]]
}

# --- Time, without a process of its own (a process start costs far more
# than the shell's own reading of its clock or a timed read).

# The shell's clock in milliseconds: printed (now_ms) or in e2e_now (clock).
clock() { e2e_now=${EPOCHREALTIME//[!0-9]/}; e2e_now=$((e2e_now / 1000)); }
now_ms() { clock; echo "$e2e_now"; }
# nap SECONDS: a sleep as a read that times out on a pipe nobody writes to.
exec {e2e_nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$e2e_nap_fd" _ || :; }

# Waits up to $2 seconds for the command $1 to succeed (the limits are far
# above what a loaded machine takes: they only end a run that is stuck),
# trying it every $3 seconds (0.02).
wait_for() {
    local until step="${3:-0.02}"
    clock
    until=$((e2e_now + $2 * 1000))
    while ((e2e_now < until)); do
        eval "$1" >/dev/null 2>&1 && return 0
        nap "$step"
        clock
    done
    # Once more at the limit: a slow machine may have spent the last nap.
    eval "$1" >/dev/null 2>&1
}

# --- Lines of the growing logs (the program's, the service's), read on from
# where the last reading ended and matched by the shell itself.
declare -A e2e_array=() e2e_fd=() e2e_owner=() e2e_part=() e2e_scanned=() e2e_found=()
# file_sync FILE: FILE's complete lines up to now in the array named
# ${e2e_array[FILE]}. A descriptor kept open reads only what was added; a
# file begun anew (a new run's log) is read from its start, and so is a
# file in a subshell, whose descriptor's place is shared with its parent.
file_sync() {
    local file="$1" fd="${e2e_fd[$1]:-}" name="${e2e_array[$1]:-}" key chunk
    if [[ -z "$name" ]]; then
        name="e2e_lines_${#e2e_array[@]}"
        e2e_array[$file]="$name"
    fi
    local -n lines="$name"
    if [[ -n "$fd" ]] && [[ "${e2e_owner[$file]}" != "$BASHPID" || ! "$file" -ef "/dev/fd/$fd" ]]; then
        [[ "${e2e_owner[$file]}" == "$BASHPID" ]] && exec {fd}<&-
        fd=""
    fi
    if [[ -z "$fd" ]]; then
        lines=()
        e2e_part[$file]=""
        unset "e2e_fd[$file]"
        for key in "${!e2e_scanned[@]}"; do
            [[ "$key" == "$file"$'\x1f'* ]] && unset "e2e_scanned[$key]" "e2e_found[$key]"
        done
        [[ -f "$file" ]] && exec {fd}<"$file" 2>/dev/null || return 0
        e2e_fd[$file]="$fd"
        e2e_owner[$file]="$BASHPID"
    fi
    mapfile -u "$fd" chunk
    ((${#chunk[@]} > 0)) || return 0
    chunk[0]="${e2e_part[$file]}${chunk[0]}"
    e2e_part[$file]=""
    # A last line without its newline is still being written.
    if [[ "${chunk[-1]}" != *$'\n' ]]; then
        e2e_part[$file]="${chunk[-1]}"
        unset 'chunk[-1]'
    fi
    lines+=("${chunk[@]%$'\n'}")
}
# file_count FILE F|E PATTERN: in e2e_n, the number of FILE's lines that
# hold the string PATTERN (F) or match the extended regular expression
# PATTERN (E), counted on from the lines the last count of it had seen.
file_count() {
    file_sync "$1"
    local -n lines="${e2e_array[$1]}"
    local key="$1"$'\x1f'"$2"$'\x1f'"$3" i n re="$3"
    i="${e2e_scanned[$key]:-0}" n="${e2e_found[$key]:-0}"
    if [[ "$2" == F ]]; then
        for ((; i < ${#lines[@]}; i++)); do [[ "${lines[i]}" == *"$3"* ]] && n=$((n + 1)); done
    else
        for ((; i < ${#lines[@]}; i++)); do [[ "${lines[i]}" =~ $re ]] && n=$((n + 1)); done
    fi
    e2e_scanned[$key]="$i" e2e_found[$key]="$n" e2e_n="$n"
}
# file_last FILE E PATTERN: the last of FILE's lines that match, in e2e_line
# (false when none does).
file_last() {
    file_sync "$1"
    local -n lines="${e2e_array[$1]}"
    local i re="$3"
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        [[ "${lines[i]}" =~ $re ]] && { e2e_line="${lines[i]}"; return 0; }
    done
    e2e_line=""
    return 1
}

log_has() { file_count "$log" F "$1"; ((e2e_n > 0)); }
# count_of STRING [VAR]: the number of the log's lines that hold STRING,
# printed or in VAR.
count_of() {
    file_count "$log" F "$1"
    if [[ -n "${2:-}" ]]; then printf -v "$2" %d "$e2e_n"; else echo "$e2e_n"; fi
}
# log_more STRING N: whether more than N of the log's lines hold STRING.
log_more() { file_count "$log" F "$1"; ((e2e_n > $2)); }
# The log from the latest deal on, and whether it holds $1.
DEAL_LINE="------------ Dealing cards ------------"
deal_has() {
    file_sync "$log"
    local -n lines="${e2e_array[$log]}"
    local i
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        [[ "${lines[i]}" == *"$1"* ]] && return 0
        [[ "${lines[i]}" == *"$DEAL_LINE"* ]] && return 1
    done
    return 1
}
# deal_last STRING...: the text (after the last " | ") of the latest line
# from the latest deal on that holds one of the strings, printed.
deal_last() {
    file_sync "$log"
    local -n lines="${e2e_array[$log]}"
    local i s
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        for s in "$@"; do
            [[ "${lines[i]}" == *"$s"* ]] && { echo "${lines[i]##* | }"; return 0; }
        done
        [[ "${lines[i]}" == *"$DEAL_LINE"* ]] && return 0
    done
}

# --- The program's window and the frame buffer.

# A fresh look for the program's visible window (the first one): printed.
window_id() {
    local ids
    ids="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)"
    echo "${ids%%$'\n'*}"
}
# The program's window: WID and its place WX, WY, WW, WH. Asked of the X
# server once for each program: it has one top-level window (its screens,
# popups and panels are inside it), which no window manager moves;
# forget_window after a resize.
e2e_window_of=""
window_geometry() {
    [[ -n "$e2e_window_of" && "$e2e_window_of" == "${pid:-}" ]] && return 0
    local shell re nl=$'\n'
    # (Every condition: the pid and any name.)
    shell="$(xdotool search --all --onlyvisible --pid "$pid" --name "" getwindowgeometry --shell %1 2>/dev/null)"
    re="^WINDOW=([0-9]+)${nl}X=(-?[0-9]+)${nl}Y=(-?[0-9]+)${nl}WIDTH=([0-9]+)${nl}HEIGHT=([0-9]+)"
    [[ "$shell" =~ $re ]] || return 1
    WID="${BASH_REMATCH[1]}" WX="${BASH_REMATCH[2]}" WY="${BASH_REMATCH[3]}"
    WW="${BASH_REMATCH[4]}" WH="${BASH_REMATCH[5]}"
    e2e_window_of="$pid"
}
forget_window() { e2e_window_of=""; }

# Fractions as integers: micro F sets e2e_u to the decimal fraction F
# (0.945, 1, .5) in millionths; fraction U prints millionths as a decimal.
micro() {
    local whole="${1%%.*}" part=""
    [[ "$1" == *.* ]] && part="${1#*.}"
    part="${part}000000"
    e2e_u=$((10#${whole:-0} * 1000000 + 10#${part:0:6}))
}
fraction() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }
# point_at FX FY: the screen point at fractions (FX, FY) of the window, in AX, AY.
point_at() {
    window_geometry || return 1
    micro "$1"; AX=$((WX + WW * e2e_u / 1000000))
    micro "$2"; AY=$((WY + WH * e2e_u / 1000000))
}

# The frame buffer's readings and screenshots (pixel_probe.cpp):
# E2E_PIXEL_PROBE, or the one built beside the stage (the build's bin/).
pixel_probe() { "${E2E_PIXEL_PROBE:-$stage/../bin/pixel_probe}" "$@"; }
# probe_ask REQUEST: pixel_probe --serve's answer, in e2e_answer. The server
# is started by the script's own shell at its first request (a subshell
# uses the one its parent started, or a pixel_probe of its own).
e2e_probe_pid=""
probe_ask() {
    if [[ -z "$e2e_probe_pid" ]] && ((BASHPID == $$)); then
        rm -f "$fb/probe.in" "$fb/probe.out"
        mkfifo "$fb/probe.in" "$fb/probe.out" || return 1
        pixel_probe --serve "$fb/Xvfb_screen0" <"$fb/probe.in" >"$fb/probe.out" 2>/dev/null &
        e2e_probe_pid=$!
        exec {e2e_probe_in}>"$fb/probe.in" {e2e_probe_out}<"$fb/probe.out"
    fi
    if [[ -n "$e2e_probe_pid" ]]; then
        kill -0 "$e2e_probe_pid" 2>/dev/null || return 1
        echo "$1" >&"$e2e_probe_in"
        read -r -t 30 -u "$e2e_probe_out" e2e_answer || return 1
    else
        # shellcheck disable=SC2086
        case "$1" in
            mean\ *) e2e_answer="$(pixel_probe "$fb/Xvfb_screen0" ${1#mean })" || return 1
                     e2e_answer="${e2e_answer//$'\n'/ }" ;;
            span\ *) e2e_answer="$(pixel_probe --span "$fb/Xvfb_screen0" ${1#span })" || return 1 ;;
            *) return 1 ;;
        esac
    fi
    [[ "$e2e_answer" != error* ]]
}

# Saves the application window as OUT/$1.png.
shot() {
    local png="$out/$1.png"
    window_geometry || fail "no window for the screenshot $1"
    if [[ "$png" == *[[:space:]]* ]]; then
        pixel_probe --png "$fb/Xvfb_screen0" "$png" "$WX" "$WY" "$WW" "$WH" || fail "screenshot $1"
    else
        probe_ask "png $png $WX $WY $WW $WH" || fail "screenshot $1"
    fi
}

# Clicks at fractions ($1, $2) of the window's width and height, from its
# top left (one xdotool).
click_at() {
    point_at "$1" "$2" || { echo "no window to click"; return 1; }
    xdotool mousemove --sync "$AX" "$AY" click 1
}
# click_type FX FY TEXT [DELAY_MS]: a click as click_at, then TEXT typed
# (one xdotool).
click_type() {
    point_at "$1" "$2" || { echo "no window to click"; return 1; }
    xdotool mousemove --sync "$AX" "$AY" click 1 type --delay "${4:-10}" "$3"
}

# measure AREA...: the mean brightness of each area of the window
# (fractions x, y, w, h), in the array e2e_means.
measure() {
    local req="mean" k=0 v x y
    window_geometry || return 1
    for v in "$@"; do
        micro "$v"
        case $((k % 4)) in
            0) x=$e2e_u ;;
            1) y=$e2e_u ;;
            2) req+=" $((WX + WW * x / 1000000)) $((WY + WH * y / 1000000)) $((WW * e2e_u / 1000000 + 1))" ;;
            3) req+=" $((WH * e2e_u / 1000000 + 1))" ;;
        esac
        k=$((k + 1))
    done
    probe_ask "$req" || return 1
    read -r -a e2e_means <<<"$e2e_answer"
    ((${#e2e_means[@]} == k / 4))
}
# probe AREA...: the same, printed one a line.
probe() { measure "$@" && printf '%s\n' "${e2e_means[@]}"; }
# differs VALUE OFF: whether a button is lit, its brightness away from the
# one it had while it was off.
differs() {
    local d=$(( $1 - $2 ))
    [[ -n "${E2E_TRACE:-}" ]] && echo "probe $1 (off $2)" >&2
    (( d > 12 || d < -12 ))
}
lit() { measure $1 && differs "${e2e_means[0]}" "$2"; }

# held TEST AREA...: whether the area's brightness, read twice 0.1 s apart,
# is the same both times (an opening popup or panel has settled) and passes
# TEST, an arithmetic test of the reading, e2e_still.
held() {
    local test="$1"
    shift
    measure "$@" || return 1
    e2e_still="${e2e_means[0]}"
    (( $test )) && nap 0.1 && measure "$@" && (( e2e_means[0] == e2e_still ))
}
# Waits until the area's brightness differs from $5 by more than 12 and
# holds still (an opening popup or panel has settled).
wait_changed() {
    wait_for "held 'e2e_still > $5 + 12 || e2e_still < $5 - 12' $1 $2 $3 $4" "${6:-30}"
}
# Waits until the area's brightness is above $5 (or below, with $6 "below")
# and holds still.
wait_bright() {
    local cmp=">"
    [[ "${6:-}" == below ]] && cmp="<"
    wait_for "held 'e2e_still $cmp $5' $1 $2 $3 $4" "${7:-60}"
}

# --- The hand along a row at HAND_Y (a fraction of the window's height).
HAND_Y=0.93
CARD_STEP=0.019; CARD_WIDTH=0.0738   # the single-player fan's step and a card's width
micro "$CARD_STEP"; e2e_step_u=$e2e_u
micro "$CARD_WIDTH"; e2e_card_u=$e2e_u

# hand_span FRACTION: where the white faces begin and end, in pixels from the
# window's left, looking at the row's first FRACTION of the width: printed,
# and in SPAN_FIRST, SPAN_LAST (false when there are none).
hand_span() {
    local y
    window_geometry || return 1
    micro "$HAND_Y"; y=$((WY + WH * e2e_u / 1000000))
    micro "$1"
    probe_ask "span $WX $y $((WW * e2e_u / 1000000))" || return 1
    read -r SPAN_FIRST SPAN_LAST <<<"$e2e_answer"
    [[ -n "${SPAN_FIRST:-}" ]] || return 1
    SPAN_FIRST=$((SPAN_FIRST - WX)) SPAN_LAST=$((SPAN_LAST - WX))
    echo "$SPAN_FIRST $SPAN_LAST"
}
# Waits until the hand's span holds still (the cards have landed) and
# prints it.
settled_span() {
    local a b k
    for ((k = 0; k < 600; k++)); do
        a="$(hand_span "$1")"
        nap 0.15
        b="$(hand_span "$1")"
        [[ -n "$a" && "$a" == "$b" ]] && { echo "$a"; return 0; }
    done
    return 1
}
# fan_x I N FIRST LAST: the visible part of card I of a fan of N cards whose
# faces run from FIRST to LAST (pixels from the window's left).
fan_x() {
    local s=0 x
    window_geometry || return 1
    (($2 > 1)) && s=$(( ((($4 - $3 + 1) * 1000000 / WW) - e2e_card_u) / ($2 - 1) ))
    x=$(( $3 * 1000000 / WW + $1 * s + s / 2 ))
    (($2 > 1)) || x=$((x + e2e_card_u / 2))
    fraction "$x"
}
# The visible part of card i of a centred single-player fan of n cards.
hand_x() {
    fraction $(( 500000 - (($2 - 1) * e2e_step_u + e2e_card_u) / 2 + $1 * e2e_step_u + e2e_step_u / 2 ))
}
# The number of cards in a centred single-player hand, from where its white
# faces begin (the player's picture may show on its right).
hand_count() {
    local n
    hand_span 0.5 >/dev/null || { echo 0; return; }
    n=$(( (2 * ((WW - 2 * SPAN_FIRST) * 1000000 / WW - e2e_card_u) + 3 * e2e_step_u) / (2 * e2e_step_u) ))
    echo $(( n < 1 ? 1 : n ))
}

# --- The single-player round, by clicks at 800x600.
NEW_AT="0.64 0.045"
RESELECT_AT="0.44 0.722"; ASSIGN_AT="0.5575 0.722"; PLAY_AT="0.664 0.722"
PLAY_AREA="0.625 0.71 0.08 0.024"; ASSIGN_AREA="0.52 0.71 0.075 0.024"
CALL_X="0.171 0.209 0.246 0.284 0.319 0.356"; CALL_Y=0.722   # the six suit buttons
# The six suit buttons' areas, one after the other.
CALL_AREAS=""
for e2e_x in $CALL_X; do
    micro "$e2e_x"; e2e_x=$e2e_u
    micro "$CALL_Y"
    CALL_AREAS+="$(fraction $((e2e_x - 15000))) $(fraction $((e2e_u - 20000))) 0.03 0.04 "
done
unset e2e_x

# Takes the buttons' brightness while they are off (before a round):
# play_off, assign_off, call_off.
sp_buttons_off() {
    measure $PLAY_AREA && play_off="${e2e_means[0]}"
    measure $ASSIGN_AREA && assign_off="${e2e_means[0]}"
    # shellcheck disable=SC2086
    measure $CALL_AREAS && call_off=("${e2e_means[@]}")
}

# New and the deal, calling when a suit button lights up; a deal in which
# nobody calls ends the round and New deals again (three tries). With $1
# "shots", screenshots deal.png and dealt.png.
DEALT_LINE="------------ Cards dealt ------------"
NO_CALL_LINE="No one has called, stopping the game."
sp_deal() {
    local attempt deals dealt no_calls i x now
    for attempt in 1 2 3; do
        count_of "$DEAL_LINE" deals
        count_of "$DEALT_LINE" dealt
        count_of "$NO_CALL_LINE" no_calls
        # New again after a deal nobody called: a press made before the table
        # took New back is pressed once more (New's own 10 s debounce drops
        # a second press of one that was taken).
        for _ in 1 2; do
            click_at $NEW_AT
            wait_for 'log_more "$DEAL_LINE" "$deals"' 30 && break
        done
        log_more "$DEAL_LINE" "$deals" || fail "the deal did not start"
        [[ "${1:-}" == shots && $attempt == 1 ]] && { nap 1; shot deal; }
        while ! log_more "$DEALT_LINE" "$dealt" && ! log_more "$NO_CALL_LINE" "$no_calls"; do
            kill -0 "$pid" 2>/dev/null || fail "the program ended during the deal"
            # shellcheck disable=SC2086
            if ! deal_has "You called the suit" && ! deal_has "你 亮了" && measure $CALL_AREAS; then
                now=("${e2e_means[@]}")
                i=0
                for x in $CALL_X; do
                    if differs "${now[$i]:-0}" "${call_off[$i]}"; then
                        click_at "$x" "$CALL_Y"
                        break
                    fi
                    i=$((i + 1))
                done
            fi
            nap 0.2
        done
        log_more "$DEALT_LINE" "$dealt" && break
        echo "nobody called; a new deal"
    done
    log_more "$DEALT_LINE" "$dealt" || fail "no deal with a call in three rounds"
    [[ "${1:-}" == shots ]] && { nap 0.5; shot dealt; }
    deal_last "called the card" "You called the suit" "你 亮了" "is assigned to call the card"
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
        for ((i = 0; i < 8; i++)); do click_at "$(fan_x $((n - 1 - i - round)) $n $fan_first $fan_last)" "$HAND_Y"; done
        click_at $ASSIGN_AT
        wait_for '! lit "$ASSIGN_AREA" "$assign_off"' 10 && break
    done
    lit "$ASSIGN_AREA" "$assign_off" && fail "the burial was not accepted"
    [[ "${1:-}" == shots ]] && { nap 1; shot buried; }
    return 0
}

# The message line, and its brightness once it holds still.
MESSAGE_AREA="0.15 0.605 0.7 0.035"
# still AREA: waits until the area's brightness holds still; it is printed
# and in e2e_still.
still() {
    local k
    for ((k = 0; k < 300; k++)); do
        held 1 "$@" && { echo "$e2e_still"; return 0; }
        nap 0.02
    done
    return 1
}

# One turn of the player: one card after the other is tried, then
# neighbouring pairs, until the play button goes out (a refused play leaves
# it lit and covers the turn's prompt with its refusal).
sp_play_turn() {
    local k i prompt
    k="$(hand_count)"
    still $MESSAGE_AREA >/dev/null
    prompt="$e2e_still"
    for ((i = 0; i < k + k - 1; i++)); do
        lit "$PLAY_AREA" "$play_off" || break
        click_at $RESELECT_AT
        # A refusal gives way to the prompt once Reselect drops the selection.
        wait_for 'measure $MESSAGE_AREA && (( e2e_means[0] == prompt ))' 10
        if (( i < k )); then
            click_at "$(hand_x "$i" "$k")" "$HAND_Y"
        else
            click_at "$(hand_x $((i - k)) "$k")" "$HAND_Y"
            click_at "$(hand_x $((i - k + 1)) "$k")" "$HAND_Y"
        fi
        click_at $PLAY_AT
        # Taken (Play goes out) or refused (the prompt gives way to a refusal).
        wait_for '! lit "$PLAY_AREA" "$play_off" || { measure $MESSAGE_AREA && (( e2e_means[0] != prompt )); }' 30
    done
}

# The tricks until the round-end line: while the play button is lit it is
# the player's turn. With $1 "shots", screenshot trick.png of the first.
ROUND_OVER_LINE="==== Game over for this round. ====="
sp_play_round() {
    local tricks=0 over
    count_of "$ROUND_OVER_LINE" over
    until log_more "$ROUND_OVER_LINE" "$over"; do
        if lit "$PLAY_AREA" "$play_off"; then
            sp_play_turn
            tricks=$((tricks + 1))
            [[ "${1:-}" == shots ]] && (( tricks == 1 )) && shot trick
        fi
        kill -0 "$pid" 2>/dev/null || fail "the program ended during the round"
        nap 0.2
    done
}
