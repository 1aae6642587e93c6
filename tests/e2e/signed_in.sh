#!/usr/bin/env bash
# signed_in.sh STAGE_DIR DEV_SERVICE OUT_DIR [PART]
#
# The signed-in half as a person tries it: the development game service
# (DEV_SERVICE, on 127.0.0.1:8000) and the runnable tree (STAGE_DIR/launcher)
# with TESSARO_DEBUG=1 under a virtual X server, with a fresh HOME and no
# audio device, driven by mouse clicks and typing at 800x600. PART is one of
# the independent parts (each with its own service and HOME; all three in
# turn without it):
#
#   signin_saved  register, type the code the service printed, sign in; a
#                 single-player round to the player's first turn, Save, close
#                 the window, start again (the session is restored), Load and
#                 let Auto finish the round; sign out.
#   online        sign in; the friends panel from the table's Friends button,
#                 tick a friend and create a table; two online rounds, each
#                 started with Start and played by clicking the cards of the
#                 hand on screen that the service names as legal (the burial
#                 too); leave; an invitation from Ann (the service's "invite
#                 ann") taken through its popup; join the listed table from the
#                 friends panel; leave.
#   dashboard     sign in; the dashboard, its friends panel and leaderboard;
#                 switch to Chinese, close, start again (still Chinese); sign
#                 out.
#
# Closing the window must end the program with status 0 each time. An
# anti-call prompt of the player, at either kind of table, is answered with
# the popup's Skip Anti-call.
#
# Every step waits for what it is about: a line of the program's log or of
# the service's request log, never for a fixed time. Screenshots of each
# step, the program's log (tessaro.log) and the service's (service.log) go
# to OUT_DIR.
#
# By hand, for pictures of the other forms: E2E_CHINESE=1 switches the game
# to Chinese first, E2E_WINDOW=1600x1200 gives the window that size.
#
# Exit status: 0 on success, 1 on a failure, 77 when a needed program is
# missing (a skip for ctest).
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

if [[ "${1:-}" != "--inside" ]]; then
    stage="$(cd "${1:?STAGE_DIR}" && pwd)"
    service_bin="${2:?DEV_SERVICE}"
    out="$(mkdir -p "${3:?OUT_DIR}" && cd "$3" && pwd)"
    part="${4:-all}"
    case "$part" in
        all)
            for p in signin_saved online dashboard; do
                bash "$0" "$1" "$2" "$3/$p" "$p" || exit $?
            done
            exit 0
            ;;
        signin_saved | online | dashboard) ;;
        *) echo "unknown part $part"; exit 2 ;;
    esac
    for tool in Xvfb xauth xdotool /usr/bin/python3; do
        command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
    done
    [[ -x "${E2E_PIXEL_PROBE:-$stage/../bin/pixel_probe}" ]] || { echo "FAIL: no pixel_probe (the build's target)"; exit 1; }
    # shellcheck source=e2e_lib.sh
    source "$here/e2e_lib.sh"
    # The service's port 127.0.0.1:8000 in a network of the run's own.
    own_network "$0" "$@" || exit 1
    fb="$(mktemp -d)"
    trap 'rm -rf "$fb"' EXIT
    run_under_x 1700x1300x24 bash "$0" --inside "$stage" "$service_bin" "$out" "$fb" "$part"
    exit $?
fi

shift
stage="$1" service_bin="$2" out="$3" fb="$4" part="$5"

home="$(mktemp -d)"
log="$home/.tessaro/tessaro.log"
slog="$home/service.log"
pid="" spid=""
# The service's standard input: commands ("invite ann") written to it.
fifo="$home/service.in"
mkfifo "$fifo"
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [[ -n "$spid" ]] && kill "$spid" 2>/dev/null && wait "$spid" 2>/dev/null
    exec 9>&- 2>/dev/null
    [[ -f "$log" ]] && cp "$log" "$out/tessaro.log"
    cp "$home"/tessaro.*.log "$out/" 2>/dev/null
    [[ -f "$slog" ]] && cp "$slog" "$out/service.log"
    rm -rf "$home"
}
trap cleanup EXIT

