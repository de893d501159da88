#!/bin/bash
# Sweeps and walks the game for as long as asked: scripts/walk.sh SECONDS [FIRST_SEED] [STEPS] [SIZE_INDEX] [STREAMS]
# (after a build in build/). First the sweep, for two thirds of the time at most: every listed place
# reached from the saved profiles at each size of its table, judged there and again turned
# (BLORVEX_WALK_SWEEP=0 leaves it out; BLORVEX_SWEEP_SIZES=WxH,WxH and BLORVEX_SWEEP_ROUTES=NAME,NAME
# sweep only those). It stops at its first fault with the
# replays that reproduce it, and the script with it. Then, in the time left, the walks: each starts
# the game at its seed's size and start and stops at its first fault with the seed, the reason and
# the replays that reproduce it; the next seed goes on. STREAMS run side by side (each sweeps its
# share of the sizes, then walks seeds FIRST_SEED + i, each stepping STREAMS on), each logged to
# walk-stream-I.log in the current folder; each log ends with what its walks reached.
# BLORVEX_WALK_GAME walks another build of the game (one with a mend undone, to time how soon the
# walk finds it; BLORVEX_WALK_RESOURCES=DIR gives it resources where its build made none); BLORVEX_WALK_UNTIL ends a stream at the first fault whose report holds one of its texts
# (separated by '|').
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-600}"
export BLORVEX_WALK_STEPS="${3:-300}" BLORVEX_WALK_SIZE="${4:--1}"
first="${2:-1}" streams="${5:-1}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0
# The walk plays a copy of the game and of its walker, so that builds meanwhile leave it alone.
copy=$(mktemp -d /tmp/blorvex-walker-XXXXXX)
trap 'rm -rf "$copy"' EXIT
cp "${BLORVEX_WALK_GAME:-build/blorvex}" "$copy/blorvex"
cp build/test_journeys "$copy/"
export BLORVEX_WALK_BINARY="$copy/blorvex" BLORVEX_WALK_STRIDE="$streams"
# Another build's resources are this build's where it made none of its own.
if [ -n "${BLORVEX_WALK_GAME:-}" ] && [ ! -d "$(dirname "$BLORVEX_WALK_GAME")/assets" ]; then
  export BLORVEX_WALK_RESOURCES="${BLORVEX_WALK_RESOURCES:-$PWD/build/assets}"
fi

# Stream I: its share of the sweep (two thirds of the time at most, so that it walks too), then its
# walks in the time left.
stream() {
  local begun=$SECONDS
  if [ "${BLORVEX_WALK_SWEEP:-1}" != 0 ]; then
    BLORVEX_WALK_SECONDS=$((seconds * 2 / 3)) BLORVEX_SWEEP_STREAM="$1" "$copy/test_journeys" --gtest_also_run_disabled_tests \
      --gtest_filter=Sweep.DISABLED_EveryPlaceAtEverySize || return 1
  fi
  local left=$((seconds - (SECONDS - begun)))
  [ "$left" -gt 0 ] || return 0
  BLORVEX_WALK_SECONDS="$left" BLORVEX_WALK_SEED=$((first + $1)) "$copy/test_journeys" --gtest_also_run_disabled_tests \
    --gtest_filter=Walker.DISABLED_WalkAsLongAsAsked
}

if [ "$streams" -le 1 ]; then
  stream 0
  exit
fi
pids=()
for ((i = 0; i < streams; i++)); do
  stream "$i" > "$OLDPWD/walk-stream-$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
