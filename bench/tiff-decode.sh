#!/usr/bin/env bash
# tiff-decode.sh [BUILD_DIR] -- TIFF decoding of the benchmark corpus, ours beside `tiffcp -c none`:
# the median wall time of seven runs of each, per file, and ours divided by the peer's.
# Runs BUILD_DIR/bin/tiff_bench (default build/); PLINDER_BENCH_DIR names the corpus folder.
set -euo pipefail
build=${1:-build}
bench="$build/bin/tiff_bench"
[ -x "$bench" ] || { echo "missing $bench: build the project first" >&2; exit 1; }
"$bench" --benchmark_format=csv 2>/dev/null | awk -F, '
    $1 ~ /_median"?$/ {
        gsub(/"/, "", $1); split($1, part, "/"); file = part[2]
        if (!(file in seen)) { seen[file] = 1; order[++n] = file }
        t[part[1], file] = $3
    }
    END {
        printf "%-20s %12s %12s %8s\n", "file", "ours ms", "tiffcp ms", "ratio"
        for (i = 1; i <= n; ++i) {
            f = order[i]; o = t["Ours", f]; p = t["Tiffcp", f]
            printf "%-20s %12.1f %12.1f %8.2f\n", f, o, p, (p > 0 ? o / p : 0)
        }
    }'