step() { echo "--- $*"; }
fail() {
    echo "FAIL: $*"
    [[ -n "$pid" && -z "${failing:-}" ]] && { failing=1; shot failure; }
    [[ -f "$log" ]] && { echo "--- program log:"; tail -n 25 "$log"; }
    [[ -f "$slog" ]] && { echo "--- service log:"; tail -n 25 "$slog" | cut -c1-160; }
    [[ -s "$home/stdout.txt" ]] && { echo "--- program output:"; grep -v "^qt\.\|^ \|^[{}]" "$home/stdout.txt" | tail -n 20; }
    exit 1
}
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"
# The service's lines that match the extended regular expression $1: whether
# there is one, their number (printed or in the variable $2), whether there
# are more than $2.
served() { file_count "$slog" E "$1"; ((e2e_n > 0)); }
served_count() {
    file_count "$slog" E "$1"
    if [[ -n "${2:-}" ]]; then printf -v "$2" %d "$e2e_n"; else echo "$e2e_n"; fi
}
served_more() { file_count "$slog" E "$1"; ((e2e_n > $2)); }
# Waits for one more service line matching $1 than there were at $2.
wait_served() { wait_for "served_more '$1' $2" "${3:-60}" || fail "the service saw no $1"; }

# Places on the 800x600 window, as fractions of it from its top left.
WARNING_OK_AT="0.5 0.513"
TOUR_SKIP_AT="0.553 0.235"
SIGN_IN_AT="0.945 0.033"          # Sign In / Sign Out
FRIENDS_AT="0.04 0.098"           # the table's Friends button
DASHBOARD_AT="0.945 0.098"
LANGUAGE_AT="0.84 0.098"
SAVE_AT="0.745 0.033"; LOAD_AT="0.64 0.098"; AUTO_AT="0.778 0.718"
EMAIL_AT="0.384 0.18"; PASSWORD_AT="0.54 0.18"; LOGIN_AT="0.6675 0.177"; REGISTER_AT="0.496 0.365"; LOGIN_CLOSE_AT="0.659 0.572"
CODE_X="0.383 0.430 0.477 0.523 0.569 0.616"; CODE_Y=0.405; VERIFY_AT="0.357 0.507"
PLAY_WITH_DEE_AT="0.917 0.338"    # the third friend row's "Play ..." box
CREATE_TABLE_AT="0.344 0.898"; SELECT_TABLE_AT="0.511 0.898"
FIRST_ROW_JOIN_AT="0.726 0.197"   # the first table row's Join Table
LEAVE_AT="0.954 0.033"
DASH_FRIENDS_TAB_AT="0.65 0.517"; DASH_LEADERBOARD_AT="0.625 0.583"; DASH_PANEL_AT="0.625 0.768"
LEADERBOARD_CLOSE_AT="0.5 0.89"
LOGOUT_YES_AT="0.439 0.597"

wait_for "xdotool getdisplaygeometry" 60 0.05 || fail "no X server answers on $DISPLAY"
email="e2e@example.test"
# The part that registers takes an address of its own (the service starts
# with e2e@example.test verified).
[[ "$part" == signin_saved ]] && email="newcomer@example.test"
# Brightness: the table's felt about 127, dimmed by a popup about 80; the
# kit's text fields about 250; the friends and leaderboard panels about 30.
TOUR_BOX="0.6 0.18 0.2 0.05"; EMAIL_FIELD="0.31 0.16 0.15 0.04"; CODE_BOX="0.372 0.38 0.02 0.05"
LEFT_STRIP="0.02 0.5 0.2 0.1"     # dimmed (about 38) under a popup, dark (28) under a panel
DASH_FRIENDS_TAB="0.6 0.51 0.1 0.015"  # blue, orange when chosen (about 20 darker)
ROW3_PLAY="0.83 0.33 0.06 0.02"; HAND_AREA="0.1 0.85 0.6 0.1"
# The friends panel's rows keep part of their height in a larger window.
if [[ "${E2E_WINDOW:-}" == 1600x1200 ]]; then
    PLAY_WITH_DEE_AT="0.921 0.319"; FIRST_ROW_JOIN_AT="0.726 0.186"; ROW3_PLAY="0.83 0.31 0.06 0.02"
