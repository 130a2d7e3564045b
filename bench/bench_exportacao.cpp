// Exporting 10,000 notes to a zip (target: at most 0.5 x the zip tool on the same files, at
// the same Deflate level, with memory that does not grow with the zip: the entries are deflated
// on worker threads a bounded window ahead of the writer). Each note has an
// NFS-e XML of about 3.5 kB in its folder, as the issuing pipeline leaves them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/exportacao_repo.h"
#include "data/repositories/nota_repo.h"
#include "services/arquivos/exportacao_service.h"
#include "services/arquivos/nota_arquivo_service.h"

namespace {

namespace fs = std::filesystem;
using namespace quenora;

// Shared by the seeding loop and the observer's final check, so changing it keeps the two in step.
constexpr int kNotas = 10000;

// The path comes from __FILE__, so the source tree must still be where it was at compile time.
std::string lerFixture() {
    const auto arquivo =
        fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/nfse/nfse_homologacao.xml";
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    // A file that did not open puts nothing in the stream, so a missing fixture and an empty one
    // both end here.
    if (conteudo.str().empty()) {
        throw std::runtime_error("fixture ausente: " + arquivo.string());
    }
    return conteudo.str();
}

// Replaces each occurrence from left to right. The search resumes after the inserted text, so a
// replacement that contains the searched text is not matched again: "a" to "aa" in "ba" gives
// "baa" and stops. The searched text must not be empty, since an empty string matches at each
// position and the loop would not end.
std::string substituir(std::string texto, const std::string& de, const std::string& para) {
    for (auto pos = texto.find(de); pos != std::string::npos; pos = texto.find(de, pos + para.size())) {
        texto.replace(pos, de.size(), para);
    }
    return texto;
}

// Peak resident memory since the last reset, in kB (Linux /proc).
long picoDeMemoriaKb() {
    std::ifstream status("/proc/self/status");
    for (std::string linha; std::getline(status, linha);) {
        // rfind from position 0 is a prefix test. The label has 6 characters; stol then skips the
        // blanks and stops at the unit, so "VmHWM:   20480 kB" gives 20480.
        if (linha.rfind("VmHWM:", 0) == 0) {
            return std::stol(linha.substr(6));
        }
    }
    return -1;
}
// Resident memory at this moment, in kB, read the same way as the peak; -1 when the line is not
// there.
long memoriaAtualKb() {
    std::ifstream status("/proc/self/status");
    for (std::string linha; std::getline(status, linha);) {
        if (linha.rfind("VmRSS:", 0) == 0) {
            return std::stol(linha.substr(6));
        }
    }
    return -1;
}
void zerarPicoDeMemoria() {
    // Writing 5 resets the kernel's peak to the current resident size. Without it the peak would
    // still include the seeding and earlier iterations. The temporary stream closes at the end of
    // the statement, so the reset is done before the export starts.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A documents folder with a database of 10,000 notes and their files; removed at exit.
struct Cenario {
    fs::path pasta;
    std::shared_ptr<AppDatabase> db;
    std::int64_t empresa = 0;
    std::vector<std::string> arquivos;  // relative to the documents folder

    Cenario() {
        // mkdtemp writes the chosen name over the six X's in place, so this must be a writable
        // string, and it holds the real path afterwards.
        std::string modelo = (fs::temp_directory_path() / "quenora-bench-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        pasta = modelo;
        ::setenv("QUENORA_DOCUMENTS_DIR", pasta.c_str(), 1);
        db = std::make_shared<AppDatabase>(pasta / "quenora.sqlite");
        auto dadosEmpresa = EmpresasCompanion::insert("12345678000195", "ACME", "4205407", "a@b.com");
        dadosEmpresa.ativa = true;
        empresa = db->insert(db->empresas(), dadosEmpresa.valores());
        const auto tomador = db->insert(
            db->tomadores(), TomadoresCompanion::insert(empresa, "98765432000110", 2, "CLIENTE, S.A.", "Rua",
                                                        "1", "Centro", "3550308", "01001000", "SP")
                                 .valores());
        const std::string modeloXml = lerFixture();
        const NotaArquivoService arquivosDasNotas(nullptr);
        // One transaction for all the rows: with a commit for each insert and update, SQLite would
        // spend the seeding time on disk syncs.
        db->transaction([&] {
            for (int i = 1; i <= kNotas; ++i) {
                // Room for 50 characters and the terminator. The zero-padded counter makes the
                // keys distinct and equally long: note 7 gets 0000000007 in that place.
                char chave[51];
                std::snprintf(chave, sizeof chave, "4205407221234567800019500000000000%010d250300", i);
                // The company, the 2 and "2025-03" must match what the benchmarks filter by, or
                // they would select nothing. The values run from 150001 to 160000 cents.
                auto nota = NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115011000",
                                                   "010101", 150000 + i);
                nota.status = 2;
                nota.numeroDps = i;
                nota.chaveAcesso = Nulavel<std::string>(std::string(chave));
                const auto id = db->insert(db->notas(), nota.valores());
                // Each XML carries its own numbers, so the files are not identical copies. The
                // replacement needs these exact elements in the fixture; if they are absent, the
                // text stays as it is.
                const std::string xml = substituir(
                    substituir(modeloXml, "<nNFSe>125</nNFSe>", "<nNFSe>" + std::to_string(i) + "</nNFSe>"),
                    "<nDPS>42</nDPS>", "<nDPS>" + std::to_string(i) + "</nDPS>");
                // The file is saved under the note's id, which exists only after the insert, so
                // the path is stored by a second statement.
                NotasCompanion caminho;
                caminho.xmlNfsePath = Nulavel<std::string>(arquivosDasNotas.salvarXmlNfse(id, xml));
                db->update(db->notas(), caminho.valores(), "id = ?", {id});
                // Must name the file just saved: the zip tool looks these paths up from the
                // documents folder.
                arquivos.push_back("notas/" + std::to_string(id) + "/nfse.xml");
            }
        });
    }
    ~Cenario() {
        // Lets go of the database before its file is deleted. The error_code overload below keeps
        // a failed removal from throwing out of the destructor.
        db.reset();
        std::error_code ignorado;
        fs::remove_all(pasta, ignorado);
    }
};

// Seeded on the first call and shared by the benchmarks of this process, so the costly setup
// happens once and outside the timed loops.
Cenario& cenario() {
    static Cenario instancia;
    return instancia;
}

// Wall time of the zip tool over the same files, used as the baseline. It includes starting the
// shell and removing the old archive. Wall time is needed because the work happens in a child
// process.
double segundosDoZipCli(const Cenario& c) {
    const auto lista = c.pasta / "lista.txt";
    {
        // The inner scope closes the stream, so the whole list is on disk before the shell reads
        // it.
        std::ofstream saida(lista);
        for (const auto& arquivo : c.arquivos) {
            saida << arquivo << '\n';
        }
    }
    const std::string comando =
        "cd '" + c.pasta.string() + "' && rm -f cli.zip && zip -q -6 -X cli.zip -@ < lista.txt";
    const auto inicio = std::chrono::steady_clock::now();
    if (std::system(comando.c_str()) != 0) {
        throw std::runtime_error("zip falhou");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// With completo false only gerarZip is timed, on notes selected beforehand; with true the export
// does its own selection inside the timed part.
void medir(benchmark::State& estado, bool completo) {
    auto& c = cenario();
    ExportacaoService servico(std::make_shared<NotaRepo>(c.db), std::make_shared<ExportacaoRepo>(c.db));
    const auto notas = servico.filtrar(2, c.empresa, {.competencia = "2025-03"});
    const double zipCli = segundosDoZipCli(c);

    double totalSegundos = 0;
    long crescimentoKb = 0;
    std::uintmax_t tamanhoZip = 0;
    for (auto _ : estado) {
        // Current memory is read and the peak reset before the clock starts, so neither counts in
        // totalSegundos.
        const long antes = memoriaAtualKb();
        zerarPicoDeMemoria();
        const auto inicio = std::chrono::steady_clock::now();
        const auto resultado = completo ? servico.exportarPorCompetencia(2, "2025-03", c.empresa)
                                        : servico.gerarZip("bench", notas);
        totalSegundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        // Keeps the worst iteration: 50000 kB before and a peak of 62000 kB count as 12000. Where
        // /proc is not available both readings are -1 and the growth shows as 0.
        crescimentoKb = std::max(crescimentoKb, picoDeMemoriaKb() - antes);
        if (!resultado.sucesso) {
            estado.SkipWithError(resultado.mensagemErro.value_or("falha").c_str());
            return;
        }
        tamanhoZip = fs::file_size(*resultado.caminhoArquivo);
    }
    estado.counters["zip_cli_s"] = zipCli;
    // Mean seconds per export over the tool's seconds: 2.4 s in 3 iterations is 0.8 s, and against
    // 2.0 s for the tool the ratio is 0.4.
    estado.counters["razao_sobre_zip_cli"] =
        totalSegundos / static_cast<double>(estado.iterations()) / zipCli;
    estado.counters["zip_kb"] = static_cast<double>(tamanhoZip) / 1024.0;
    estado.counters["memoria_extra_pico_kb"] = static_cast<double>(crescimentoKb);
}

// The zip alone, from the selected notes (what the zip tool is compared with).
void BM_GerarZip10000(benchmark::State& estado) {
    medir(estado, false);
}
BENCHMARK(BM_GerarZip10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole export: query, zip, and the history record of 10,000 links.
void BM_ExportarPorCompetencia10000(benchmark::State& estado) {
    medir(estado, true);
}
BENCHMARK(BM_ExportarPorCompetencia10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The progress observer's cost (target: under 2 % of the export): the same zip with and
// without an observer that does what the screen's does on the exporting thread (atomic
// stores, a flag polled for cancellation). Compare the two times per iteration.
class ObservadorAtomico final : public ObservadorExportacao {
  public:
    void progresso(std::int64_t concluidas, std::int64_t total) override {
        _total.store(total, std::memory_order_relaxed);
        // Stored after the total and with release order, so a reader that acquires this count also
        // sees the total that goes with it.
        _concluidas.store(concluidas, std::memory_order_release);
        _pendente.exchange(true, std::memory_order_acq_rel);
    }
    // Relaxed order is enough because the flag guards no other data. Nothing here sets it, so the
    // export runs to its end.
    bool cancelado() const override { return _cancelado.load(std::memory_order_relaxed); }
    std::int64_t concluidas() const { return _concluidas.load(); }

  private:
    std::atomic<std::int64_t> _concluidas{0};
    std::atomic<std::int64_t> _total{0};
    std::atomic<bool> _pendente{false};
    std::atomic<bool> _cancelado{false};
};

// Both variants share this code and differ only in the pointer passed to gerarZip, so the gap
// between their times is the observer's cost.
void medirObservador(benchmark::State& estado, bool comObservador) {
    auto& c = cenario();
    ExportacaoService servico(std::make_shared<NotaRepo>(c.db), std::make_shared<ExportacaoRepo>(c.db));
    const auto notas = servico.filtrar(2, c.empresa, {.competencia = "2025-03"});
    ObservadorAtomico observador;
    for (auto _ : estado) {
        const auto resultado = servico.gerarZip("bench", notas, comObservador ? &observador : nullptr);
        if (!resultado.sucesso) {
            estado.SkipWithError(resultado.mensagemErro.value_or("falha").c_str());
            return;
        }
    }
    // Shows that the observer was really called up to the last note; otherwise the comparison
    // would measure nothing. The observer is shared by the iterations, so this sees the last count
    // reported.
    if (comObservador && observador.concluidas() != kNotas) {
        estado.SkipWithError("o observador não chegou ao total");
    }
}

void BM_GerarZip10000SemObservador(benchmark::State& estado) {
    medirObservador(estado, false);
}
// Repetitions add mean, median and deviation to the report, against which a difference as small as
// 2 % can be judged.
BENCHMARK(BM_GerarZip10000SemObservador)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);

void BM_GerarZip10000ComObservador(benchmark::State& estado) {
    medirObservador(estado, true);
}
BENCHMARK(BM_GerarZip10000ComObservador)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
