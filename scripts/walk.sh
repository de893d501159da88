#!/bin/bash
# Walks the game for as long as asked: scripts/walk.sh SECONDS [FIRST_SEED] [STEPS] [SIZE_INDEX]
# (after a build in build/). Each walk starts the game at its seed's size and stops at its first
# fault with the seed, the reason and the replays that reproduce it; the next seed goes on.
set -eu
cd "$(dirname "$0")/.."
export BLORVEX_WALK_SECONDS="${1:-600}" BLORVEX_WALK_SEED="${2:-1}" BLORVEX_WALK_STEPS="${3:-300}"
export BLORVEX_WALK_SIZE="${4:--1}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# The walk plays a copy of the game and of its walker, so that builds meanwhile leave it alone.
copy=$(mktemp -d /tmp/blorvex-walker-XXXXXX)
trap 'rm -rf "$copy"' EXIT
cp build/blorvex build/test_journeys "$copy/"
export BLORVEX_WALK_BINARY="$copy/blorvex"
"$copy/test_journeys" --gtest_also_run_disabled_tests --gtest_filter='Walker.DISABLED_WalkAsLongAsAsked'
