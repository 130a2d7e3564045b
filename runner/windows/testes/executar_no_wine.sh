#!/usr/bin/env bash
# The Windows host's code and its test program, built with MinGW-w64 and run under Wine.
#   executar_no_wine.sh --compilar RUNNER_DIR PROGRAMA.exe   builds the test program (the build does this)
#   executar_no_wine.sh --executar PROGRAMA.exe              runs it in a throwaway Wine prefix
# The checks create real windows: the prefix is made and the program runs on a virtual display
# (made on one, the prefix also records the display's real size).
set -euo pipefail

compilar() {
  local runner=$1 programa=$2
  # Static runtime: the program needs no MinGW DLL beside it.
  x86_64-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -static -I"$runner" -o "$programa" \
    "$runner/windows/testes/teste_host_windows.cpp" "$runner/windows/argumentos_windows.cpp" \
    "$runner/windows/com_apartamento.cpp" "$runner/windows/janela_dpi.cpp" \
    "$runner/windows/tema_barra_titulo.cpp" "$runner/geometria_janela.cpp" \
    -ldwmapi -lshcore -lole32
}

executar() {
  local programa=$1
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
  [ -x "$wine" ] || { echo "wine64 não encontrado" >&2; exit 1; }
  temporaria=$(mktemp -d)
  trap 'WINEPREFIX="$temporaria" "$wineserver" -k 2>/dev/null || true; rm -rf "$temporaria"' EXIT
  export WINEPREFIX="$temporaria" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINE="$wine"
  export PROGRAMA="$programa"
  # shellcheck disable=SC2016
  xvfb-run -a -s "-screen 0 1280x2000x24" bash -c '
    set -euo pipefail
    "$WINE" wineboot -i >/dev/null 2>&1
    "$WINE" "$PROGRAMA"' 2> >(grep -v "^X connection to .* broken" >&2)
}

case "${1:-}" in
  --compilar) compilar "$2" "$3" ;;
  --executar) executar "$2" ;;
  *) echo "uso: $0 --compilar RUNNER PROGRAMA.exe | --executar PROGRAMA.exe" >&2; exit 2 ;;
esac
