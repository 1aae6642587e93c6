#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need, and
# those named as arguments (scripts/run.sh adds the benchmarks' library).
# Idempotent: does nothing when every package is already installed.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config lld
  qt6-base-dev qt6-svg-dev libfontconfig-dev
  libsdl2-mixer-dev libvorbis-dev
  libcurl4-openssl-dev
  libboost-dev
  libcpp-httplib-dev
  libicu-dev
  nlohmann-json3-dev
  libssl-dev
  libjwt-dev
  libmagick++-dev
  libzip-dev zlib1g-dev
  libspdlog-dev
  fonts-noto-cjk kdegames-card-data-kf5
  libgtest-dev libgmock-dev
  xvfb xauth xdotool iproute2 sox libsox-fmt-base
  dpkg-dev file desktop-file-utils appstream
  chromium
  python3 python3-cryptography python3-jwt python3-websockets python3-fonttools
  python3-cryptography-vectors
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
