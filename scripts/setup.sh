#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and builds.
# Idempotent: quiet when everything is already there and up to date.
set -euo pipefail
cd "$(dirname "$0")/.."

# One package a line, sorted, so that additions from different branches merge cleanly.
PACKAGES=(
  clang
  clang-format
  cmake
  curl
  fonts-dejavu-core
  fonts-liberation2
  g++
  libbenchmark-dev
  libboost-chrono-dev
  libboost-dev
  libboost-filesystem-dev
  libboost-program-options-dev
  libboost-thread-dev
  libdb5.3++-dev
  libgmock-dev
  libgtest-dev
  libleveldb-dev
  libminiupnpc-dev
  libqrencode-dev
  libsecp256k1-dev
  libssl-dev
  locales
  ninja-build
  nlohmann-json3-dev
  openssl
  pkg-config
  python3
  qt5-image-formats-plugins
  qtbase5-dev
  qttools5-dev
  qttools5-dev-tools
  qttranslations5-l10n
  trayer
  x11-utils
  xvfb
  zbar-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -- --quiet