fi
LEADERBOARD_AREA="0.3 0.4 0.4 0.1"

step "the development service"
# Another run's service on the port (a run by hand or from another tree)
# is waited for.
port_taken() { /usr/bin/python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8000), 1)' 2>/dev/null; }
if port_taken; then
    echo "127.0.0.1:8000 is taken; waiting for it"
    wait_for '! port_taken' 600 || fail "127.0.0.1:8000 stayed taken"
fi
# No pause between the seats' plays; a turn time far beyond what a loaded
# machine takes to click (it only ends a stuck run); the account signed in
# by the parts that do not register. Commands go to its standard input.
"$service_bin" --port 8000 --pause 0 --turn-seconds 300 --account "e2e@example.test:secret-1" \
    <"$fifo" >"$slog" 2>&1 &
spid=$!
exec 9>"$fifo"
wait_for 'served "^Development game service on http://127.0.0.1:8000"' 60 \
    || fail "the development service did not start on 127.0.0.1:8000"

# Starts the game with the development switch on and waits for its table
# and its connection to the service; the log of an earlier run is kept
# beside it (run N's as tessaro.N.log).
runs=0
start_game() {
    runs=$((runs + 1))
    [[ -f "$log" ]] && mv "$log" "$home/tessaro.$((runs - 1)).log"
    HOME="$home" SDL_AUDIODRIVER=dummy LANG=C QT_QPA_PLATFORM=xcb TESSARO_DEBUG=1 "$stage/launcher" \
        >"$home/stdout.txt" 2>&1 &
    pid=$!
    wait_for '[[ -n "$(window_id)" ]]' 120 0.05 || fail "no window within 120 s"
    wait_for 'log_has "load_gui_single: creating SinglePlayerScreen"' 60 || fail "no table"
    log_has "Development switch on (TESSARO_DEBUG=1): the game service is http://127.0.0.1:8000" \
        || fail "no development switch line"
    wait_for 'log_has "顺利连接到服务器."' 60 || fail "the game did not reach the development service"
    # Without an audio device the table opens with the "Sound Device"
    # warning; its OK closes it.
    wait_bright $LEFT_STRIP 60 below || fail "no sound device warning"
    click_at $WARNING_OK_AT
    wait_bright $LEFT_STRIP 60 || fail "the sound device warning stayed"
    # A later start opens the window at its own size again.
    (( runs > 1 )) && resize_window
    return 0
}
# With E2E_WINDOW, gives the window that size.
resize_window() {
    [[ -n "${E2E_WINDOW:-}" ]] || return 0
    xdotool windowsize --sync "$(window_id)" "${E2E_WINDOW%x*}" "${E2E_WINDOW#*x}"
    forget_window
    wait_bright $TOUR_BOX 100 || fail "no table after the resize"
}
# Closes the window, which must end the program with status 0.
close_game() {
    /usr/bin/python3 "$here/close_window.py" "$(window_id)" || fail "cannot ask the window to close"
    wait_for '! kill -0 "$pid"' 60 || fail "the program did not end after its window was closed"
    wait "$pid"
    local status=$?
    pid=""
    (( status == 0 )) || fail "the program ended with status $status"
    grep -qF "==== Bye! See you next time! ====" "$log" || fail "no farewell line"
}

step "the game with TESSARO_DEBUG=1"
start_game
# The first run's tour; its Skip ends it.
wait_bright $TOUR_BOX 60 below 60 || fail "no tour on the first run"
click_at $TOUR_SKIP_AT
wait_bright $TOUR_BOX 100 above 60 || fail "the tour did not end"
if [[ "${E2E_CHINESE:-0}" == 1 ]]; then
    click_at $LANGUAGE_AT
    wait_for 'log_has "Changing GUI language from ENG to CHN"' 60 || fail "no switch to Chinese"
