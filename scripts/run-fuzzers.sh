#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each.
# Usage: scripts/run-fuzzers.sh BUILD_DIR SECONDS   (a longer run: FUZZ_SECONDS=3600 ./test.sh,
# or this script alone with a larger number)
set -euo pipefail
build="$1"; secs="${2:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
for exe in "$build"/fuzz_*; do
  [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  [ -d "$build/seeds/$name" ] && cp -n "$build/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $name for ${secs}s"
  ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=0 "$corpus" >"$build/$name.log" 2>&1 || { tail -50 "$build/$name.log"; exit 1; }
done
