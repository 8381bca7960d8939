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
(cd build && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --output-on-failure --timeout 1800)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINDER_CORE_ONLY=ON -DPLINDER_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 ctest -j "$jobs" --output-on-failure --timeout 1800)
