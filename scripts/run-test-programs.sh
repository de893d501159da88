#!/usr/bin/env bash
# Runs the tests of a build folder a group at a time, each group one process of its test program,
# instead of one process per test. Under the sanitizers each process costs about a second at
# start and at exit (the leak check scans the whole heap), which over the whole suite is more
# than the tests themselves. The groups are cut by the tests' recorded times, so that they end
# together on any number of cores.
# A group that fails as one process fails the run, even where its tests pass alone: state one test
# leaves for the next (memory lost where a test starts a module again, a value a screen leaves
# behind) is a fault the game meets too, in one process that runs for hours. The failing group is
# then cut in halves, each run as one process, and a failing half again, down to single tests, to
# name the test that fails (a leak is only found at exit, when the process cannot say which test
# made it) or the part whose tests fail only together.
# One failure is tolerated: LeakSanitizer's tracer now and then crashes while it stops the GL
# driver's threads, after every test of the group passed. Such a group runs once more, and passes
# when that run is clean or crashes the same way again.
# Usage: scripts/run-test-programs.sh BUILD_DIR [EXCLUDE_REGEX]
#   EXCLUDE_REGEX (extended, like ctest -E) leaves out the tests whose full names match.
# Environment: JOBS (default: the number of cores); the sanitizer options are passed through.
set -euo pipefail
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
build="$(cd "$1" && pwd)"; exclude="${2:-}"
jobs="${JOBS:-$(nproc)}"
work="$build/programs"
rm -rf "$work"; mkdir -p "$work"
# Seconds per test from ctest's records (the shipped ones on a clean build); a test without one
# counts as a second.
costs="$build/Testing/Temporary/CTestCostData.txt"
[ -f "$costs" ] || costs=/dev/null

# Every test of every program, as "program name cost" lines.
for exe in "$build"/test_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  prog="$(basename "$exe")"
  if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=0 "$exe" --gtest_list_tests) >"$work/$prog.list" 2>&1; then
    echo "$prog cannot list its tests:"; cat "$work/$prog.list"; exit 1
  fi
  awk -v prog="$prog" '
    /^[^ ]/ { suite = $1; next }
    /^  [^ ]/ { print prog, suite $1 }' "$work/$prog.list"
