#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the viewer on the given path.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target plinder
exec ./build/bin/plinder "$@"
