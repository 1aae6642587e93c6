#!/usr/bin/env bash
# installed_start.sh BUILD_DIR SOURCE_DIR OUT_DIR
#
# The Debian package as a player gets it: builds it from BUILD_DIR (cpack,
# without the shared-library dependency scan, which takes half a minute and
# changes only the Depends field), checks its name and version, unpacks it
# into a scratch root (dpkg-deb -x) and checks that it holds one program, the
# launcher, and the files that cmake --install installs. Then, under a
# virtual X server of its own (run_under_x of the whole-program tests: a
# display number it locks, no TCP, a cookie), with a fresh HOME and from an
# empty working folder elsewhere, it starts the command of the
# desktop entry's Exec line, found through PATH in the unpacked root's
# usr/games, as the menu would; waits for the first window and the
# single-player table; saves OUT_DIR/installed_table.png; closes the window and checks the exit status
# 0, the farewell line in the per-user log, an untouched installed tree
# (made read-only before the start) and an empty working folder.
#
# Exit status: 0 on success, 1 on a failure, 77 when a needed program is
# missing (a skip for ctest).
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
e2e="$(cd "$here/../e2e" && pwd)"
build="$(cd "${1:?BUILD_DIR}" && pwd)"
source_dir="$(cd "${2:?SOURCE_DIR}" && pwd)"
out="$(mkdir -p "${3:?OUT_DIR}" && cd "$3" && pwd)"

cpack="${CPACK:-cpack}"
for tool in "$cpack" dpkg-deb Xvfb xauth xdotool /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
done

scratch="$(mktemp -d)"
root="$scratch/root"
home="$scratch/home"
work="$scratch/work"
log="$home/.tessaro/tessaro.log"
cleanup() {
    [[ -f "$log" ]] && cp "$log" "$out/tessaro.log"
    chmod -R u+w "$scratch" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [[ -f "$log" ]] && tail -n 30 "$log"
    [[ -s "$scratch/stdout.txt" ]] && { echo "--- program output:"; tail -n 30 "$scratch/stdout.txt"; }
    exit 1
}
# wait_for, window_id and run_under_x.
# shellcheck source=../e2e/e2e_lib.sh
source "$e2e/e2e_lib.sh"

# --- The package.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" \
    -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF >"$scratch/cpack.txt" 2>&1 \
    || { cat "$scratch/cpack.txt"; fail "cpack failed"; }
debs=("$scratch"/package/*.deb)
(( ${#debs[@]} == 1 )) && [[ -f "${debs[0]}" ]] || fail "not one package: ${debs[*]}"
deb="${debs[0]}"
version="$(tr -d '[:space:]' <"$source_dir/QuibbCode/data/VERSION")"
[[ "$(dpkg-deb -f "$deb" Package)" == tessaro ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-mixer' || fail "no audio library among the dependencies"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

# One program, the launcher; every other executable file is a library of the package.
programs="$(cd "$root" && find . -type f -perm /111 ! -name '*.so')"
[[ "$programs" == "./usr/lib/tessaro/launcher" ]] || fail "programs in the package: $programs"
[[ "$(readlink "$root/usr/games/tessaro")" == ../lib/tessaro/launcher ]] || fail "usr/games/tessaro is not the link to the launcher"
[[ -f "$root/usr/lib/tessaro/QuibbCode/libtessaro.so" && -f "$root/usr/lib/tessaro/QuibbCode/data/VERSION" ]] \
    || fail "no package folder beside the launcher"
# cmake --install gives the same tree, with the command in bin/.
"${CMAKE:-cmake}" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.txt" 2>&1 \
    || { cat "$scratch/install.txt"; fail "cmake --install failed"; }
[[ "$(readlink "$scratch/prefix/bin/tessaro")" == ../lib/tessaro/launcher ]] || fail "bin/tessaro is not the link to the launcher"
diff <(cd "$root/usr" && find . ! -type d | sed 's|^\./games/|./bin/|' | LC_ALL=C sort) \
     <(cd "$scratch/prefix" && find . ! -type d | LC_ALL=C sort) >"$scratch/trees.txt" \
    || { cat "$scratch/trees.txt"; fail "cmake --install and the package differ"; }
rm -rf "$scratch/prefix"
desktop=("$root"/usr/share/applications/*.desktop)
[[ -f "${desktop[0]}" ]] || fail "no desktop entry"
exec_line="$(sed -n 's/^Exec=//p' "${desktop[0]}")"
[[ -n "$exec_line" ]] || fail "no Exec line in ${desktop[0]}"

# The installed tree read-only (for a user other than root), and its state.
chmod -R a-w "$root"
manifest() { (cd "$root" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort); }
manifest >"$scratch/before.txt"

fb="$scratch/fb"
mkdir -p "$fb" "$home" "$work"
# The session's runtime folder, as a desktop session has one (the toolkit
# makes one below /tmp without it).
mkdir -m 700 "$scratch/runtime"

# --- The program, by the desktop entry's command through PATH, as the menu
# starts it, up to its end; run under the X server in a subshell, whose fail
# ends only the subshell, so that run_under_x still stops the server.
start_installed() (
    pid=""
    trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null' EXIT
    cd "$work" || fail "no working folder"
    # shellcheck disable=SC2086
    env -i HOME="$home" PATH="$root/usr/games:/usr/bin:/bin" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" \
        XDG_RUNTIME_DIR="$scratch/runtime" LANG=C SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
        $exec_line >"$scratch/stdout.txt" 2>&1 &
    pid=$!
    wait_for '[[ -n "$(window_id)" ]]' 60 || fail "no window"
    wait_for 'grep -qF "load_gui_single: creating SinglePlayerScreen" "$log"' 60 || fail "no single-player table"
    # The slide to the table has ended.
    wait_for 'grep -qF "Showing the single_player screen." "$log"' 60 || fail "the table did not come in"
    wid="$(window_id)"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    /usr/bin/python3 "$e2e/xwd_to_png.py" "$fb/Xvfb_screen0" "$out/installed_table.png" "$X" "$Y" "$WIDTH" "$HEIGHT" \
        || fail "screenshot"
    /usr/bin/python3 "$e2e/close_window.py" "$wid" || fail "cannot ask the window to close"
    wait_for '! kill -0 "$pid"' 60 || fail "the program did not end after its window was closed"
    wait "$pid"
    status=$?
    pid=""
    (( status == 0 )) || fail "the program ended with status $status"
)
run_under_x 1024x768x24 start_installed || exit 1
grep -qF "==== Bye! See you next time! ====" "$log" || fail "no farewell line"

# --- Nothing written but in the per-user folder.
manifest >"$scratch/after.txt"
diff "$scratch/before.txt" "$scratch/after.txt" >"$scratch/changed.txt" \
    || { cat "$scratch/changed.txt"; fail "the installed tree changed"; }
[[ -z "$(ls -A "$work")" ]] || fail "written to the working folder: $(ls -A "$work")"
echo "OK: $(basename "$deb") started as '$exec_line' from $work and closed"
