#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, as many at once as there are
# cores (each target is one process on one core).
# Usage: scripts/run-fuzzers.sh BUILD_DIR SECONDS   (a longer run: FUZZ_SECONDS=3600 ./test.sh,
# or this script alone with a larger number)
set -euo pipefail
build="$1"; secs="${2:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"

fuzz_one() {
  local exe="$1" name corpus seeds
  name="$(basename "$exe")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  [ -d "$build/seeds/$name" ] && cp -n "$build/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $name for ${secs}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=0 "$corpus" >"$build/$name.log" 2>&1; then
    echo "fuzz target $name failed:"
    tail -50 "$build/$name.log"
    return 1
  fi
}

# A target that fails leaves a mark: the exit status of a finished background job is not kept
# reliably once the wait for a free core has collected it.
rm -f "$build"/fuzz_*.failed
for exe in "$build"/fuzz_*; do
  [ -x "$exe" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  { fuzz_one "$exe" || touch "$exe.failed"; } &
done
wait
failed=0
for mark in "$build"/fuzz_*.failed; do
  [ -e "$mark" ] || continue
  echo "failed: $(basename "$mark" .failed)"
  failed=1
done
exit "$failed"
