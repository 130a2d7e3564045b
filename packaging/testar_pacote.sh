#!/usr/bin/env bash
# The Debian package of a built tree, checked as installed: made with CPack, unpacked into a
# throwaway root (the machine's own installation is not touched), then run from there and
# checked with the distribution's own validators.
#   testar_pacote.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
versao=$2
trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
falhar() { echo "$*" >&2; exit 1; }

# gzip instead of xz: the same package, made faster.
cpack --config "$build/CPackConfig.cmake" -B "$trabalho/cpack" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null
pacote="$trabalho/cpack/quenora_${versao}_amd64.deb"
[ -f "$pacote" ] || falhar "pacote quenora_${versao}_amd64.deb não gerado: $(ls "$trabalho/cpack")"

# Dependencies found by dpkg-shlibdeps (the toolkit, OpenSSL) beside the declared run-time ones.
depende=$(dpkg-deb -f "$pacote" Depends)
for esperado in libqt6quick6 libssl3 qml6-module-qtquick-controls; do
  grep -q "$esperado" <<<"$depende" || falhar "Depends sem $esperado: $depende"
done

raiz="$trabalho/raiz"
dpkg-deb -x "$pacote" "$raiz"
cli="$raiz/usr/bin/quenora-cli"

saida=$("$cli" --version)
[ "$saida" = "quenora-cli $versao" ] || falhar "quenora-cli --version: '$saida'"

# The installed CLI reads the packaged assets (the municipalities table), not the source tree's:
# without the packaged table, registering a company fails.
export QUENORA_DOCUMENTS_DIR="$trabalho/documentos"
criar() {
  "$cli" empresa criar --cnpj "$1" --razao-social "Oficina Exemplo Ltda" --codigo-municipio-ibge 3550308 \
    --email contato@oficina.example
}
criar 11222333000181 >/dev/null || falhar "empresa criar falhou com os assets do pacote"
mv "$raiz/usr/share/quenora/assets/tabelas/municipios.json" "$trabalho/"
if criar 45997418000153 >/dev/null 2>&1; then
  falhar "o quenora-cli instalado não usa os assets do pacote"
fi
mv "$trabalho/municipios.json" "$raiz/usr/share/quenora/assets/tabelas/"

# The host through /usr/bin: its library and assets are found from its own location.
timeout 90 xvfb-run -a -s "-screen 0 1024x900x24" "$raiz/usr/bin/quenora" --self-test

desktop="$raiz/usr/share/applications/example.quenora.Quenora.desktop"
desktop-file-validate "$desktop"
grep -qx "MimeType=application/x-pkcs12;" "$desktop" || falhar "entrada sem o tipo MIME do certificado"
appstreamcli validate --no-net "$raiz/usr/share/metainfo/example.quenora.Quenora.metainfo.xml"
for tamanho in 16 24 32 48 64 128 256; do
  icone="$raiz/usr/share/icons/hicolor/${tamanho}x${tamanho}/apps/quenora.png"
  file "$icone" | grep -q "PNG image data, $tamanho x $tamanho" || falhar "ícone $tamanho: $(file "$icone")"
done

# The manual page renders and lists the subcommands; the completion offers them.
manual=$(zcat "$raiz/usr/share/man/man1/quenora-cli.1.gz" | MANWIDTH=100 man -l - 2>/dev/null)
for trecho in "quenora-cli" "empresa" "certificado" "$versao"; do
  grep -q -- "$trecho" <<<"$manual" || falhar "manual sem '$trecho'"
done
completar() {
  # shellcheck disable=SC1091
  PATH="$raiz/usr/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _quenora_cli; printf "%s\n" "${COMPREPLY[@]}"' completar \
    "$raiz/usr/share/bash-completion/completions/quenora-cli" "$@"
}
[ "$(completar quenora-cli emp)" = "empresa" ] || falhar "completar 'emp': $(completar quenora-cli emp)"
[ "$(completar quenora-cli certificado imp)" = "importar" ] || falhar "completar 'certificado imp'"
completar quenora-cli empresa criar --raz | grep -qx -- "--razao-social" || falhar "completar '--raz'"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$pacote"
fi
echo "pacote ok"
