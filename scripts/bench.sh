#!/usr/bin/env bash
# Builds Release in its own folder, runs every program in bench/ and prints one table:
# operation, goal, measured (median of the repetitions), met or not.
#   scripts/bench.sh                 every program
#   scripts/bench.sh bench_danfse    only the programs named
# BENCH_REPETICOES (default 5) sets the repetitions; the raw JSON stays in build-bench/resultados/.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

./scripts/install-deps.sh >/dev/null
if ! command -v python3 >/dev/null; then
  [ "$(id -u)" -ne 0 ] && SUDO="sudo" || SUDO=""
  $SUDO apt-get install -y -qq --no-install-recommends python3 >/dev/null
fi

pasta="$raiz/build-bench"
# BUILD_UI set explicitly: a folder configured once without the UI would keep it off.
cmake -S . -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_UI=ON >/dev/null
cmake --build "$pasta" --parallel "$(nproc)" >/dev/null

resultados="$pasta/resultados"
rm -rf "$resultados"
mkdir -p "$resultados"
repeticoes="${BENCH_REPETICOES:-5}"

programas=("$@")
if [ ${#programas[@]} -eq 0 ]; then
  for fonte in bench/*.cpp; do programas+=("$(basename "$fonte" .cpp)"); done
fi

export QUENORA_SOURCE_DIR="$raiz" QUENORA_SANDBOX_PATH="$pasta/tools/sandbox/sefin-sandbox"
# The start-up benchmark opens the real window: without a display, everything runs under Xvfb.
if [ -z "${DISPLAY:-}" ] && [ -z "${BENCH_SOB_XVFB:-}" ]; then
  BENCH_SOB_XVFB=1 exec xvfb-run -a "$0" "$@"
fi
# A desktop session always has a session bus; without one, every start of the application would
# launch a bus of its own for the desktop theme, which no user pays.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${BENCH_COM_BARRAMENTO:-}" ]; then
  BENCH_COM_BARRAMENTO=1 exec dbus-run-session -- "$0" "$@"
fi
for programa in "${programas[@]}"; do
  executavel="$pasta/bench/$programa"
  if [ ! -x "$executavel" ]; then
    echo "$programa: não encontrado em $pasta/bench" >&2
    continue
  fi
  echo "executando $programa..." >&2
  # Run from the build folder: some programs find their fixtures relative to it.
  if ! (cd "$pasta" && "$executavel" --benchmark_repetitions="$repeticoes" --benchmark_report_aggregates_only=true \
      --benchmark_out="$resultados/$programa.json" --benchmark_out_format=json >/dev/null 2>"$resultados/$programa.err"); then
    echo "$programa falhou (veja $resultados/$programa.err)" >&2
  fi
done

python3 - "$raiz/bench/metas.tsv" "$resultados" <<'PY'
import json, os, sys

metas_arquivo, pasta = sys.argv[1], sys.argv[2]
metas = {}
for linha in open(metas_arquivo, encoding="utf-8"):
    if not linha.strip() or linha.startswith("#"):
        continue
    programa, nome, medida, meta, unidade, operacao = linha.rstrip("\n").split("\t")
    metas[(programa, nome)] = (medida, float(meta), unidade, operacao)

FATOR = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def valor(execucao, medida, unidade):
    if medida.startswith("counter:"):
        return execucao.get(medida.split(":", 1)[1])
    bruto = execucao.get(medida)
    if bruto is None:
        return None
    return bruto * FATOR[execucao.get("time_unit", "ns")] / FATOR[unidade]

def numero(v):
    return f"{v:.0f}" if abs(v) >= 100 else f"{v:.1f}" if abs(v) >= 10 else f"{v:.3g}"

linhas = []
vistos = set()
for arquivo in sorted(os.listdir(pasta)):
    if not arquivo.endswith(".json"):
        continue
    programa = arquivo[:-5]
    try:
        with open(os.path.join(pasta, arquivo), encoding="utf-8") as f:
            dados = json.load(f)
    except ValueError:
        linhas.append((programa, "—", "falhou (veja " + programa + ".err)", "", "não"))
        continue
    for execucao in dados.get("benchmarks", []):
        if execucao.get("aggregate_name", "median") != "median":
            continue
        nome = execucao.get("run_name", execucao["name"])
        if (programa, nome) in vistos:
            continue
        vistos.add((programa, nome))
        if execucao.get("error_occurred"):
            linhas.append((f"{programa} {nome}", "—", "erro: " + execucao.get("error_message", ""), "", "não"))
            continue
        if (programa, nome) in metas:
            medida, meta, unidade, operacao = metas[(programa, nome)]
            medido = valor(execucao, medida, unidade)
            if medido is None:
                linhas.append((operacao, f"≤ {meta:g} {unidade}", f"sem a medida {medida}", "", "não"))
                continue
            razao = f"{medido / meta:.2f}"
            linhas.append((operacao, f"≤ {meta:g} {unidade}", f"{numero(medido)} {unidade}", razao,
                           "sim" if medido <= meta else "não"))
        else:
            unidade = execucao.get("time_unit", "ns")
            linhas.append((f"{programa} {nome}", "—", f"{numero(execucao['real_time'])} {unidade}", "", ""))
for (programa, nome), (_, meta, unidade, operacao) in metas.items():
    if (programa, nome) not in vistos and os.path.exists(os.path.join(pasta, programa + ".json")):
        linhas.append((operacao, f"≤ {meta:g} {unidade}", "não executado", "", "não"))

cabecalho = ("operation", "goal", "measured (median)", "of goal", "met")
larguras = [max(len(str(l[i])) for l in [cabecalho] + linhas) for i in range(5)]
def imprimir(l):
    print("  ".join(str(c).ljust(larguras[i]) for i, c in enumerate(l)).rstrip())
imprimir(cabecalho)
imprimir(tuple("-" * n for n in larguras))
for l in linhas:
    imprimir(l)
PY
