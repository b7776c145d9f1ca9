#!/usr/bin/env bash
# Installs what building, running and testing the viewer needs (Debian 12).
# With --fuzz, also clang and its libFuzzer runtime for tools/fuzz.
set -euo pipefail

packages=(
  cmake g++ make pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  zlib1g-dev libdeflate-dev libpng-dev libjpeg-dev libstb-dev
  libfreetype-dev libfontconfig-dev fonts-liberation
  glslang-dev libspirv-cross-c-shared-dev
  libassimp-dev
  xvfb xauth xdotool imagemagick x11-utils
  # The X core fonts SDL draws its message boxes with: without them every
  # box falls back to standard error and the user at the window sees nothing.
  xfonts-base
  locales
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A Russian locale, so tests can check that numbers read the same under it.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  as_root sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
