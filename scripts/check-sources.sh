#!/usr/bin/env bash
# Checks that each test source a unity build compiles as one with others also compiles on its own:
# a source that leans on what another of its group included builds in test.sh but breaks a plain
# build (cmake -S . -B build without BLORVEX_TEST_UNITY) and scripts/coverage.sh. Each such source
# gets a syntax-only pass with its program's own flags, which costs a fraction of compiling it.
# Usage: scripts/check-sources.sh BUILD_DIR   (a folder configured with -DBLORVEX_TEST_UNITY=ON)
# Environment: JOBS (default: the number of cores).
set -euo pipefail
build="$(cd "$1" && pwd)"
JOBS="${JOBS:-$(nproc)}" python3 - "$build/compile_commands.json" <<'EOF'
import concurrent.futures, json, os, re, shlex, subprocess, sys

entries = json.load(open(sys.argv[1]))
jobs = []
for e in entries:
    if '/Unity/unity_' not in e['file']:
        continue
    args = e['arguments'] if 'arguments' in e else shlex.split(e['command'])
    if os.path.basename(args[0]) == 'ccache':
        args = args[1:]
    # The group's flags without its output and its source: each member takes the source's place.
    flags, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
        elif a in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
        elif a in ('-c', '-MD', '-MMD') or a == e['file'] or a.endswith('.cxx'):
            pass
        else:
            flags.append(a)
    for source in re.findall(r'#include "([^"]+)"', open(e['file']).read()):
        jobs.append((source, [args[0], '-fsyntax-only'] + flags + [source]))

def check(job):
    source, command = job
    run = subprocess.run(command, cwd=os.path.dirname(sys.argv[1]), capture_output=True, text=True)
    return source, run.returncode, run.stderr

failed = 0
with concurrent.futures.ThreadPoolExecutor(int(os.environ['JOBS'])) as pool:
    for source, code, err in pool.map(check, jobs):
        if code != 0:
            failed += 1
            print(f'{source} does not compile on its own:\n{err}', file=sys.stderr)
print(f'{len(jobs) - failed} of {len(jobs)} test sources compile on their own')
sys.exit(1 if failed or not jobs else 0)
EOF
