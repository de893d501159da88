#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#  1. the normal build, a check that each test source compiles on its own, and the tests,
#  2. the script watchdog's thread against the main thread, under ThreadSanitizer,
#  3. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors),
#  4. each fuzz target for a short bounded time (clang's libFuzzer, with AddressSanitizer).
# Each stage prints its wall-clock and CPU time when it ends, and the run closes with all of them.
set -euo pipefail
cd "$(dirname "$0")"
JOBS="$(nproc)"
# Tests now and then wait (files synced to disk, a local server's reply, an X server starting):
# one test more than there are cores keeps the cores busy meanwhile.
TEST_JOBS=$((JOBS + 1))
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# The GL driver draws in the calling thread: the tests already run side by side on every core, and
# the driver's own threads (one per core) would only wait for cores the other tests hold.
export LP_NUM_THREADS=0

# CPU time (user + system) of this script's finished children, in clock ticks.
TICKS="$(getconf CLK_TCK)"
child_ticks() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
STAGES=()
START_ALL=$SECONDS
CPU_ALL=$(child_ticks)
stage_begin() { STAGE_NAME="$1"; STAGE_START=$SECONDS; STAGE_CPU=$(child_ticks); }
stage_end() {
  local wall=$((SECONDS - STAGE_START)) cpu=$((($(child_ticks) - STAGE_CPU) / TICKS))
  local line
  line=$(printf '%-14s %3dm%02ds wall %4dm%02ds CPU' "$STAGE_NAME" $((wall / 60)) $((wall % 60)) \
    $((cpu / 60)) $((cpu % 60)))
  STAGES+=("$line")
  echo "== $line"
}

# A clean build has no timings of earlier runs: the shipped ones (tests/costs.txt, seconds of a
# normal run, in ctest's own format) let ctest start the longest tests first, so that no core
# idles at the end while one long test finishes. Later runs use their own timings.
seed_test_costs() {
  mkdir -p "$1/Testing/Temporary"
  [ -f "$1/Testing/Temporary/CTestCostData.txt" ] || cp tests/costs.txt "$1/Testing/Temporary/CTestCostData.txt"
}

# A build folder configured by an earlier test.sh with another generator or compiler starts over
# (cmake refuses another generator, and keeps the compiler it found first).
reset_if_changed() {
  local cache="$1/CMakeCache.txt" want
  [ -f "$cache" ] || return 0
  for want in "CMAKE_GENERATOR:INTERNAL=Ninja" "${@:2}"; do
    if ! grep -q "^$want" "$cache"; then rm -rf "$cache" "$1/CMakeFiles"; return 0; fi
  done
}

stage_begin install
./scripts/install-deps.sh
stage_end