fi
resize_window
shot table

# The round driver logs the player's turn, an early end (the host buried a
# called card) and the round's end.
TURN_LINE="Human player 0's turn to play."
TURNS="s turn to play."   # at either kind of table
EARLY_END="The host buried the called card, stopping the game."
ROUND_OVER="==== Game over for this round. ====="

# Signs in with the service's account from the sign-in popup.
sign_in() {
    local n
    served_count "^POST /api/login/ 200" n
    click_at $SIGN_IN_AT
    wait_bright $EMAIL_FIELD 200 || fail "no sign-in popup"
    click_type $EMAIL_AT "$email"
    click_type $PASSWORD_AT "secret-1"
    click_at $LOGIN_AT
    wait_served "^POST /api/login/ 200" "$n"
    wait_for 'log_has "Logged in successfully."' 60 || fail "not signed in"
    wait_for 'served "^WS /ws/presence/.* 101"' 60 || fail "no presence socket"
    wait_bright $EMAIL_FIELD 200 below || fail "the sign-in popup stayed"
    shot signed_in
}

open_dashboard_friends_tab() {
    local n before
    served_count "^GET /api/dataprofile/ 200" n
    click_at $DASHBOARD_AT
    wait_served "^GET /api/dataprofile/ 200" "$n"
    wait_bright $LEFT_STRIP 60 below || fail "no dashboard"
    wait_bright $DASH_FRIENDS_TAB 100 || fail "no dashboard tabs"
    measure $DASH_FRIENDS_TAB || fail "no reading of the dashboard's tabs"
    before="${e2e_means[0]}"
    click_at $DASH_FRIENDS_TAB_AT
    wait_changed $DASH_FRIENDS_TAB "$before" || fail "the dashboard's Friends tab did not open"
}
# Opens the friends panel with the click $1 and waits for its rows.
open_friends_panel() {
    local n
    served_count "^GET /api/friends/requests/outgoing/ 200" n
    click_at "$@"
    wait_served "^GET /api/friends/requests/outgoing/ 200" "$n"
    wait_bright $LEFT_STRIP 50 below || fail "no friends panel"
    wait_bright $ROW3_PLAY 100 || fail "the friends panel shows no third friend"
}
# Leaves table $1: the hand goes and the single-player table has slid in
# (a click during the slide is lost).
SINGLE_SHOWN="Showing the single_player screen."
leave_table() {
    local n s
    served_count "^POST /api/table/leave/$1/ 200" n
    count_of "$SINGLE_SHOWN" s
    # The button takes one press in 5 s: a press too soon after the last
    # leave is made again.
    for _ in 1 2 3 4; do
        click_at $LEAVE_AT
        wait_for "served_more '^POST /api/table/leave/$1/ 200' $n" 10 && break
    done
    wait_served "^POST /api/table/leave/$1/ 200" "$n"
    wait_for 'log_more "$SINGLE_SHOWN" "$s"' 60 || fail "the single-player table did not come back"
    wait_bright $HAND_AREA 150 below || fail "the hand stayed after leaving"
}

