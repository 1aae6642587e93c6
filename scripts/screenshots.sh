#!/usr/bin/env bash
# screenshots.sh BUILD_DIR OUT_DIR [PROGRAM...]
#
# Runs the screenshot programs of BUILD_DIR on the offscreen platform, each
# into OUT_DIR/<program>/ (online_screenshots twice: its round, and with
# --popups into OUT_DIR/online_popup_screenshots/). Each run gets an empty
# home and temporary folder of its own, so no saved setting carries from one
# run to the next. Without PROGRAMs, all of them. Build them first:
#   cmake --build BUILD_DIR --target hand_tools kit_screenshots ranking_screenshots friends_screenshots
# Two sets are compared with BUILD_DIR/bin/screenshot_compare BEFORE AFTER.
#
# Exit status: 0 when every program succeeded, 1 otherwise.
set -uo pipefail

build="$(cd "${1:?BUILD_DIR}" && pwd)"
out="${2:?OUT_DIR}"
shift 2
programs=("$@")
if [[ ${#programs[@]} -eq 0 ]]; then
    programs=(kit_screenshots ranking_screenshots friends_screenshots table_screenshots screen_screenshots
              progress_screenshots tour_screenshots signin_screenshots login_screenshots dashboard_screenshots
              online_screenshots online_popup_screenshots)
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
homes="$(mktemp -d)"
trap 'rm -rf "$homes"' EXIT

failed=0
for name in "${programs[@]}"; do
    tool="$name"
    args=()
    if [[ $name == online_popup_screenshots ]]; then
        tool=online_screenshots
        args=(--popups)
    fi
    if [[ ! -x "$build/bin/$tool" ]]; then
        echo "FAIL $name: $build/bin/$tool not built"
        failed=1
        continue
    fi
    rm -rf "${out:?}/$name"
    mkdir -p "$out/$name" "$homes/$name"
    log="$out/$name.log"
    mkdir -p "$homes/$name/tmp"
    if (cd "$out/$name" && HOME="$homes/$name" TMPDIR="$homes/$name/tmp" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
            "$build/bin/$tool" "${args[@]}" "$out/$name") >"$log" 2>&1; then
        echo "ok   $name: $(find "$out/$name" -name '*.png' | wc -l) pictures"
    else
        echo "FAIL $name (see $log)"
        failed=1
    fi
done
exit $failed
