#!/bin/bash
# Walks the game for as long as asked: scripts/walk.sh SECONDS [FIRST_SEED] [STEPS] [SIZE_INDEX] [STREAMS]
# (after a build in build/). Each walk starts the game at its seed's size and start and stops at
# its first fault with the seed, the reason and the replays that reproduce it; the next seed goes
# on. STREAMS walks run side by side (seeds FIRST_SEED + i, each stepping STREAMS on), each
# logged to walk-stream-I.log in the current folder; each log ends with what its walks reached.
# BLORVEX_WALK_GAME walks another build of the game (one with a mend undone, to time how soon the
# walk finds it); BLORVEX_WALK_UNTIL ends a stream at the first fault whose report holds one of its texts
# (separated by '|').
set -eu
cd "$(dirname "$0")/.."
export BLORVEX_WALK_SECONDS="${1:-600}" BLORVEX_WALK_STEPS="${3:-300}" BLORVEX_WALK_SIZE="${4:--1}"
first="${2:-1}" streams="${5:-1}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0
# The walk plays a copy of the game and of its walker, so that builds meanwhile leave it alone.
copy=$(mktemp -d /tmp/blorvex-walker-XXXXXX)
trap 'rm -rf "$copy"' EXIT
cp "${BLORVEX_WALK_GAME:-build/blorvex}" "$copy/blorvex"
cp build/test_journeys "$copy/"
export BLORVEX_WALK_BINARY="$copy/blorvex" BLORVEX_WALK_STRIDE="$streams"
filter='Walker.DISABLED_WalkAsLongAsAsked'
if [ "$streams" -le 1 ]; then
  BLORVEX_WALK_SEED="$first" "$copy/test_journeys" --gtest_also_run_disabled_tests --gtest_filter="$filter"
  exit
fi
pids=()
for ((i = 0; i < streams; i++)); do
  BLORVEX_WALK_SEED=$((first + i)) "$copy/test_journeys" --gtest_also_run_disabled_tests --gtest_filter="$filter" \
    > "$OLDPWD/walk-stream-$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
