#!/usr/bin/env bash
# Installs what the build, the tests and the target build need, with apt-get, only when missing.
set -euo pipefail

packages=(
  g++-multilib cmake ninja-build googletest
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  dosfstools mtools exfatprogs sleuthkit ffmpeg mediainfo tshark
  libimage-exiftool-perl exiv2 jpeginfo libjpeg-turbo-progs gzip python3
  # lrzsz: the XMODEM sender (sx) the boot loader console's download is tested against
  lrzsz
  # sox: the judge of what the audio path records and plays (tones, levels, rates, spectra) and,
  # with faad, of the sound codecs' files (IMA ADPCM WAV, AAC)
  sox faad
  # gpsbabel: the reader of the NMEA text decoded from a recording's GPS data track
  gpsbabel
  clang-14 libclang-rt-14-dev
  # the DSP model's codecs, for the 32-bit host build
  libx264-dev:i386 libavcodec-dev:i386 libswscale-dev:i386 libjpeg62-turbo-dev:i386 libturbojpeg0-dev:i386
  # the frame grabber's PNG writer, and the judges of its pictures (ImageMagick's compare and identify, the
  # reference pictures composed in Python)
  libpng-dev:i386 imagemagick python3-numpy python3-pil
  # the judge of the luma-sharpening FIR kernel arithmetic (scipy.signal.convolve2d)
  python3-scipy
  # the resource maker's glyphs rendered from TrueType fonts (headers, the 32-bit library, a font to test with)
  libfreetype-dev libfreetype6:i386 fonts-dejavu-core
  # the GUI's TrueType font (Liberation Mono as Z:\cour.ttf; its tests fall back to DejaVu Sans Mono)
  fonts-liberation2
  # the ADAS library's image operations (OpenCV 4.6's core, image-processing and video modules)
  libopencv-core-dev:i386 libopencv-imgproc-dev:i386 libopencv-video-dev:i386
  # the warp chart tests' independent dot finder (findCirclesGrid)
  python3-opencv
  # edid-decode: the judge of the test-side E-EDIDs the HDMI sink fixtures are made of
  edid-decode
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
# The host build is 32-bit: its libraries (the DSP model's codecs) come from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
