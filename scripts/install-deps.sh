#!/usr/bin/env bash
# Installs the Debian packages that Plinder needs, in two sets:
#   (no option)   building and running the program (scripts/run-viewer.sh);
#   --tests       that, and what the tests need besides (scripts/run-tests.sh).
# Further options add what a few scripts need, the test set included: --fuzz (scripts/fuzz.sh),
# --bench (bench/), --reference (tests/app/settings_reference/make-reference.sh).
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

# Building and running.
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libxcb1-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev libturbojpeg0-dev libopenjp2-7-dev
  liblcms2-dev libraw-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # libwmf's pkg-config file links expat, which its development package does not bring.
  libwmf-dev libexpat1-dev qt6-svg-dev qt6-multimedia-dev
  libarchive-dev libsane-dev libgphoto2-dev
  # Wayland sessions; camera RAW files without the plug-in; 7z archives; e-mail and opening
  # folders; the applications folder's cache, which lets the desktop offer the program.
  qt6-wayland dcraw p7zip-full xdg-utils desktop-file-utils
  # Text on the draw board needs a font the font matcher can stand in with.
  fontconfig fonts-dejavu-core
)

# The tests: the framework, the independent tools that make and check their files, the
# virtual displays (X and Wayland), the desktop's own tools that judge the install and the
# associations, and a private session bus.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev
  imagemagick libjpeg-turbo-progs pngcheck netpbm libimage-exiftool-perl icoutils gifsicle
  libopenjp2-tools libtiff-tools ghostscript qpdf poppler-utils ffmpeg icc-profiles-free
  libarchive-tools zip openssl
  xvfb xauth xdotool x11-utils x11-xserver-utils xclip weston
  # The window managers under which focus, modal windows and full screen are tried; the
  # debugger that tells where a program that stopped answering a key storm stands.
  openbox matchbox-window-manager gdb
  appstream libglib2.0-bin dbus-daemon
  sane-utils gphoto2
)

for option in "$@"; do
  case "$option" in
    --tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
    # The fuzz script's compiler and libFuzzer runtime.
    --fuzz) PACKAGES+=("${TEST_PACKAGES[@]}" clang libclang-rt-14-dev) ;;
    # The benchmarks' library, the peers they measure ours beside (a viewer, an image tool, a PDF
    # writer); the window manager under which the viewers run full screen comes with the tests.
    --bench) PACKAGES+=("${TEST_PACKAGES[@]}" libbenchmark-dev feh libvips-tools img2pdf) ;;
    # The independent reader that lists the settings tests' reference file.
    --reference) PACKAGES+=("${TEST_PACKAGES[@]}" fp-compiler) ;;
    *) echo "usage: $0 [--tests] [--fuzz] [--bench] [--reference]" >&2; exit 2 ;;
  esac
done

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
