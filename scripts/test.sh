#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
export TZ=UTC LC_ALL=C QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure -j "$(nproc)"

# The libraries that the fuzzers and tools are built from (scripts/fuzz.sh uses clang) must
# compile with clang too: a syntax-only pass over their sources with the flags of the build's
# own compile commands. Errors fail the run; clang's warnings are shown.
python3 - "$root" "$root/build/compile_commands.json" "$(nproc)" <<'PY'
import json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

root, database, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
libraries = ("platform", "numerics", "imagefiles", "base", "aecore")
units = []
for entry in json.load(open(database)):
    source = os.path.relpath(entry["file"], root)
    if (not source.endswith(".cpp") or source.endswith("_test.cpp")
            or source.split(os.sep)[0] not in libraries or source.startswith("platform/qt/")):
        continue
    args = entry.get("arguments") or shlex.split(entry["command"])
    compiler = next(i for i, a in enumerate(args) if a.endswith("++"))
    flags, skip = [], False
    for a in args[compiler + 1:]:
        if skip or a == "-c":
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        # gcc's own switches (the block-copy workaround, a warning gcc alone has) mean
        # nothing to clang.
        if a.startswith("-mstringop-strategy=") or a == "-Wno-restrict":
            continue
        flags.append(a)
    units.append((source, entry["directory"], ["clang++", "-fsyntax-only"] + flags))

def check(unit):
    source, folder, command = unit
    run = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    return run.returncode, run.stderr

failed = 0
with ThreadPoolExecutor(jobs) as pool:
    for code, messages in pool.map(check, units):
        sys.stdout.write(messages)
        failed += code != 0
print(f"clang: {len(units)} library sources checked, {failed} with errors")
sys.exit(1 if failed or not units else 0)
PY

# Every test runs once more under AddressSanitizer and UBSan, GUI ones included (in a
# Debug build of its own; the entries' own environment gives them offscreen Qt or a
# virtual display). Leaks inside system libraries are suppressed by name; the entries
# that cannot run whole there are listed, with their reasons, in asan-skip.txt.
asan="$root/build-asan"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$asan" -G Ninja -DTV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$asan" -j "$(nproc)"
skip_list="$root/scripts/asan-skip.txt"
no_leaks=$(awk '$1 == "nocheck-leaks" {print $2}' "$skip_list" | paste -sd '|')
cases=$(awk '$1 == "skip-case" {print $2}' "$skip_list" | paste -sd ':')
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt"
export UBSAN_OPTIONS=print_stacktrace=1
export GTEST_FILTER="${cases:+-$cases}"
[ -n "$GTEST_FILTER" ] || unset GTEST_FILTER
cd "$asan"
leak_checked() {
  ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$(nproc)" \
    ${no_leaks:+-E "^($no_leaks)\$"} "$@"
}
# Now and then LeakSanitizer's own tracer crashes as a test exits ("LeakSanitizer has
# encountered a fatal error"), after every case passed. Each failed entry's own output is
# read: when every failed entry failed only so (no failed case, no sanitizer finding, no
# time-out or abort), those entries, and only those, run once more; any other failure
# fails the run, whatever a second run would do.
# ctest's own output names how each failed entry ended (a time-out or an abort leaves no
# mark in its logs), so it is kept for the choice.
leak_run="$asan/Testing/leak-checked-run.txt"
mkdir -p "$asan/Testing"
leak_status=0
leak_checked 2>&1 | tee "$leak_run" || leak_status=$?
if [ "$leak_status" -ne 0 ]; then
  crashed=$(python3 "$root/scripts/lsan-crash-only.py" Testing/Temporary "$leak_run") || exit 1
  names=$(printf '%s\n' "$crashed" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd '|')
  echo "LeakSanitizer's tracer crashed in $(echo $crashed); those entries run once more"
  leak_checked -R "^($names)\$"
fi
if [ -n "$no_leaks" ]; then
  ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$(nproc)" -R "^($no_leaks)\$"
fi
