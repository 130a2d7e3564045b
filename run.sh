#!/usr/bin/env bash
# Installs what is missing, builds and starts Quenora.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --parallel "$(nproc)"
# Until the window exists, the main job reports the state of the data folder.
exec ./build/cli/quenora-cli db migrate "$@"
