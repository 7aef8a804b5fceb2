#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing Tidex needs (Debian packages), then configures and builds
# into build/. Safe to run again: it installs only what is missing and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build
  libgtest-dev libdragonbox-dev
  qt6-base-dev qt6-base-private-dev libqt6opengl6-dev libgl-dev libgl1-mesa-dri
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  xvfb xauth
  dbus at-spi2-core python3-pyatspi
  clang libclang-rt-14-dev
  time assimp-utils
  dosfstools fusefat
  python3-ezdxf
  desktop-file-utils appstream dpkg-dev lintian
  openssh-server openssh-client parallel rsync
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${TIDEX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir"
