#!/usr/bin/env bash
# Builds the AddressSanitizer/UndefinedBehaviorSanitizer preset (build-asan/) and runs the whole
# test suite under it. Any sanitizer report fails the run.
#   scripts/check-sanitizers.sh [--parallel N]     (default 3 jobs)
set -euo pipefail

raiz="$(cd "$(dirname "$0")/.." && pwd)"
jobs=3
if [ "${1:-}" = "--parallel" ] && [ -n "${2:-}" ]; then
    jobs=$2
fi

# ccache, when installed, makes a later run rebuild only what changed (read by CMake when it
# first configures build-asan/).
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
    export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi
# No strict_string_checks: with it, libxkbcommon-x11's strndup of an X reply's atom name (n bytes,
# no terminator: a valid call) is reported in every test that opens a window under Xvfb.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$raiz"
cmake --preset asan >/dev/null
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --parallel "$jobs" --output-on-failure
