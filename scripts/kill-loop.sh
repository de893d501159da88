#!/usr/bin/env bash
# The kill loop at length: the game is killed at every call that moves, removes, syncs or writes
# a file (before and after each) while a player changes settings, wins a quest level, builds a
# game and gets an account on a device's first start, then at random moments, and each next start
# must find all that was saved before the kill: no toggle rolled back, no stars lost, no game of
# the player's marked broken, the account whose sign-in was saved (or a new one before any was).
# The test run kills only a sample (tests/journeys/kill_loop_test.cpp).
# Usage: scripts/kill-loop.sh [KILLS (default 440)] [SEED (default: the time)] [BUILD_DIR (default build)]
# Environment: JOBS, scenarios run at once (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-440}"; seed="${2:-$(date +%s)}"; build="${3:-build}"
jobs="${JOBS:-2}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0
[ -x "$build/test_journeys" ] && [ -f "$build/libkill_shim.so" ] || { echo "build test_journeys and kill_shim in $build first"; exit 2; }
scenarios=(settings quest build account)
per=$(((kills + ${#scenarios[@]} - 1) / ${#scenarios[@]}))
logs="$(mktemp -d "${TMPDIR:-/tmp}/blorvex-kill-loop-XXXXXX")"
echo "kill loop: $kills kills ($per a scenario), seed $seed, $jobs at once; logs in $logs"
status=0
running=0
for s in "${scenarios[@]}"; do
  BLORVEX_KILLS=$per BLORVEX_KILL_SEED=$seed BLORVEX_KILL_SCENARIOS=$s \
    "$build/test_journeys" --gtest_filter='KillLoop.*' >"$logs/$s.txt" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || status=1; running=$((running - 1)); fi
done
while [ "$running" -gt 0 ]; do wait -n || status=1; running=$((running - 1)); done
for s in "${scenarios[@]}"; do
  grep -E '^kill loop|^ +[0-9]+  |Failure|, kill |killed after|killed at' "$logs/$s.txt" || true
done
echo "kills by scenario:"
for s in "${scenarios[@]}"; do grep -h '^kill loop by scenario' "$logs/$s.txt" | sed 's/^kill loop by scenario: /  /' || echo "  $s: no figures (see $logs/$s.txt)"; done
[ "$status" -eq 0 ] && echo "kill loop: nothing lost" || echo "kill loop: FAILED (see $logs)"
exit "$status"
