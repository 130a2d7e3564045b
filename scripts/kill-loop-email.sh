#!/usr/bin/env bash
# Interrupts sending notes by e-mail with kill -9 at random moments, against sefin-sandbox and
# the test SMTP server, sometimes two processes at once and sometimes with the server dropping
# the connection mid-message, after keeping it, or answering slowly. Then settles (retries every
# pending send) and checks the outbox against the mailbox: every recorded send is marked sent,
# its Message-ID reached the mailbox, and no message arrived that no send asked for.
#
# Usage: scripts/kill-loop-email.sh [rounds] [build-dir] [seed]     (defaults: 20, ./build, random)
# Runs inside a throwaway keyring session; keeps the work folder only when it fails (or
# QUENORA_KILL_LOOP_MANTER is set).
set -euo pipefail

rodadas=${1:-20}
build=$(realpath "${2:-build}")
semente=${3:-$RANDOM}
raiz=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${QUENORA_KILL_LOOP_CHAVEIRO:-}" ]; then
  export QUENORA_KILL_LOOP_CHAVEIRO=1
  exec "$raiz/tests/integration/keyring/com-keyring.sh" "$raiz/scripts/kill-loop-email.sh" "$rodadas" "$build" "$semente"
fi

RANDOM=$semente
cli="$build/cli/quenora-cli"
sandbox="$build/tools/sandbox/sefin-sandbox"
pki=$("$build/tests/preparar_pki_teste")
trabalho=$(mktemp -d)
pid_sandbox=""
pid_smtp=""
falhou=1

encerrar() {
  [ -n "$pid_sandbox" ] && kill "$pid_sandbox" 2>/dev/null && wait "$pid_sandbox" 2>/dev/null
  # Killed by the signal, the server's status is not a result.
  [ -n "$pid_smtp" ] && kill "$pid_smtp" 2>/dev/null && { wait "$pid_smtp" 2>/dev/null || true; }
  if [ "$falhou" -eq 0 ] && [ -z "${QUENORA_KILL_LOOP_MANTER:-}" ]; then
    rm -rf "$trabalho"
  else
    echo "pasta de trabalho mantida: $trabalho (semente $semente)" >&2
  fi
}
trap encerrar EXIT

esperar_arquivo() {
  for _ in $(seq 150); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "kill-loop-email: $1 não apareceu" >&2
  return 1
}

"$sandbox" --banco "$trabalho/sandbox.sqlite" --certificado "$pki/servidor.pem" --chave "$pki/servidor.key" \
  --ca-clientes "$pki/cadeia.pem" --arquivo-portas "$trabalho/portas.json" --assets "$raiz/assets" \
  >"$trabalho/sandbox.out" 2>"$trabalho/sandbox.err" &
pid_sandbox=$!
caixa="$trabalho/caixa"
/usr/bin/python3 "$raiz/tests/support/smtp/servidor_smtp_teste.py" --pasta "$caixa" \
  --arquivo-porta "$trabalho/smtp.json" --certificado "$pki/servidor.pem" --chave "$pki/servidor.key" \
  --usuario quenora --senha senha-smtp-teste 2>"$trabalho/smtp.err" &
pid_smtp=$!
esperar_arquivo "$trabalho/portas.json"
esperar_arquivo "$trabalho/smtp.json"
porta=$(jq -r .porta "$trabalho/portas.json")

export QUENORA_DOCUMENTS_DIR="$trabalho/documentos"
export QUENORA_SEFIN_URL_HOMOLOGACAO="https://127.0.0.1:$porta/SefinNacional"
export QUENORA_SEFIN_URL_PRODUCAO="https://localhost:$porta/SefinNacional"
export QUENORA_EXTRA_CA_FILE="$pki/cadeia.pem"
# Short time-outs, so a slow server and a row held by a killed process clear within seconds.
export QUENORA_SMTP_TEMPO_LIMITE=1

registro="$trabalho/comandos.log"
q() { "$cli" "$@" 2>>"$registro"; }

q empresa criar --cnpj 11222333000181 --razao-social "EMPRESA TESTE LTDA" --codigo-municipio-ibge 4205407 \
  --email contato@empresateste.com.br --opcao-simples-nacional 3 --regime-apuracao-sn 1 >/dev/null
