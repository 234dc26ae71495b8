#!/usr/bin/env bash
# WinPort's WinINet beside curl: builds the benchmark in Release and runs it alone.
#   bench/wininet_http.sh [build-dir]      (default: build-release)
# Figures: "ratio" (goal >= 0.9 for the download, >= 0.8 for the 2000 small GETs) and
# "peak_rss_MiB" (goal < 64) in the counters of each line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNYXWEB_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_wininet_http >/dev/null
exec "$build/bench/bench_wininet_http" --benchmark_counters_tabular=true
