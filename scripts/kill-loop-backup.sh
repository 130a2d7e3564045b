#!/usr/bin/env bash
# Interrupts backups with kill -9 at random moments, while new note files keep arriving, then
# checks the backup folder: every file under a backup's name is complete and passes
# `backup verificar` and `unzip -t`, no backup seen complete was changed afterwards, and
# anything else left there is a hidden temporary file.
#
# Usage: scripts/kill-loop-backup.sh [rounds] [build-dir] [seed]     (defaults: 30, ./build, random)
# Leaves nothing behind unless it fails (or QUENORA_KILL_LOOP_MANTER is set), when it keeps the
# work folder and prints its path.
set -euo pipefail

rodadas=${1:-30}
build=$(realpath "${2:-build}")
semente=${3:-$RANDOM}
RANDOM=$semente
cli="$build/cli/quenora-cli"
trabalho=$(mktemp -d)
falhou=1

encerrar() {
  if [ "$falhou" -eq 0 ] && [ -z "${QUENORA_KILL_LOOP_MANTER:-}" ]; then
    rm -rf "$trabalho"
  else
    echo "pasta de trabalho mantida: $trabalho (semente $semente)" >&2
  fi
}
trap encerrar EXIT

export QUENORA_DOCUMENTS_DIR="$trabalho/documentos"
backups="$trabalho/backups"
registro="$trabalho/comandos.log"
"$cli" empresa criar --cnpj 11222333000181 --razao-social "EMPRESA TESTE LTDA" --codigo-municipio-ibge 4205407 \
  --email contato@empresateste.com.br --opcao-simples-nacional 3 --regime-apuracao-sn 1 >/dev/null 2>>"$registro"

# Note files enough that a backup takes a moment (incompressible, as PDFs are).
nota=0
novas_notas() {
  for _ in $(seq "$1"); do
    nota=$((nota + 1))
    mkdir -p "$QUENORA_DOCUMENTS_DIR/notas/$nota"
    head -c 20000 /dev/urandom >"$QUENORA_DOCUMENTS_DIR/notas/$nota/danfse.pdf"
    printf '<NFSe><n>%d</n></NFSe>' "$nota" >"$QUENORA_DOCUMENTS_DIR/notas/$nota/nfse.xml"
  done
}
novas_notas 200

declare -A vistos=()
# Records the hash of each complete backup the first time it is seen.
anotar_completos() {
  for arquivo in "$backups"/quenora-backup-*.zip; do
    [ -e "$arquivo" ] || continue
    [ -n "${vistos[$arquivo]:-}" ] || vistos[$arquivo]=$(sha256sum "$arquivo" | cut -c1-64)
  done
}

mortes=0
for rodada in $(seq "$rodadas"); do
  novas_notas $((RANDOM % 20))
  # Names carry the second: a new second for every round.
  sleep 1
  "$cli" backup criar --pasta "$backups" --manter 1000 >>"$registro" 2>&1 &
  pid=$!
  espera=$((RANDOM % 500))
  sleep "$((espera / 1000)).$(printf '%03d' $((espera % 1000)))"
  if kill -9 "$pid" 2>/dev/null; then
    mortes=$((mortes + 1))
    echo "rodada $rodada: morto após ${espera} ms" >>"$registro"
  fi
  wait "$pid" 2>/dev/null || true
  anotar_completos
done
sleep 1
"$cli" backup criar --pasta "$backups" --manter 1000 >>"$registro" 2>&1
anotar_completos

problemas=0
problema() {
  echo "kill-loop-backup: $*" >&2
  problemas=$((problemas + 1))
}
completos=0
for arquivo in "$backups"/* "$backups"/.[!.]*; do
  [ -e "$arquivo" ] || continue
  nome=$(basename "$arquivo")
  if [[ "$nome" =~ ^quenora-backup-[0-9]{8}-[0-9]{6}\.zip$ ]]; then
    completos=$((completos + 1))
    "$cli" backup verificar "$arquivo" >/dev/null 2>>"$registro" || problema "$nome não passa em backup verificar"
    unzip -tq "$arquivo" >/dev/null 2>&1 || problema "$nome não passa em unzip -t"
    [ "$(sha256sum "$arquivo" | cut -c1-64)" = "${vistos[$arquivo]}" ] || problema "$nome mudou depois de completo"
  elif [[ "$nome" != .* ]]; then
    problema "arquivo inesperado na pasta de backups: $nome"
  fi
done
for arquivo in "${!vistos[@]}"; do
  [ -e "$arquivo" ] || problema "o backup completo $(basename "$arquivo") sumiu"
done
[ "$completos" -ge 1 ] || problema "nenhum backup completo"

if [ "$problemas" -ne 0 ]; then
  echo "kill-loop-backup: $problemas problema(s) em $rodadas rodadas ($mortes interrompidas); registro em $registro" >&2
  exit 1
fi
falhou=0
echo "kill-loop-backup: $rodadas rodadas, $mortes interrompidas, $completos backups completos e verificados (semente $semente)"