stage_begin "normal build"
# Line tables only (-g1): a backtrace still names files and lines, and the compiler spends a sixth
# less time than with full debug info. A developer's own build keeps the default.
# No compiler cache here: the test framework's headers are precompiled once for all tests, and
# LLVM's linker links the many programs in a third of the time of the default one. The tests'
# own code is compiled at -O1: the game code they run keeps -O2. Each test program's sources are
# compiled as one (their headers' inline code once per program, not once per source).
# Every build: Ninja starts each step as soon as its own inputs are ready.
# Built with clang: it compiles the whole tree in about three fifths of gcc's time, and the code
# it makes meets the benchmarks' goals as well.
COMMON=(-G Ninja -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
reset_if_changed build "CMAKE_CXX_COMPILER:.*clang++"
CC=clang CXX=clang++ cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DBLORVEX_PCH=ON -DBLORVEX_TEST_UNITY=ON -DBLORVEX_TEST_OPTIONS=-O1 "${COMMON[@]}" >/dev/null
cmake --build build -j"$JOBS"
stage_end

stage_begin "source check"
# The build above compiles each test program's sources as one; a plain build (and the coverage
# script) compiles each alone, which breaks on a source that leans on another's includes.
JOBS="$JOBS" ./scripts/check-sources.sh build
stage_end

stage_begin "normal tests"
seed_test_costs build
# A group of tests at a time, each group one process of its test program, as in the sanitizer
# stage below: a process per test started the GL driver and decoded the atlas again for each of
# several hundred tests, which cost more than the tests themselves. A failing group fails the run
# and is cut down to name the test that fails, or the tests that fail only together.
JOBS="$TEST_JOBS" ./scripts/run-test-programs.sh build
stage_end

stage_begin "thread check"
# The script watchdog's thread against the main thread's play, pause, restart and lost focus, and
# the cloud store's threads reading old game files while the main thread compiles a level, under
# ThreadSanitizer: the files those threads share built with it, the rest of the game taken from
# the normal build. The program stops on the first race it sees,
# and the run with it.
cmake --build build -j"$JOBS" --target test_threads
# ThreadSanitizer cannot map its memory on kernels with more address randomness than it knows
# (vm.mmap_rnd_bits above 28): there the program runs again with randomness off for it alone.
if ! (cd build && ./threads/test_threads) 2>&1 | tee build/threads/last.log; then
  if grep -q "unexpected memory mapping" build/threads/last.log; then
    (cd build && setarch "$(uname -m)" -R ./threads/test_threads)
  else
    exit 1
  fi
fi
stage_end

stage_begin "asan build"
# The sanitizers' reports need files and lines, which line tables give. The resources are the
# normal build's (the same sources make the same folder): the generators are not built again.
# Built with clang: unoptimised, it compiles the test sources in a third of gcc's time.
reset_if_changed build-asan "CMAKE_CXX_COMPILER:.*clang++"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBLORVEX_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DBLORVEX_PCH=ON -DBLORVEX_TEST_UNITY=ON -DBLORVEX_ASSETS_FROM="$PWD/build" "${COMMON[@]}" >/dev/null
cmake --build build-asan -j"$JOBS"
stage_end

stage_begin "asan tests"
seed_test_costs build-asan
# Leaks are errors; the suppressions cover leaks inside system libraries only (GL driver,
# fontconfig and the like), never our own code. The tests run a group at a time, each group one
# process (a process costs about a second under the sanitizers, the leak check at its exit
# included); a group that fails fails the run, except where LeakSanitizer's tracer crashed while it
# stopped the GL driver's threads after every test of the group passed (the group runs once more).
# Three GL tests make the tracer crash (two every time, one on a busy machine) while it stops the
# driver's threads, and so does the real web view (WebKit's threads, since it is loaded on first
# use): they run under ASan and UBSan without the leak check.
TRACER_CRASHES='^(GoldenSheet\.MatchesTheGoldenImage|RenderGl\.MirroredRectangleIsCulled|MenuDraw\.WhatLiesUnderTheGroundStaysHidden|WebViewPages\.EveryPageInTheRealViewUnderXvfb)$'
# The player journeys (minutes of play through the whole binary, and every screen at every window
# size) are not built here: under the sanitizers they take longer than CI allows, and the module
# tests and shorter binary runs cover the same code there. Left out as well: the runs that only
# compare the menu's screens with their golden pictures (the menu's drawing runs under the
# sanitizers in its module tests and in the binary runs kept here), the contact sheet of the first
# levels, all but the first chunk of the shipped levels' replays, and the content checks that play
# hundreds of levels through (those check the content, which the normal run does; one chunk plays
# real levels here), the runs held to fixed holds and the battle caves' zigzags, the steered
# levels' blind, timing and two-finger plays and their paths beside the generator's, and the
# battle checks that play every level of every battle game many times over
# (one of them, each level won once, stays), and the HUD pictures that check a line at every tick
# of its fill or every caption of the tables (the HUD's drawing runs under the sanitizers in the
# binary runs kept here).
LEFT_OUT='^MenuRun\.(EveryTabShowsItsScreen|APageOpensFromTheTagGridAndTheBackKeyClosesIt)$'
LEFT_OUT+='|^QuestContent\.ContactSheetOfFirstLevels$|^QuestContent/LevelPlays\.WonByTheReplayAndNotWithoutATouch/([1-9]|1[0-9])$'
LEFT_OUT+='|^QuestContent\.(TheActionOfTimingLevelsIsOnEveryScreen|BlindInputsDoNotWinAndTimingForgivesAHuman|BlindInputsBeatNoBattleArena|BeatGateLampsLeaveTheWallWhole|BeatGatesNeverShutOnTheBall)$'
LEFT_OUT+='|^QuestContent\.(PadsLieFlatWhereTheBallRollsOverThem|EveryGameIsItsOwn|LevelsLostAtADeadlineShowTheTimeLeft|TheCameraFramesTheBall)$'
LEFT_OUT+='|^QuestContent\.(NoRunIsWonByAFixedHold|BattleCavesLeaveCoinsToABlindZigzag)$'
LEFT_OUT+='|^SteeredLevels\.(NotWonWithoutLooking|CavesThatRestAtTurnsForgiveTurnsAFewTicksOff|GameMovesTheBallAsTheGeneratorsPlay|GemDoorsTakeEachCoinByATapOfTheButton)$'
LEFT_OUT+='|^BattleGames\.(FastPlayersStayWithinTheMaximumAndReachTheTopScore|TappingFifteenTimesASecondInEveryFlashStaysWithinTheMaximum|EveryBattleGameHasADescriptionOfItsOwn|NoSteadyTapReachesTheTopOfATempoOrCountRow)$'
LEFT_OUT+='|^HudPicture\.(AGrantedChallengeLineReadsWhileItsFillGrows|TheShareCaptionStandsClearOfThePhotoButton)$'
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 JOBS="$TEST_JOBS" \
  ./scripts/run-test-programs.sh build-asan "$TRACER_CRASHES|$LEFT_OUT"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --timeout 900 -R "$TRACER_CRASHES"
stage_end

if ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  stage_begin "fuzz build"
  # The fuzz targets read the resources the normal build laid out: the same sources make the same
  # folder, and the generators were already built and run there. Line tables, as in the sanitizer
  # build: a crash's report names files and lines.
  reset_if_changed build-fuzz
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBLORVEX_FUZZ=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DBLORVEX_ASSETS_FROM="$PWD/build" "${COMMON[@]}" >/dev/null
  cmake --build build-fuzz -j"$JOBS" --target fuzz_all
  stage_end

  stage_begin "fuzz run"
  ./scripts/run-fuzzers.sh build-fuzz "${FUZZ_SECONDS:-10}"
  stage_end
fi

STAGE_NAME=total STAGE_START=$START_ALL STAGE_CPU=$CPU_ALL
stage_end
printf '%s\n' "Stage times:" "${STAGES[@]}"
echo "All tests passed."
