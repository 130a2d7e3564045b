#!/usr/bin/env bash
# quenora --self-test under Xvfb, first on a fresh documents folder, then with two companies.
set -euo pipefail
quenora="$1"
cli="$2"
docs=$(mktemp -d)
trap 'rm -rf "$docs"' EXIT
export QUENORA_DOCUMENTS_DIR="$docs"
xvfb_run() { timeout 90 xvfb-run -a -s "-screen 0 1024x900x24" "$@"; }

xvfb_run "$quenora" --self-test
"$cli" empresa criar --cnpj 11222333000181 --razao-social "Oficina Exemplo Ltda" \
  --codigo-municipio-ibge 3550308 --email contato@oficina.example >/dev/null
"$cli" empresa criar --cnpj 45997418000153 --razao-social "Alfa Consultoria ME" \
  --codigo-municipio-ibge 3304557 --email alfa@consultoria.example --ambiente 1 >/dev/null
xvfb_run "$quenora" --self-test
