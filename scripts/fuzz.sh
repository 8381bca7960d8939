#!/usr/bin/env bash
# Fuzzes every reader and parser with libFuzzer under AddressSanitizer and UBSan, all targets at
# once on all cores, and prints executions and the findings of this run per target.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      default: 600 seconds, every target
#
# Each target starts from the seed corpus that CI replays (tests/fuzz/seeds/<target> and the
# public suites named in tests/fuzz/CMakeLists.txt) plus what earlier runs kept in
# fuzz-out/<target>/corpus. Findings land in fuzz-out/<target>/findings/; a finding that is
# mended is kept as a fixture under tests/fuzz/crashes/<target>/ so that CI replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --fuzz

seconds=${1:-600}
[ $# -gt 0 ] && shift
cores=$(nproc)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPLINDER_FUZZ=ON -DPLINDER_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in build-fuzz/fuzz/*.seeds; do targets+=("$(basename "$f" .seeds)"); done
fi
cmake --build build-fuzz -j "$cores" --target "${targets[@]/#/fuzz_}"

# One fuzzing process per target, and more per target when there are cores to spare.
per=$(( cores / ${#targets[@]} ))
[ "$per" -lt 1 ] && per=1
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# Findings of earlier runs stay where they are; only those of this run are counted.
mkdir -p fuzz-out
started=fuzz-out/.run-started
touch "$started"
pids=()
for t in "${targets[@]}"; do
  out=fuzz-out/$t
  mkdir -p "$out/corpus" "$out/findings"
  mapfile -t seeds < "build-fuzz/fuzz/$t.seeds"
  existing=()
  for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
  # 4 MB inputs at most, as the replay driver; 10 s an input and 2 GB of memory are findings.
  "build-fuzz/bin/fuzz_$t" -fork="$per" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$out/findings/" "$out/corpus" "${existing[@]}" > "$out/log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

printf '%-10s %14s %10s\n' target executions findings
for t in "${targets[@]}"; do
  out=fuzz-out/$t
  execs=$(grep -oE '^#[0-9]+' "$out/log" | tail -n 1 | tr -d '#')
  found=$(find "$out/findings" -type f -newer "$started" | wc -l)
  printf '%-10s %14s %10s\n' "$t" "${execs:-0}" "$found"
  [ "$found" -gt 0 ] && status=1
done
exit $status
