#!/usr/bin/env bash
# Installs what is missing, builds (Debug) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build --parallel "$jobs"
cd build
ctest --output-on-failure --parallel "$jobs"
