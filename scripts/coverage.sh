#!/usr/bin/env bash
# Shows which of the game's code the tests never run: builds with clang's source coverage in a
# folder of its own, runs the normal test stage, and prints the line coverage per file of engine/,
# world/, runtime/, menus/ and online/, lowest first, then the whole. A tool for finding untested
# code, not a gate: no figure fails the run (a failing test does not either; its group's log
# stays in BUILD_DIR/programs). Not part of test.sh: the build and the run cost about as much as
# test.sh's normal stages together.
# Usage: scripts/coverage.sh [BUILD_DIR]   (default build-cov)
# Environment: JOBS (default: the number of cores) for the build and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build-cov}"
JOBS="${JOBS:-$(nproc)}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0

./scripts/install-deps.sh
# The profile tools must read what this clang writes: the ones of its own version.
clang_major="$(clang -dumpversion | cut -d. -f1)"
tool() {
  local t
  for t in "llvm-$1-$clang_major" "/usr/lib/llvm-$clang_major/bin/llvm-$1" "llvm-$1"; do
    if command -v "$t" >/dev/null; then echo "$t"; return 0; fi
  done
  echo "no llvm-$1 for clang $clang_major" >&2; return 1
}
profdata="$(tool profdata)"; cov="$(tool cov)"

# The generators that lay out the resources are instrumented too and write a profile where they
# run: their runs go to a folder thrown away below, and so does anything else the build runs.
# Coverage counters slow the code: -O2 keeps the tests' timings near a normal run's.
profiles="$root/$build/profiles"
rm -rf "$profiles"; mkdir -p "$profiles/build"
FLAGS="-O2 -DNDEBUG -fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$FLAGS" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld -fprofile-instr-generate" \
  -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld \
  -DBLORVEX_PCH=ON -DBLORVEX_TEST_OPTIONS=-O1 -DBLORVEX_BENCH=OFF >/dev/null
LLVM_PROFILE_FILE="$profiles/build/%p.profraw" cmake --build "$build" -j"$JOBS"
rm -rf "$profiles/build"

# The test stage as test.sh runs it. Every process (each test program's group, and every run of
# the game's binary that a test starts) writes a profile of its own, named by its process id and
# its program: process ids wrap around within a run, and a later process of the same id and
# program adds its counts to the file instead of overwriting it (%m merges).
mkdir -p "$build/Testing/Temporary"
[ -f "$build/Testing/Temporary/CTestCostData.txt" ] || cp tests/costs.txt "$build/Testing/Temporary/CTestCostData.txt"
status=0
LLVM_PROFILE_FILE="$profiles/%p-%m.profraw" JOBS=$((JOBS + 1)) ./scripts/run-test-programs.sh "$build" || status=$?
[ "$status" -eq 0 ] || echo "== some tests failed (above); the figures below count what ran"

echo "== merging $(find "$profiles" -name '*.profraw' | wc -l) profiles"
find "$profiles" -name '*.profraw' >"$profiles/list"
# A process killed while it wrote its profile (the kill tests kill the game at random) leaves a
# damaged file: it is left out, with a warning.
"$profdata" merge -sparse --failure-mode=all --num-threads="$JOBS" --input-files="$profiles/list" \
  -o "$build/coverage.profdata"
find "$profiles" -name '*.profraw' -delete

# Every program that ran game code: the game's binary and the test programs. The game's code is
# one library linked into each, and llvm-cov adds up what each ran of it.
objects=("$build/blorvex")
for exe in "$build"/test_*; do
  [ -f "$exe" ] && [ -x "$exe" ] && objects+=(-object "$exe")
done
"$cov" report "${objects[@]}" -instr-profile="$build/coverage.profdata" \
  "$root/engine" "$root/world" "$root/runtime" "$root/menus" "$root/online" >"$build/coverage.txt"
# Lines of llvm-cov's table: FILE, then regions, missed, %, functions, missed, %, lines, missed, %,
# branches, missed, %. Printed: line %, lines missed, lines, file; the lowest first (headers
# without code of their own are left out).
echo "== line coverage per file, lowest first (the whole table: $build/coverage.txt)"
printf '%7s %6s %6s  %s\n' lines% missed lines file
awk -v root="$root/" '
  $1 ~ /\.(cpp|h|c)$/ && NF >= 10 && $8 > 0 {
    file = $1; sub("^" root, "", file)
    printf "%7s %6d %6d  %s\n", $10, $9, $8, file }' "$build/coverage.txt" | sort -n -k1
awk '$1 == "TOTAL" { printf "  total: lines %s (%d of %d missed), functions %s\n", $10, $9, $8, $7 }' "$build/coverage.txt"
exit 0
