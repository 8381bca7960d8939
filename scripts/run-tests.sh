#!/usr/bin/env bash
# Installs what is missing (the build's packages and the tests'), builds everything and runs
# every test: the full build (with the install into a scratch prefix and the Debian package,
# made from the same build tree), then the imaging core again under AddressSanitizer and UBSan
# (there the sweeps over the public suites take a fixed sample; every seed and crash fixture is
# replayed in both). The Qt side under the sanitizers is scripts/sanitize-session.sh's, run by
# hand: built whole it would take the test command past its time on two cores. A test's limit
# only ends one that hangs: a starved machine is slow, not stuck.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
jobs=$(nproc)

# Line tables only: a failure's backtrace names its lines, and a machine of two cores builds in
# a fifth less time than with the full debug information.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINDER_TESTS=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"

# The sanitizer build takes what the window tests leave of the processors (they wait on their
# windows a fifth of the time), at the lowest priority, so that they run as they would alone.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINDER_CORE_ONLY=ON -DPLINDER_SANITIZE=ON >/dev/null
nice -n 19 ninja -C build-asan -j "$jobs" >build-asan/build.log 2>&1 &
asan_build=$!
trap 'kill $asan_build 2>/dev/null || true' EXIT
(cd build && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --output-on-failure --timeout 1800)
wait $asan_build || { cat build-asan/build.log; exit 1; }
trap - EXIT
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 ctest -j "$jobs" --output-on-failure --timeout 1800)