QUENORA_CERT_SENHA=$(cat "$pki/senha.txt") q certificado importar --empresa 1 --arquivo "$pki/a1-rc2.pfx" >/dev/null
q tomador criar --documento 11444777000161 --nome "COMERCIO EXEMPLO LTDA" --logradouro "AVENIDA PAULISTA" \
  --numero 1000 --bairro "BELA VISTA" --codigo-municipio-ibge 3550308 --cep 01310100 --uf SP \
  --email financeiro@comercio.com.br >/dev/null
q servico criar --descricao "Desenvolvimento de sistema sob encomenda" --codigo-nbs 115021000 \
  --codigo-tributacao-nacional-iss 010101 --valor-padrao-centavos 150000 >/dev/null
QUENORA_SMTP_SENHA=senha-smtp-teste q email configurar --servidor 127.0.0.1 \
  --porta "$(jq -r .porta "$trabalho/smtp.json")" --usuario quenora --remetente-email notas@empresateste.com.br \
  >/dev/null
q emitir --tomador 1 --servico 1 >/dev/null

# One command, killed after a random moment (or left to finish).
interromper() {
  "$cli" "$@" >>"$registro" 2>&1 &
  local pid=$!
  local espera=$((RANDOM % 600))
  sleep "0.$(printf '%03d' "$espera")"
  if kill -9 "$pid" 2>/dev/null; then
    echo "morto após ${espera} ms: $*" >>"$registro"
  fi
  wait "$pid" 2>/dev/null || true
}

for rodada in $(seq "$rodadas"); do
  case $((RANDOM % 5)) in
    0) echo '["aceitarESoltar"]' >"$caixa/falhas.json" ;;
    1) echo '["soltarNoData"]' >"$caixa/falhas.json" ;;
    2) echo '[{"lento": 2}]' >"$caixa/falhas.json" ;;
    *) echo '[]' >"$caixa/falhas.json" ;;
  esac
  if [ $((RANDOM % 3)) -eq 0 ]; then
    # A retry pass at the same time as a new send.
    interromper nota enviar --nota 1 --para "r$rodada@teste.com.br" &
    local_a=$!
    interromper email processar --agora &
    wait "$local_a" $!
  else
    interromper nota enviar --nota 1 --para "r$rodada@teste.com.br"
  fi
  echo "rodada $rodada" >>"$registro"
done

# Settling: retry until nothing is pending (a row a killed process held is free again after
# its hold, a few seconds).
echo '[]' >"$caixa/falhas.json"
banco="$QUENORA_DOCUMENTS_DIR/quenora.sqlite"
for _ in $(seq 60); do
  q email processar --agora >/dev/null || true
  [ "$(sqlite3 "$banco" "SELECT COUNT(*) FROM email_envios WHERE status = 0")" -eq 0 ] && break
  sleep 1
done

problemas=0
problema() {
  echo "kill-loop-email: $*" >&2
  problemas=$((problemas + 1))
}
recebidos="$trabalho/recebidos.txt"
: >"$recebidos"
for eml in "$caixa"/*.eml; do
  [ -e "$eml" ] || continue
  grep -i -m1 '^Message-ID:' "$eml" | tr -d '\r' | sed 's/^[^:]*: *//' >>"$recebidos"
done
pedidos=$(sqlite3 "$banco" "SELECT COUNT(*) FROM email_envios")
while IFS='|' read -r id status destinatarios messageid; do
  [ "$status" -eq 1 ] || problema "envio $id ($destinatarios) ficou com status $status"
  grep -qxF "$messageid" "$recebidos" || problema "envio $id ($destinatarios): nenhuma mensagem recebida"
done < <(sqlite3 "$banco" "SELECT id, status, destinatarios, message_id FROM email_envios")
while read -r messageid; do
  [ "$(sqlite3 "$banco" "SELECT COUNT(*) FROM email_envios WHERE message_id = '$messageid'")" -eq 1 ] ||
    problema "mensagem $messageid recebida sem envio registrado"
done < <(sort -u "$recebidos")
distintas=$(sort -u "$recebidos" | wc -l)
[ "$distintas" -eq "$pedidos" ] || problema "$pedidos envios registrados, $distintas mensagens distintas recebidas"

if [ "$problemas" -ne 0 ]; then
  echo "kill-loop-email: $problemas problema(s) em $rodadas rodadas; registro em $registro" >&2
  exit 1
fi
falhou=0
echo "kill-loop-email: $rodadas rodadas, $pedidos envios registrados, $distintas mensagens distintas ($(wc -l <"$recebidos") cópias recebidas) (semente $semente)"
