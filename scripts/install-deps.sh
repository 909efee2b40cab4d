#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only what is missing is installed; a machine that has everything is left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev brotli libarchive-dev
  nlohmann-json3-dev libsimdjson-dev libpcre2-dev libidn2-dev libicu-dev libgtest-dev libgmock-dev
  libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick dbus dbus-x11
  python3 openssl minisign curl cups cups-client cups-bsd cups-daemon
  fonts-dejavu-core openbox wmctrl xsettingsd
  libpng-dev librsvg2-bin icnsutils
  clang libclang-rt-14-dev llvm lld
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
