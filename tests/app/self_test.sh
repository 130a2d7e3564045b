#!/usr/bin/env bash
# The host without its library fails with 1; quenora --self-test under Xvfb passes, first on a
# fresh documents folder, then with two companies.
set -euo pipefail
quenora="$1"
cli="$2"
docs=$(mktemp -d)
trap 'rm -rf "$docs"' EXIT
export QUENORA_DOCUMENTS_DIR="$docs"
xvfb_run() { timeout 90 xvfb-run -a -s "-screen 0 1024x900x24" "$@"; }

# Without its library beside it the host ends with 1 and says why.
sozinho="$docs/sozinho"
mkdir -p "$sozinho"
cp "$quenora" "$sozinho/quenora"
set +e
erro=$(xvfb_run "$sozinho/quenora" 2>&1 >/dev/null)
codigo=$?
set -e
if [ "$codigo" -ne 1 ] || ! grep -q "Failed to load the application library" <<<"$erro"; then
  echo "sem a biblioteca: código $codigo, saída: $erro" >&2
  exit 1
fi

xvfb_run "$quenora" --self-test
"$cli" empresa criar --cnpj 11222333000181 --razao-social "Oficina Exemplo Ltda" \
  --codigo-municipio-ibge 3550308 --email contato@oficina.example >/dev/null
"$cli" empresa criar --cnpj 45997418000153 --razao-social "Alfa Consultoria ME" \
  --codigo-municipio-ibge 3304557 --email alfa@consultoria.example --ambiente 1 >/dev/null
xvfb_run "$quenora" --self-test