# --- The online table, by clicks at 800x600.
START_AT="0.654 0.033"
MP_RESELECT_AT="0.501 0.717"; MP_ASSIGN_AT="0.6175 0.717"; MP_PLAY_AT="0.735 0.717"
MP_ASSIGN_AREA="0.58 0.705 0.075 0.024"; MP_PLAY_AREA="0.695 0.705 0.08 0.024"
INVITE_JOIN_AT="0.43 0.5"          # the invitation popup's Join Table
nick="${email%@*}"
# One turn of the player at table $1: the service names the cards of a
# legal burial or play by their places in the hand on screen ("T: NICK may
# play cards 3 4 of 20"); they are clicked, then Assign or Play, until the
# service tells the burial or play it took (a click lost while the hand was
# redrawn is made again).
online_turn() {
    local t=$1 kind places n span first last try taken want x i
    file_last "$slog" E "^Table $t: $nick may (play|bury) cards" || fail "no turn named by the service"
    [[ "$e2e_line" =~ \ may\ (play|bury)\ cards\ ([0-9 ]+)\ of\ ([0-9]+)\ \(hand\ order\) ]] \
        || fail "no places in the service's line: $e2e_line"
    kind="${BASH_REMATCH[1]}" places="${BASH_REMATCH[2]}" n="${BASH_REMATCH[3]}"
    [[ "$kind" == bury ]] && taken="buries" || taken="plays"
    served_count "^Table $t: $nick $taken " want
    # The table shows the turn (Assign or Play lit): before, it takes no
    # burial or play, and the hand may still be sorted anew after the deal.
    if [[ "$kind" == bury ]]; then
        wait_for 'lit "$MP_ASSIGN_AREA" "$mp_assign_off"' 60 || fail "the table shows no burial of the player"
    else
        wait_for 'lit "$MP_PLAY_AREA" "$mp_play_off"' 60 || fail "the table shows no turn of the player"
    fi
    for try in 1 2 3; do
        if [[ "$kind" == play ]]; then
            # The hand on screen holds the n cards (the fan's step is fixed up to 25 cards).
            wait_for 'hand_span 0.77 &&
                      d=$(( (SPAN_LAST - SPAN_FIRST + 1) * 1000000 - ((n - 1) * e2e_step_u + e2e_card_u) * WW )) &&
                      (( d < 8000000 && d > -8000000 ))' 60 \
                || fail "the hand on screen does not hold the $n cards the service names"
        fi
        span="$(settled_span 0.77)" || fail "no hand on screen"
        read -r first last <<<"$span"
        click_at $MP_RESELECT_AT
        for i in $places; do
            x="$(fan_x $((i - 1)) "$n" "$first" "$last")"
            click_at "$x" "$HAND_Y"
        done
        [[ "$kind" == bury ]] && click_at $MP_ASSIGN_AT || click_at $MP_PLAY_AT
        wait_for 'served_more "^Table $t: $nick $taken " "$want"' 20 && return 0
        echo "the $kind was not taken; again"
    done
    fail "the service took no $kind of the player"
}
# Plays round $2 at table $1 to its normal end: Start, then every turn the
# service names; a round that ends early (nobody called, a buried called
# card) is dealt again with Start.
online_round() {
    local t=$1 ended turns before started until_ms prompts
    for _ in 1 2 3 4 5; do
        served_count "^Table $t: round [0-9]+ ended" ended
        served_count "^Table $t: round [0-9]+ ended \(normal\)" before
        served_count "^Table $t: $nick may (play|bury) cards" turns
        served_count "^Table $t: round [0-9]+ starts" started
        anticalls "$t" prompts
        for _ in 1 2 3; do
            click_at $START_AT
            wait_for 'served_more "^Table $t: round [0-9]+ starts" "$started"' 20 && break
        done
        served_more "^Table $t: round [0-9]+ starts" "$started" || fail "Start did not deal"
        clock
        until_ms=$((e2e_now + 900000))
        until served_more "^Table $t: round [0-9]+ ended" "$ended"; do
            clock
            (( e2e_now < until_ms )) || fail "the online round did not end"
            if anticalls_more "$t" "$prompts"; then
                prompts=$((prompts + 1))
                skip_anticall
            fi
            if served_more "^Table $t: $nick may (play|bury) cards" "$turns"; then
                online_turn "$t"
                turns=$((turns + 1))
                (( turns == 3 )) && shot "online_round_$2_trick"
            fi
            kill -0 "$pid" 2>/dev/null || fail "the program ended during the online round"
            nap 0.1
        done
        served_more "^Table $t: round [0-9]+ ended \(normal\)" "$before" && return 0
        echo "the round ended early; Start again"
        wait_bright $LEFT_STRIP 100 || fail "a popup stayed over the table"
    done
    fail "no online round reached its end in five deals"
}

