#!/usr/bin/env bash
# xvfb_popups.sh BUILD_DIR [OUT_DIR]
#
# Renders the shots of the round with the online popups (online_screenshots
# --popups) on a virtual X server through the xcb platform, so the pictures
# are the X server's own copy of the window: the invitation, table message,
# join request, mute popup and its list, and the records popup after the
# round, in English and Chinese at 800x600 and 1600x1200. OUT_DIR defaults to
# BUILD_DIR/online_popup_screenshots.
#
# Exit status: 0 on success, 1 on a failure, 77 when xvfb-run is missing.
set -uo pipefail

build="$(cd "${1:?BUILD_DIR}" && pwd)"
out="${2:-$build/online_popup_screenshots}"
tool="$build/bin/online_screenshots"
command -v xvfb-run >/dev/null || { echo "skip: xvfb-run missing"; exit 77; }
[[ -x "$tool" ]] || { echo "FAIL: $tool not built"; exit 1; }
mkdir -p "$out"
QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 1700x1300x24" "$tool" --popups "$out"
