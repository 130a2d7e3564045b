#!/usr/bin/env bash
# Interrupts issuing, cancelling and sync with kill -9 at random moments against sefin-sandbox,
# sometimes two processes at once and sometimes with the answer delayed or lost, then settles
# once (sync, then resend every draft left) and checks that every note agrees with the sandbox:
# one local note per NFS-e, the same key and status, the three files on disk (the DANFSe once
# asked for: the sync renders it on first request), nothing left
# unconfirmed.
#
# Usage: scripts/kill-loop.sh [rounds] [build-dir] [seed]     (defaults: 30, ./build, random)
# Runs inside a throwaway keyring session; leaves nothing behind unless it fails (or
# QUENORA_KILL_LOOP_MANTER is set), when it keeps the work folder and prints its path.
set -euo pipefail

rodadas=${1:-30}
build=$(realpath "${2:-build}")
semente=${3:-$RANDOM}
raiz=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${QUENORA_KILL_LOOP_CHAVEIRO:-}" ]; then
  export QUENORA_KILL_LOOP_CHAVEIRO=1
  exec "$raiz/tests/integration/keyring/com-keyring.sh" "$raiz/scripts/kill-loop.sh" "$rodadas" "$build" "$semente"
fi

RANDOM=$semente
cli="$build/cli/quenora-cli"
sandbox="$build/tools/sandbox/sefin-sandbox"
pki=$("$build/tests/preparar_pki_teste")
trabalho=$(mktemp -d)
pid_sandbox=""
falhou=1

encerrar() {
  [ -n "$pid_sandbox" ] && kill "$pid_sandbox" 2>/dev/null && wait "$pid_sandbox" 2>/dev/null
  if [ "$falhou" -eq 0 ] && [ -z "${QUENORA_KILL_LOOP_MANTER:-}" ]; then
    rm -rf "$trabalho"
  else
    echo "pasta de trabalho mantida: $trabalho (semente $semente)" >&2
  fi
}
trap encerrar EXIT

"$sandbox" --banco "$trabalho/sandbox.sqlite" --certificado "$pki/servidor.pem" --chave "$pki/servidor.key" \
  --ca-clientes "$pki/cadeia.pem" --arquivo-portas "$trabalho/portas.json" --assets "$raiz/assets" \
  >"$trabalho/sandbox.out" 2>"$trabalho/sandbox.err" &
pid_sandbox=$!
for _ in $(seq 150); do
  [ -s "$trabalho/portas.json" ] && break
  sleep 0.1
done
porta=$(jq -r .porta "$trabalho/portas.json")
controle="http://127.0.0.1:$(jq -r .portaControle "$trabalho/portas.json")"

export QUENORA_DOCUMENTS_DIR="$trabalho/documentos"
export QUENORA_SEFIN_URL_HOMOLOGACAO="https://127.0.0.1:$porta/SefinNacional"
export QUENORA_SEFIN_URL_PRODUCAO="https://localhost:$porta/SefinNacional"
export QUENORA_CNPJ_WS_URL="https://127.0.0.1:$(jq -r .portaCnpj "$trabalho/portas.json")/cnpj"
# The root and the intermediate, as the demo mode trusts the sandbox: its signatures carry only
# their own certificate.
export QUENORA_EXTRA_CA_FILE="$pki/cadeia.pem"
export QUENORA_ADN_URL_HOMOLOGACAO="https://127.0.0.1:$porta/contribuintes"
export QUENORA_ADN_URL_PRODUCAO="https://localhost:$porta/producao/contribuintes"

registro="$trabalho/comandos.log"
q() { "$cli" "$@" 2>>"$registro"; }

q empresa criar --cnpj 11222333000181 --razao-social "EMPRESA TESTE LTDA" --codigo-municipio-ibge 4205407 \
  --email contato@empresateste.com.br --opcao-simples-nacional 3 --regime-apuracao-sn 1 >/dev/null
QUENORA_CERT_SENHA=$(cat "$pki/senha.txt") q certificado importar --empresa 1 --arquivo "$pki/a1-rc2.pfx" >/dev/null
q tomador criar --documento 11444777000161 --nome "COMERCIO EXEMPLO LTDA" --logradouro "AVENIDA PAULISTA" \
  --numero 1000 --bairro "BELA VISTA" --codigo-municipio-ibge 3550308 --cep 01310100 --uf SP >/dev/null
q servico criar --descricao "Desenvolvimento de sistema sob encomenda" --codigo-nbs 115021000 \
  --codigo-tributacao-nacional-iss 010101 --valor-padrao-centavos 150000 >/dev/null

# A fault for the next request of a route, so that some kills land while the answer is awaited.
falha() { curl -fsS -X POST "$controle/falhas" -d "$1" >/dev/null; }

notas() { q notas listar; }
autorizada_qualquer() {
  notas | jq -r '[.[] | select(.statusRotulo == "Autorizada") | .id] | if length > 0 then .[0] else empty end'
}

comando_aleatorio() {
  case $((RANDOM % 10)) in
    0 | 1 | 2 | 3 | 4 | 5) echo "emitir --tomador 1 --servico 1" ;;
    6 | 7)
      local id
      id=$(autorizada_qualquer)
      if [ -n "$id" ]; then
        echo "cancelar --nota $id --motivo Serviço_não_prestado_por_desistência --motivo-codigo 2"
      else
        echo "emitir --tomador 1 --servico 1"
      fi
      ;;
    *) echo "sincronizar" ;;
  esac
}