# The player's anti-call prompts: at online table $1 as the service names
# them, at the single-player table (no $1) as the round logs them; their
# number in the variable $2, or whether there are more than $2.
ANTICALL_LINE="Consider anti-call, opening anticall_popup in 5 seconds"
anticalls() {
    if [[ -n "$1" ]]; then served_count "^Table $1: $nick may anti-call" "$2"; else count_of "$ANTICALL_LINE" "$2"; fi
}
anticalls_more() {
    if [[ -n "$1" ]]; then served_more "^Table $1: $nick may anti-call" "$2"; else log_more "$ANTICALL_LINE" "$2"; fi
}
# Skip Anti-call in the prompt's popup, as a player who keeps the trump
# does: the round goes on at once, not at the end of the prompt's 30 s. A
# popup gone already (it closes by itself after 10 s) is left.
SKIP_ANTICALL_AT="0.435 0.463"
skip_anticall() {
    wait_bright $LEFT_STRIP 60 below 20 || return 0
    click_at $SKIP_ANTICALL_AT
    wait_bright $LEFT_STRIP 100 || fail "the anti-call popup stayed"
}
# await_turn CONDITION LIMIT TABLE PROMPTS: waits up to LIMIT seconds for
# CONDITION (as wait_for does) and skips on the way each anti-call prompt
# after the first PROMPTS ones at TABLE (anticalls).
await_turn() {
    local until prompts="$4"
    clock
    until=$((e2e_now + $2 * 1000))
    until eval "$1" >/dev/null 2>&1; do
        clock
        ((e2e_now < until)) || return 1
        if anticalls_more "$3" "$prompts"; then
            prompts=$((prompts + 1))
            skip_anticall
        fi
        nap 0.05
    done
}

if [[ "$part" == signin_saved ]]; then
step "register and verify"
served_count "^POST /api/register/ 201" n
click_at $SIGN_IN_AT
wait_bright $EMAIL_FIELD 200 || fail "no sign-in popup"
click_type $EMAIL_AT "$email"
click_type $PASSWORD_AT "secret-1"
click_at $REGISTER_AT
wait_served "^POST /api/register/ 201" "$n"
wait_for "served 'Verification code for $email: [0-9]{6}'" 60 || fail "no verification code"
file_last "$slog" E "Verification code for $email: [0-9]{6}"
[[ "$e2e_line" =~ Verification\ code\ for\ .*:\ ([0-9]{6}) ]] || fail "no code in the service's line"
code="${BASH_REMATCH[1]}"
wait_bright $CODE_BOX 200 || fail "no verification popup"
shot verify
# One digit into each box, clicked first: a box hands the focus on to the
# next one a moment after its digit, which a fast typist can overtake.
i=0
for x in $CODE_X; do
    click_type "$x" "$CODE_Y" "${code:i:1}" 30
    i=$((i + 1))
done
served_count "^POST /api/auth/verify-code/ 200" n
click_at $VERIFY_AT
wait_served "^POST /api/auth/verify-code/ 200" "$n"
wait_for 'log_has "Logged in successfully."' 60 || fail "not signed in after the code"
wait_for 'served "^WS /ws/presence/.* 101"' 60 || fail "no presence socket"
wait_bright $CODE_BOX 200 below || fail "the verification popup stayed"
click_at $LOGIN_CLOSE_AT
wait_bright $EMAIL_FIELD 200 below || fail "the sign-in popup stayed"
shot signed_in

