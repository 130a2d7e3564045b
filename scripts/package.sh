#!/usr/bin/env bash
# Builds Release in its own folder (build-pacote) and makes the Debian package with CPack:
# dist/quenora_<versão>_amd64.deb, then checks it with lintian (errors fail the script).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
pasta=build-pacote
# BUILD_UI set explicitly: a folder configured once without the UI would keep it off.
cmake -S . -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
  -DBUILD_UI=ON >/dev/null
cmake --build "$pasta" --parallel "$(nproc)"
trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
cpack --config "$pasta/CPackConfig.cmake" -B "$trabalho" >/dev/null
mkdir -p dist
pacote=$(find "$trabalho" -maxdepth 1 -name 'quenora_*.deb')
mv "$pacote" dist/
pacote="dist/$(basename "$pacote")"
echo "Pacote: $pacote"
if command -v lintian >/dev/null; then
  lintian --fail-on error --info "$pacote"
fi