# One command, killed after a random moment (or left to finish).
interromper() {
  # shellcheck disable=SC2206
  local argumentos=($1)
  argumentos=("${argumentos[@]//_/ }")
  "$cli" "${argumentos[@]}" >>"$registro" 2>&1 &
  local pid=$!
  local espera=$((RANDOM % 700))
  sleep "0.$(printf '%03d' "$espera")"
  if kill -9 "$pid" 2>/dev/null; then
    echo "morto após ${espera} ms: $1" >>"$registro"
  fi
  wait "$pid" 2>/dev/null || true
}

mortes=0
for rodada in $(seq "$rodadas"); do
  case $((RANDOM % 6)) in
    0) falha '{"rota":"emitir","tipo":"atraso","atrasoMs":400}' ;;
    1) falha '{"rota":"emitir","tipo":"aceitarESoltar"}' ;;
    2) falha '{"rota":"eventos","tipo":"atraso","atrasoMs":400}' ;;
    *) ;;
  esac
  if [ $((RANDOM % 4)) -eq 0 ]; then
    # Two processes at once on the same company.
    interromper "$(comando_aleatorio)" &
    local_a=$!
    interromper "$(comando_aleatorio)" &
    wait "$local_a" $!
  else
    interromper "$(comando_aleatorio)"
  fi
  curl -fsS -X DELETE "$controle/falhas" >/dev/null
  mortes=$((mortes + 1))
  echo "rodada $rodada" >>"$registro"
done

# Settling, once: the sync brings what the API holds; every draft left is sent again.
q sincronizar >/dev/null || true
for id in $(notas | jq -r '.[] | select(.statusRotulo == "Rascunho") | .id'); do
  q emitir --nota "$id" --tomador 1 --servico 1 >/dev/null || true
done
q sincronizar >/dev/null || true

# Every NFS-e of the sandbox is one local note with its key, status and files.
curl -fsS "$controle/documentos" >"$trabalho/sandbox.json"
notas >"$trabalho/notas.json"
problemas=0
problema() {
  echo "kill-loop: $*" >&2
  problemas=$((problemas + 1))
}
for chave in $(jq -r '.[].chaveAcesso' "$trabalho/sandbox.json"); do
  quantas=$(jq --arg c "$chave" '[.[] | select(.chaveAcesso == $c)] | length' "$trabalho/notas.json")
  [ "$quantas" -eq 1 ] || problema "a NFS-e $chave aparece em $quantas notas locais"
  cancelada=$(jq -r --arg c "$chave" '.[] | select(.chaveAcesso == $c) | .cancelada' "$trabalho/sandbox.json")
  esperado=$([ "$cancelada" = "true" ] && echo Cancelada || echo Autorizada)
  for id in $(jq -r --arg c "$chave" '.[] | select(.chaveAcesso == $c) | .id' "$trabalho/notas.json"); do
    nota=$(q nota mostrar "$id")
    status=$(jq -r .statusRotulo <<<"$nota")
    [ "$status" = "$esperado" ] || problema "nota $id ($chave): $status, o sandbox diz $esperado"
    # A note the sync settled has its DANFSe rendered on first request: asking for it records it.
    if [ -z "$(jq -r '.danfsePdfPath // empty' <<<"$nota")" ]; then
      if ! q nota danfse "$id" --saida "$trabalho/danfse_$id.pdf" >/dev/null || [ ! -s "$trabalho/danfse_$id.pdf" ]; then
        problema "nota $id ($chave): DANFSe não gerado quando pedido"
      fi
      nota=$(q nota mostrar "$id")
    fi
    for campo in xmlDpsPath xmlNfsePath danfsePdfPath; do
      caminho=$(jq -r ".$campo // empty" <<<"$nota")
      if [ -z "$caminho" ]; then
        problema "nota $id ($chave): sem $campo"
      elif [ ! -s "$caminho" ] && [ ! -s "$QUENORA_DOCUMENTS_DIR/$caminho" ]; then
        problema "nota $id ($chave): $campo ausente ($caminho)"
      fi
    done
  done
done
# Nothing authorised locally that the API does not hold, and no draft left.
for chave in $(jq -r '.[] | select(.chaveAcesso != null) | .chaveAcesso' "$trabalho/notas.json"); do
  jq -e --arg c "$chave" 'any(.[]; .chaveAcesso == $c)' "$trabalho/sandbox.json" >/dev/null ||
    problema "a nota local com a chave $chave não existe no sandbox"
done
restantes=$(jq '[.[] | select(.statusRotulo == "Rascunho")] | length' "$trabalho/notas.json")
[ "$restantes" -eq 0 ] || problema "$restantes rascunho(s) não resolvido(s) depois da segunda passada"

total=$(jq length "$trabalho/sandbox.json")
if [ "$problemas" -ne 0 ]; then
  echo "kill-loop: $problemas problema(s) em $rodadas rodadas ($total NFS-e no sandbox); registro em $registro" >&2
  exit 1
fi
falhou=0
echo "kill-loop: $rodadas rodadas, $total NFS-e no sandbox, todas conferem (semente $semente)"
