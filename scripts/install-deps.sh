#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Idempotent: apt is asked only for what is missing.
set -euo pipefail
PACKAGES=(
  cmake make ninja-build g++ lld pkg-config git
  libsdl2-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri xvfb xauth
  liblodepng-dev libbullet-dev libcurl4-openssl-dev libcjson-dev libwebp-dev zlib1g-dev
  libwebkit2gtk-4.1-dev libxtst-dev libsqlite3-dev libsodium-dev libicu-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev clang lua5.4 python3 xdg-utils
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
