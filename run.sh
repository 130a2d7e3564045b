#!/usr/bin/env bash
# Installs what is missing, builds and starts Quenora.
#   ./run.sh             the application window, on the user's documents folder and keyring
#   ./run.sh --sandbox   a demo anyone can try without a real certificate: sefin-sandbox (a local
#                        stand-in for the national API and the CNPJ lookup) with a test PKI, a
#                        throwaway documents folder and keyring, and a demo company that already
#                        has its test A1 certificate. Everything is removed when the window closes.
# Other arguments go to the application (e.g. --self-test, --screenshots DIR).
# The application is an optimised (Release) build in its own folder, build-run; the tests keep
# their Debug build in build/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
pasta=build-run
echo "Compilando o Quenora (otimizado) em $pasta..."
# Configured once: afterwards Ninja itself re-runs CMake when a CMakeLists.txt changes.
if [ ! -f "$pasta/build.ninja" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=Release" "$pasta/CMakeCache.txt"; then
  cmake -S . -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! saida=$(cmake --build "$pasta" --parallel "$(nproc)" --target quenora app quenora-cli sefin-sandbox 2>&1); then
  printf '%s\n' "$saida" >&2
  echo "A compilação falhou." >&2
  exit 1
fi
# The toolkit's own diagnostic lines stay out of the user's terminal.
export QT_LOGGING_RULES="*.debug=false;*.info=false;*.warning=false"

if [ "${1:-}" != "--sandbox" ]; then
  exec "./$pasta/bin/quenora" "$@"
fi
shift

raiz=$(pwd)
sandbox="$raiz/$pasta/tools/sandbox/sefin-sandbox"
cli="$raiz/$pasta/cli/quenora-cli"
if [ ! -x "$sandbox" ] || [ ! -x tools/pki/make-test-pki.sh ]; then
  echo "O modo --sandbox precisa de sefin-sandbox e de tools/pki/make-test-pki.sh." >&2
  exit 1
fi

# The demo's starting point, made once and kept with the build: the test PKI, and a documents
# folder and keyring where the demo company, its certificate, a customer and a service are
# already registered. Made again when the CLI or the PKI script changes, or after 30 days
# (the test certificates are valid for a year).
modelo="$raiz/$pasta/demonstracao"
if [ ! -f "$modelo/pronto" ] || [ "$cli" -nt "$modelo/pronto" ] || [ tools/pki/make-test-pki.sh -nt "$modelo/pronto" ] \
    || [ -n "$(find "$modelo/pronto" -mtime +30)" ]; then
  echo "Preparando a demonstração (só na primeira vez)..."
  rm -rf "$modelo"
  mkdir -p "$modelo/documentos" "$modelo/dados" "$modelo/run"
  chmod 700 "$modelo/run"
  tools/pki/make-test-pki.sh "$modelo/pki" >/dev/null
  # A throwaway keyring in a private D-Bus session: the test certificate never reaches the
  # user's own keyring.
  # shellcheck disable=SC2016
  env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL QUENORA_DOCUMENTS_DIR="$modelo/documentos" \
    XDG_DATA_HOME="$modelo/dados" XDG_RUNTIME_DIR="$modelo/run" QUENORA_CLI="$cli" QUENORA_PKI="$modelo/pki" \
    dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(printf "%s" "chaveiro-da-demonstracao" | gnome-keyring-daemon --unlock --components=secrets)"
    "$QUENORA_CLI" empresa criar --cnpj 11222333000181 --razao-social "Empresa Demonstração Ltda" \
      --codigo-municipio-ibge 3550308 --email demonstracao@example.com --inscricao-municipal 12345 \
      --opcao-simples-nacional 3 --regime-apuracao-sn 1 --im-exigida-municipio true >/dev/null
    QUENORA_CERT_SENHA="$(cat "$QUENORA_PKI/senha.txt")" \
      "$QUENORA_CLI" certificado importar --empresa 1 --arquivo "$QUENORA_PKI/a1-3des.pfx" >/dev/null
    # One customer and one catalogue service: the demo issues in a few clicks (São Paulo asks
    # for the IM in the sandbox, as the company sends it).
    "$QUENORA_CLI" tomador criar --documento 11444777000161 --nome "Comércio Exemplo Ltda" \
      --logradouro "Avenida Paulista" --numero 1000 --bairro "Bela Vista" \
      --codigo-municipio-ibge 3550308 --cep 01310100 --uf SP >/dev/null
    "$QUENORA_CLI" servico criar --descricao "Desenvolvimento de sistema sob encomenda" \
      --codigo-nbs 115021000 --codigo-tributacao-nacional-iss 010101 --valor-padrao-centavos 150000 >/dev/null
  '
  touch "$modelo/pronto"
fi

demo=$(mktemp -d)
pid_sandbox=""
encerrar() {
  if [ -n "$pid_sandbox" ]; then
    kill "$pid_sandbox" 2>/dev/null || true
    wait "$pid_sandbox" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap encerrar EXIT
cp -a "$modelo/documentos" "$modelo/dados" "$demo/"

echo "Demonstração em $demo"
"$sandbox" --pki "$modelo/pki" --banco "$demo/sandbox.sqlite" --assets "$raiz/assets" \
  --arquivo-portas "$demo/portas.json" --municipios-exigem-im 3550308 >/dev/null &
pid_sandbox=$!
for _ in $(seq 1 100); do
  [ -s "$demo/portas.json" ] && break
  kill -0 "$pid_sandbox" 2>/dev/null || { echo "sefin-sandbox não iniciou." >&2; exit 1; }
  sleep 0.1
done
[ -s "$demo/portas.json" ] || { echo "sefin-sandbox não informou as portas." >&2; exit 1; }
porta() { sed -n "s/.*\"$1\"[[:space:]]*:[[:space:]]*\([0-9]*\).*/\1/p" "$demo/portas.json"; }

export QUENORA_DOCUMENTS_DIR="$demo/documentos"
export QUENORA_SEFIN_URL_PRODUCAO="https://127.0.0.1:$(porta porta)/SefinNacional"
export QUENORA_SEFIN_URL_HOMOLOGACAO="$QUENORA_SEFIN_URL_PRODUCAO"
export QUENORA_CNPJ_WS_URL="https://127.0.0.1:$(porta portaCnpj)/cnpj"
export QUENORA_ADN_URL_PRODUCAO="https://127.0.0.1:$(porta porta)/producao/contribuintes"
export QUENORA_ADN_URL_HOMOLOGACAO="https://127.0.0.1:$(porta porta)/contribuintes"
export QUENORA_EXTRA_CA_FILE="$modelo/pki/cadeia.pem"

# The copied keyring in a private D-Bus session: the test certificate never reaches the user's
# own keyring. The window still opens on the user's display.
export XDG_DATA_HOME="$demo/dados" XDG_RUNTIME_DIR="$demo/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
export QUENORA_APP="$raiz/$pasta/bin/quenora"
# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "%s" "chaveiro-da-demonstracao" | gnome-keyring-daemon --unlock --components=secrets)"
  "$QUENORA_APP" "$@"
' demo "$@"
