#!/usr/bin/env bash
# Configures and builds the project into build/ (or $TV_BUILD_DIR).
#   build.sh [--target NAME]... [configure arguments]
# Without --target everything is built (program, tests, tools); with it only the named
# targets and what they need. The remaining arguments go to the CMake configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TV_BUILD_DIR:-$root/build}"
targets=()
while [ $# -ge 2 ] && [ "$1" = --target ]; do
  targets+=(--target "$2")
  shift 2
done
# Lets ccache reuse objects across clones in different folders (CI clones afresh).
export CCACHE_BASEDIR="$root"
# The optimised build with debug information (-O2 -g) unless the caller names another
# type; set on every configure, so a build folder made as another type follows.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
