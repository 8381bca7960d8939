#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Plinder needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev
  libturbojpeg0-dev
  libopenjp2-7-dev libopenjp2-tools
  imagemagick libjpeg-turbo-progs pngcheck netpbm libimage-exiftool-perl
  icoutils gifsicle
  xvfb xauth xdotool x11-utils xclip libxcb1-dev
  fontconfig fonts-dejavu-core
  libvips-tools
  liblcms2-dev icc-profiles-free
  libtiff-tools
  ghostscript qpdf poppler-utils
  libraw-dev dcraw
  fp-compiler
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libwmf-dev qt6-svg-dev openssl
  qt6-multimedia-dev
  libarchive-dev libarchive-tools p7zip-full zip
  dbus-daemon
  xdg-utils
  libsane-dev sane-utils libgphoto2-dev gphoto2
)

# The fuzz script's compiler and libFuzzer runtime, only when it asks for them.
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi
# The peer viewer that the launch and memory benchmark measures beside ours, only when asked.
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(feh)
  # The window manager under which it runs the viewers full screen.
  PACKAGES+=(matchbox-window-manager)
  # The peer of the PDF writer's benchmark.
  PACKAGES+=(img2pdf)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
