#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with. Safe to run again.
set -euo pipefail
packages=(
  g++ cmake make pkg-config python3 clang-format
  liblua5.1-0-dev libluajit-5.1-dev
  libopengl-dev libgl-dev libegl-dev libegl1-mesa-dev libegl-mesa0 libglx-mesa0 libgl1-mesa-dri libglu1-mesa-dev
  libglfw3-dev libpng-dev libx11-dev libxext-dev
  libfreetype-dev fonts-dejavu-core liblo-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  ffmpeg
  python3-numpy
  libtbb-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
