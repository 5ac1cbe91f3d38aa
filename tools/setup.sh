#!/usr/bin/env bash
# Installs what the build, the tests and the target build need, with apt-get, only when missing.
set -euo pipefail

packages=(
  g++-multilib cmake ninja-build googletest
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  dosfstools mtools exfatprogs sleuthkit ffmpeg mediainfo
  libimage-exiftool-perl exiv2 jpeginfo libjpeg-turbo-progs gzip python3
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
