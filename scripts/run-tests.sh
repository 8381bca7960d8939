#!/usr/bin/env bash
# Installs what is missing (the build's packages and the tests'), builds everything and runs
# every test: the full build (with the install into a scratch prefix and the Debian package,
# made from the same build tree), then the imaging core again under AddressSanitizer and UBSan
# (there the sweeps over the public suites take a fixed sample; every seed and crash fixture is
# replayed in both), and with it the window tests whose teardowns only the sanitizers see go
# wrong: full screen in and out on a virtual display, the copy and move window, the import's
# file picker. A test's limit only ends one that hangs: a starved machine is slow, not stuck.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINDER_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --output-on-failure --timeout 1800)

# The sanitizer build holds the Qt side too, with only the test programs of those window tests.
window_programs='test_(app|viewer|import)'
window_tests='^(FullScreenOnXDisplay|CopyMoveWindow|FilePickerTouch)\.'
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINDER_CORE_ONLY=OFF -DPLINDER_SANITIZE=ON \
  "-DPLINDER_QT_TEST_PROGRAMS=app;viewer;import" >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1
(cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 1800 -LE "^$window_programs\$")
(cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 1800 -L "^$window_programs\$" -R "$window_tests")