done | awk -v costs="$costs" -v exclude="$exclude" '
    BEGIN {
      # "NAME REPEATS SECONDS"; a parameterised name may carry its parameter after "  #".
      while ((getline line < costs) > 0) {
        n = split(line, f, " "); if (n < 3) continue
        name = line; sub(/ +[0-9]+ +[0-9.e+-]+$/, "", name); sub(/ +#.*/, "", name)
        cost[name] = f[n]
      }
    }
    exclude != "" && $2 ~ exclude { next }
    { c = ($2 in cost) ? cost[$2] : 1; print $1, $2, c }' >"$work/all"
total_tests=$(wc -l <"$work/all")
if [ "$total_tests" -eq 0 ]; then echo "no tests in $build"; exit 1; fi

# Groups: a program's tests are dealt, longest first, to the group with the least time so far.
# A group holds about a twelfth of a core's share of the whole run, and no less than 20 seconds.
awk -v jobs="$jobs" -v work="$work" '
  { prog[NR] = $1; name[NR] = $2; cost[NR] = $3 + 0.2; total += cost[NR]; sum[$1] += cost[NR] }
  END {
    target = total / (jobs * 12); if (target < 20) target = 20
    for (p in sum) { groups[p] = int(sum[p] / target + 0.5); if (groups[p] < 1) groups[p] = 1 }
    # longest first within each program
    n = NR; for (i = 1; i <= n; i++) order[i] = i
    for (i = 2; i <= n; i++) { j = i; while (j > 1 && cost[order[j-1]] < cost[order[j]]) { t = order[j]; order[j] = order[j-1]; order[j-1] = t; j-- } }
    for (k = 1; k <= n; k++) {
      i = order[k]; p = prog[i]; best = 0
      for (g = 0; g < groups[p]; g++) if (best == 0 || load[p, g] < load[p, best - 1]) best = g + 1
      g = best - 1; load[p, g] += cost[i]
      f = work "/" p "." g ".tests"; print name[i] >> f
    }
    for (p in sum) for (g = 0; g < groups[p]; g++) printf "%d %s %d\n", load[p, g] * 1000, p, g
  }' "$work/all" | sort -rn >"$work/groups"

# Whether a group's log shows only the leak checker's tracer failing after all of its N tests ran
# and passed: gtest's summary with no failure, LeakSanitizer's fatal error (it stops the program's
# threads through a tracer, which now and then crashes on the GL driver's), and no report of a fault.
tracer_crash_only() {
  local log="$1" n="$2"
  grep -q "^\[==========\] $n tests\? from .* ran\." "$log" && grep -q '^\[  PASSED  \]' "$log" &&
    ! grep -q '^\[  FAILED  \]' "$log" && grep -q 'LeakSanitizer has encountered a fatal error' "$log" &&
    ! grep -q 'ERROR: \(Leak\|Address\|UndefinedBehavior\)Sanitizer\|runtime error:' "$log"
}
run_group() {
  local prog="$1" g="$2" filter n
  filter="$(paste -sd: "$work/$prog.$g.tests")"; n=$(wc -l <"$work/$prog.$g.tests")
  if (cd "$build" && timeout 3600 "./$prog" --gtest_filter="$filter") >"$work/$prog.$g.log" 2>&1; then
    touch "$work/$prog.$g.passed"
  elif tracer_crash_only "$work/$prog.$g.log" "$n"; then
    mv "$work/$prog.$g.log" "$work/$prog.$g.tracer.log"
    if (cd "$build" && timeout 3600 "./$prog" --gtest_filter="$filter") >"$work/$prog.$g.log" 2>&1 ||
      tracer_crash_only "$work/$prog.$g.log" "$n"; then
      touch "$work/$prog.$g.passed" "$work/$prog.$g.tracer"
    fi
  fi
}
# A part of a failed group (a file of test names, PROGRAM.part.N), to find what fails: one test
# runs alone once; more are cut in halves, each half one process, and a half that fails is cut
# again in the next round. A part whose halves both pass fails only as a whole: it is named with
# its tests, in their order.
run_part() {
  local part="$1" prog name half failed=0
  prog="$(basename "$part")"; prog="${prog%%.*}"
  if [ "$(wc -l <"$part")" -eq 1 ]; then
    name="$(cat "$part")"
    if (cd "$build" && timeout 1800 "./$prog" --gtest_filter="$name") >"$part.log" 2>&1; then
      echo "passes alone: $name ($prog)"
    else
      echo "FAILS ALONE: $name ($prog)"; tail -40 "$part.log"
    fi
    return 0
  fi
  local n=$(($(wc -l <"$part") / 2))
  head -n "$n" "$part" >"$part.a"; tail -n +$((n + 1)) "$part" >"$part.b"
  for half in "$part.a" "$part.b"; do
    if ! (cd "$build" && timeout 3600 "./$prog" --gtest_filter="$(paste -sd: "$half")") >"$half.log" 2>&1; then
      echo "$half" >>"$work/next"
      failed=1
    fi
  done
  if [ "$failed" -eq 0 ]; then
    echo "FAILS ONLY TOGETHER (each half passes): $prog --gtest_filter=$(paste -sd: "$part")"
  fi
}
# The exit status of a finished background job is not kept reliably once the wait for a free core
# has collected it, so each job leaves a mark.
wait_for_slot() { while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done; }

echo "Running $total_tests tests in $(wc -l <"$work/groups") groups on $jobs cores"
while read -r _ prog g; do
  wait_for_slot
  { start=$SECONDS; run_group "$prog" "$g"
    state=passed; [ -e "$work/$prog.$g.passed" ] || state=FAILED
    printf '%-24s %-6s %4ds %s\n' "$prog.$g" "$state" $((SECONDS - start)) \
      "$(grep -o '^\[  PASSED  \] [0-9]* tests\?' "$work/$prog.$g.log" || true)"; } &
done <"$work/groups"
wait

failed_groups=()
while read -r _ prog g; do
  [ -e "$work/$prog.$g.passed" ] || failed_groups+=("$prog.$g")
  if [ -e "$work/$prog.$g.tracer" ]; then
    echo "$prog.$g: the leak checker's tracer crashed after every test passed (tolerated; $work/$prog.$g.tracer.log)"
  fi
done <"$work/groups"
if [ ${#failed_groups[@]} -eq 0 ]; then
  echo "tests: $total_tests passed, 0 failed"
  exit 0
fi

: >"$work/next"
failed_tests=0
for group in "${failed_groups[@]}"; do
  echo "== $group failed as one process; its last lines:"
  tail -40 "$work/$group.log"
  failed_tests=$((failed_tests + $(wc -l <"$work/$group.tests")))
  cp "$work/$group.tests" "$work/${group%.*}.part.${group##*.}"
  echo "$work/${group%.*}.part.${group##*.}" >>"$work/next"
done
echo "== cutting the failed groups down to what fails"
while [ -s "$work/next" ]; do
  mv "$work/next" "$work/round"; : >"$work/next"
  while read -r part; do
    wait_for_slot
    run_part "$part" &
  done <"$work/round"
  wait
done
echo "tests: ${#failed_groups[@]} groups failed as one process (${failed_groups[*]}, $failed_tests tests in them; logs in $work)"
exit 1
