// Backups of a documents folder of 10,000 authorised notes (DPS, NFS-e and DANFSe each): the
// first backup, which compresses every file, and the next one, which copies the unchanged
// entries from it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "services/backup/backup_service.h"

namespace {

namespace fs = std::filesystem;
using namespace quenora;

constexpr int kNotas = 10000;

// The path comes from __FILE__, so the source tree must still be where it was compiled. A missing
// file and an empty one both leave the text empty and raise the same error.
std::string lerFixture() {
    const auto arquivo =
        fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/nfse/nfse_homologacao.xml";
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    if (conteudo.str().empty()) {
        throw std::runtime_error("fixture ausente: " + arquivo.string());
    }
    return conteudo.str();
}

void gravar(const fs::path& arquivo, const std::string& conteudo) {
    // The temporary stream is flushed and closed at the end of this statement, so no handle stays
    // open from one file to the next.
    std::ofstream(arquivo, std::ios::binary) << conteudo;
}

// Each call one second later, so that every backup gets a name of its own.
struct RelogioQueAvanca : Relogio {
    // Mutable because agora is const and yet moves the clock; the first call returns 00:00:01 UTC.
    mutable std::chrono::sys_seconds instante{std::chrono::sys_days{std::chrono::year{2026} / 3 / 10}};
    std::chrono::sys_seconds agora() const override { return instante += std::chrono::seconds(1); }
    std::chrono::seconds offsetLocal(std::chrono::sys_seconds) const override {
        return std::chrono::hours(-3);
    }
};

// A documents folder with 10,000 notes and their three files; removed at exit.
struct Cenario {
    fs::path pasta;
    std::shared_ptr<AppDatabase> db;
    // One clock for all the services made from this object: a new clock for each would start from
    // the same second and repeat times already used for backup names.
    std::shared_ptr<RelogioQueAvanca> relogio = std::make_shared<RelogioQueAvanca>();

    Cenario() {
        std::string modelo = (fs::temp_directory_path() / "quenora-bench-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        pasta = modelo;
        db = std::make_shared<AppDatabase>(pasta / "documentos/quenora.sqlite");
        auto dadosEmpresa = EmpresasCompanion::insert("12345678000195", "ACME", "4205407", "a@b.com");
        dadosEmpresa.ativa = true;
        const auto empresa = db->insert(db->empresas(), dadosEmpresa.valores());
        const auto tomador = db->insert(
            db->tomadores(), TomadoresCompanion::insert(empresa, "98765432000110", 2, "CLIENTE, S.A.", "Rua",
                                                        "1", "Centro", "3550308", "01001000", "SP")
                                 .valores());
        const std::string xml = lerFixture();
        // A DANFSe is a compressed PDF: bytes deflate cannot shrink.
        std::mt19937 gerador(42);
        std::string pdf(30000, '\0');
        // A single transaction spares a commit per note. The files written inside it are not part
        // of it.
        db->transaction([&] {
            for (int i = 1; i <= kNotas; ++i) {
                auto nota = NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115011000",
                                                   "010101", 150000 + i);
                nota.status = 2;
                nota.numeroDps = i;
                const auto id = db->insert(db->notas(), nota.valores());
                const fs::path pastaNota = pasta / "documentos/notas" / std::to_string(id);
                fs::create_directories(pastaNota);
                for (auto& c : pdf) {
                    // Keeps the low 8 bits of each 32-bit draw. The buffer is refilled for every
                    // note, so the PDFs differ from one another.
                    c = static_cast<char>(gerador());
                }
                gravar(pastaNota / "dps.xml", xml.substr(0, xml.size() / 3));
                gravar(pastaNota / "nfse.xml", xml);
                gravar(pastaNota / "danfse.pdf", pdf);
            }
        });
    }
    ~Cenario() {
        // Released before the folder goes; the error_code overload below keeps a failed removal
        // from throwing out of the destructor.
        db.reset();
        std::error_code ignorado;
        fs::remove_all(pasta, ignorado);
    }

    BackupService servico() const { return BackupService(db, pasta / "documentos", relogio); }
    // Beside documentos, not inside it, so the archives do not become part of the folder being
    // backed up.
    fs::path backups() const { return pasta / "backups"; }
};

Cenario& cenario() {
    // Built on the first call and shared by both benchmarks, which ask for it before their loops,
    // so creating the notes is not measured.
    static Cenario instancia;
    return instancia;
}

void BM_PrimeiroBackup10000(benchmark::State& estado) {
    auto& c = cenario();
    const auto servico = c.servico();
    for (auto _ : estado) {
        estado.PauseTiming();
        // With no earlier archive there is nothing to copy entries from, so every iteration
        // compresses all the files. A folder that does not exist yet is no error here.
        fs::remove_all(c.backups());
        estado.ResumeTiming();
        servico.criar(c.backups(), 30);
    }
}
// Wall time, because waiting for the disk is part of a backup and CPU time leaves it out.
BENCHMARK(BM_PrimeiroBackup10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The second backup against a first one measured in the same run: the ratio is the goal.
void BM_SegundoBackup10000(benchmark::State& estado) {
    auto& c = cenario();
    const auto servico = c.servico();
    // An archive left by the other benchmark would turn the reference run into a second backup.
    fs::remove_all(c.backups());
    const auto inicio = std::chrono::steady_clock::now();
    const auto primeiro = servico.criar(c.backups(), 30).arquivo;
    const double segundosPrimeiro =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();

    double segundos = 0;
    std::size_t reaproveitados = 0;
    for (auto _ : estado) {
        const auto comeco = std::chrono::steady_clock::now();
        const auto resultado = servico.criar(c.backups(), 30);
        // Taken with the same clock as the first backup, so the ratio compares like with like; the
        // removal below is not counted.
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - comeco).count();
        reaproveitados = resultado.reaproveitados;
        estado.PauseTiming();
        fs::remove(resultado.arquivo);  // the next one reuses the first again
        estado.ResumeTiming();
    }
    estado.counters["primeiro_s"] = segundosPrimeiro;
    estado.counters["reaproveitados"] = static_cast<double>(reaproveitados);
    // The mean time over the first backup's: five iterations totalling 5 s against a first backup
    // of 4 s give 5 / 5 / 4 = 0.25.
    estado.counters["razao_sobre_primeiro"] =
        segundos / static_cast<double>(estado.iterations()) / segundosPrimeiro;
}
BENCHMARK(BM_SegundoBackup10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