step "a single-player round: save, close, start again, load and finish"
# Deals until a round reaches the player's turn (six tries: a computer
# host may bury a called card several rounds in a row).
round_to_turn() {
    local attempt early prompts
    for attempt in 1 2 3 4 5 6; do
        count_of "$EARLY_END" early
        anticalls "" prompts
        sp_deal
        sp_bury_if_host
        await_turn 'log_has "$TURN_LINE" || log_more "$EARLY_END" "$early"' 300 "" "$prompts" \
            || fail "no turn of the player in the round"
        log_has "$TURN_LINE" && return 0
        echo "the round ended early; a new deal"
    done
    fail "no round reached the player's turn in six deals"
}
sp_buttons_off
round_to_turn
# No popup (an anti-call prompt's end) is left over the buttons.
wait_bright $LEFT_STRIP 100 || fail "a popup covers the table at the player's turn"
shot round_to_save
served_count "^PATCH /api/profile/gamestate/ 200" n
click_at $SAVE_AT
wait_for 'log_has "Saving game state locally"' 60 || fail "the round was not saved"
wait_served "^PATCH /api/profile/gamestate/ 200" "$n"
close_game
start_game
wait_for 'log_has "Logged in with valid token."' 60 || fail "the session was not restored"
shot restored
served_count "^GET /api/profile/gamestate/ 200" n
click_at $LOAD_AT
wait_served "^GET /api/profile/gamestate/ 200" "$n"
wait_for 'log_has "Saved game state has been loaded 0 times"' 60 || fail "the saved round was not loaded"
wait_for 'log_has "------ Starting from saved game state. ------"' 60 || fail "the loaded round did not start"
wait_for 'log_has "$TURN_LINE"' 300 || fail "no turn of the player in the loaded round"
wait_bright $LEFT_STRIP 100 || fail "a popup covers the loaded table at the player's turn"
# The table shows the turn (the log runs ahead of the drawing): Play is lit,
# or the thinking time ran out and Auto plays already.
TIME_UP="Thinking time is up, using auto play."
wait_for 'lit "$PLAY_AREA" "$play_off" || log_has "$TIME_UP"' 60 || fail "the loaded table shows no turn of the player"
shot loaded
# The rest of the round by the program's own Auto play (unless the
# player's thinking time ran out and switched it on already).
if ! log_has "$TIME_UP"; then
    click_at $AUTO_AT
    wait_for 'log_has "Toggling auto play from False to True"' 60 || fail "Auto did not switch on"
fi
served_count "^PATCH /api/profile/progress/ 200" n
wait_for 'log_has "$ROUND_OVER"' 300 || fail "no end of the loaded round"
# The result went to the player's records on the service; the records
# popup closes by itself 5 s after it opened.
wait_served "^PATCH /api/profile/progress/ 200" "$n"
shot round_end
wait_bright $LEFT_STRIP 100 || fail "the records popup stayed"

fi

if [[ "$part" == online ]]; then
step "the friends panel: create a table with Dee"
sign_in
open_friends_panel $FRIENDS_AT
shot friends_panel
click_at $PLAY_WITH_DEE_AT
served_count "^POST /api/table/create/ 200" n
served_count "^WS /ws/gametable/1/" w
click_at $CREATE_TABLE_AT
wait_served "^POST /api/table/create/ 200" "$n"
wait_served "^WS /ws/gametable/1/.* 101" "$w"
wait_for 'served "^Table 1: e2e manages"' 60 || fail "no table"
wait_for 'log_has "Showing the multi_player screen."' 60 || fail "no multiplayer table"
wait_bright $HAND_AREA 150 below || fail "the table did not settle"
# Assign and Play while they are off (before a round).
measure $MP_ASSIGN_AREA $MP_PLAY_AREA || fail "no reading of the table's buttons"
mp_assign_off="${e2e_means[0]}" mp_play_off="${e2e_means[1]}"
shot online_table

for round in 1 2; do
    step "online round $round: Start, and the cards the service names clicked"
    served_count "^PATCH /api/profile/progress/ 200" n
    online_round 1 "$round"
    # The result goes to the player's records on the service; the records
    # popup closes by itself.
    wait_served "^PATCH /api/profile/progress/ 200" "$n" 120
    shot "online_round_${round}_end"
    wait_bright $LEFT_STRIP 100 || fail "the online records popup stayed"
