#!/usr/bin/env bash
# Installs what building and running need (not the tests' tools), builds the program and starts
# the viewer on the given paths; with none it opens a folder of sample pictures that the build
# makes itself.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINDER_TESTS=OFF >/dev/null
if [ $# -eq 0 ]; then
  cmake --build build -j "$(nproc)" --target plinder makesamples
  ./build/bin/makesamples build/samples
  exec ./build/bin/plinder "$PWD/build/samples"
fi
cmake --build build -j "$(nproc)" --target plinder
exec ./build/bin/plinder "$@"
