#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for the given seconds (default 600), one after the other.
#   scripts/fuzz.sh [segundos] [alvo ...]     alvos: nfse_xml pkcs12 resposta_sefin resposta_cnpj moeda_aliquota
#                                             entrada_json danfse_valores
# The committed seeds (fuzz/corpus/<alvo>) are copied to build-fuzz/corpus/<alvo>, where new inputs
# accumulate; a crash is written to build-fuzz/crashes/<alvo>/ and the script exits non-zero.
# Interesting new inputs may be minimised (-merge=1) and committed to fuzz/corpus by hand.
# clang is not needed by the ordinary build: when missing it is installed here with apt-get.
# Environment: FUZZ_JOBS (build jobs, default 3).
set -euo pipefail

raiz="$(cd "$(dirname "$0")/.." && pwd)"
segundos="${1:-600}"
shift || true
alvos=("$@")
if [ ${#alvos[@]} -eq 0 ]; then
    alvos=(nfse_xml pkcs12 resposta_sefin resposta_cnpj moeda_aliquota entrada_json danfse_valores)
fi

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ não encontrado; instalando o pacote clang com apt-get" >&2
    sudo_cmd=""
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
    $sudo_cmd apt-get update
    $sudo_cmd apt-get install -y --no-install-recommends clang
fi

build="$raiz/build-fuzz"
cmake -S "$raiz" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DBUILD_UI=OFF -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DQUENORA_FUZZ=ON >/dev/null
programas=()
for alvo in "${alvos[@]}"; do programas+=("fuzz_$alvo"); done
cmake --build "$build" --parallel "${FUZZ_JOBS:-3}" --target "${programas[@]}"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"
falhou=0
for alvo in "${alvos[@]}"; do
    corpus="$build/corpus/$alvo"
    crashes="$build/crashes/$alvo"
    mkdir -p "$corpus" "$crashes"
    cp -n "$raiz/fuzz/corpus/$alvo/"* "$corpus/" 2>/dev/null || true
    echo "== $alvo: $segundos s"
    # rss_limit: 2 GB; an input may take at most 10 s; inputs up to 1 MB (the PKCS#12 limit).
    if ! "$build/fuzz/fuzz_$alvo" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
        -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" 2>"$build/$alvo.log"; then
        echo "   FALHA: veja $build/$alvo.log e $crashes/" >&2
        falhou=1
    fi
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$build/$alvo.log" || true
done
exit $falhou