done
leave_table 1
shot left

step "an invitation from Ann, taken through its popup"
served_count "^POST /api/table/join/A2/ 200" n
anticalls A2 prompts
echo "invite ann" >&9
wait_for 'served "^Table A2: Ann invites"' 60 || fail "the service did not invite"
wait_bright $LEFT_STRIP 60 below || fail "no invitation popup"
shot invitation
click_at $INVITE_JOIN_AT
wait_served "^POST /api/table/join/A2/ 200" "$n"
wait_for 'served "^WS /ws/gametable/A2/.* 101"' 60 || fail "no table socket for Ann's table"
# Ann manages the table: she deals by herself; Leave is back once the cards are dealt.
wait_for 'served "^Table A2: round 1 starts"' 60 || fail "Ann's table did not deal"
await_turn 'served "^Table A2: ($nick may (play|bury) cards|round 1 ended)"' 120 A2 "$prompts" \
    || fail "no turn at Ann's table"
shot invited_table
leave_table A2

step "join the listed table from the table's Friends button"
open_friends_panel $FRIENDS_AT
measure $ROW3_PLAY || fail "no reading of the friends panel"
rows="${e2e_means[0]}"
click_at $SELECT_TABLE_AT
wait_changed $ROW3_PLAY "$rows" || fail "Select Table showed no table rows"
shot tables
served_count "^POST /api/table/join/A1/ 200" n
served_count "^POST /api/table/request-join/A1/ 200" r
count_of "$TURNS" c
anticalls A1 prompts
click_at $FIRST_ROW_JOIN_AT
wait_served "^POST /api/table/request-join/A1/ 200" "$r"
wait_served "^POST /api/table/join/A1/ 200" "$n"
wait_for 'served "^WS /ws/gametable/A1/.* 101"' 60 || fail "no table socket for the joined table"
# Dealt (and Leave back in use) by the player's first turn.
await_turn 'log_more "$TURNS" "$c"' 120 A1 "$prompts" || fail "no turn of the player at the joined table"
shot joined_table
leave_table A1

fi

if [[ "$part" == dashboard ]]; then
sign_in
step "the dashboard's leaderboard"
open_dashboard_friends_tab
shot dashboard
served_count "^GET /api/leaderboard/\?num_to_show=20 200" n
click_at $DASH_LEADERBOARD_AT
wait_served "^GET /api/leaderboard/\?num_to_show=20 200" "$n"
wait_bright $LEADERBOARD_AREA 60 below || fail "no leaderboard panel"
shot leaderboard
click_at $LEADERBOARD_CLOSE_AT
wait_bright $LEFT_STRIP 100 || fail "the leaderboard did not close"

# (From English to Chinese; with E2E_CHINESE=1 back to English.)
from=ENG to=CHN
[[ "${E2E_CHINESE:-0}" == 1 ]] && from=CHN to=ENG
step "switch the language to $to, close, start again: the session comes back in it"
served_count "^PATCH /api/profile/update/ 200" n
click_at $LANGUAGE_AT
wait_for 'log_has "Changing GUI language from $from to $to"' 60 || fail "no switch to $to"
# The language goes to the account's profile.
wait_served "^PATCH /api/profile/update/ 200" "$n"
close_game
start_game
wait_for 'log_has "Logged in with valid token."' 60 || fail "the session was not restored in $to"
log_has "Changing GUI language from $to to $from" && fail "the restored session went back to $from"
shot restored_chinese

fi

step "sign out"
served_count "^POST /api/logout/ 205" n
click_at $SIGN_IN_AT
wait_bright $LEFT_STRIP 60 below || fail "no sign-out question"
click_at $LOGOUT_YES_AT
wait_served "^POST /api/logout/ 205" "$n"
wait_for 'log_has "Logged out."' 60 || fail "no sign-out line"
shot signed_out

step "close"
close_game
echo "OK"
