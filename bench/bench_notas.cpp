// The notes list queries over a company with 100,000 notes and 5,000 customers, and the
// next-DPS-number query of the issuing path.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/nota_repo.h"

namespace {

using namespace quenora;

constexpr int kTomadores = 5000;
constexpr int kNotas = 100000;
constexpr int kMeses = 36;  // 2023-01 .. 2025-12

const char* const kSobrenomes[] = {"Silva", "Souza", "Oliveira", "Santos",  "Pereira",
                                   "Lima",  "Costa", "Ferreira", "Almeida", "Ribeiro"};

class BancoDeNotas {
  public:
    BancoDeNotas() {
        std::string modelo = (std::filesystem::temp_directory_path() / "quenora-bench-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) {
            throw std::runtime_error("mkdtemp falhou");
        }
        pasta = modelo;
        // The file is written by a child process, so the measurements run as the application
        // does: a process that opens an existing file, without the writer's heap behind it.
        const pid_t filho = ::fork();
        if (filho == 0) {
            db = std::make_shared<AppDatabase>(pasta / "quenora.sqlite");
            povoar();
            db.reset();
            std::_Exit(0);
        }
        int estado = 0;
        if (filho < 0 || ::waitpid(filho, &estado, 0) != filho || !WIFEXITED(estado) ||
            WEXITSTATUS(estado) != 0) {
            throw std::runtime_error("falha ao gerar o banco de notas");
        }
        db = std::make_shared<AppDatabase>(pasta / "quenora.sqlite");
        empresa = db->selectUm("SELECT id FROM empresas WHERE ativa = 1")->ler<std::int64_t>(0);
    }
    ~BancoDeNotas() {
        db.reset();
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
    }

    std::filesystem::path pasta;
    std::shared_ptr<AppDatabase> db;
    std::int64_t empresa = 0;

  private:
    void povoar() {
        std::mt19937 aleatorio(42);
        db->transaction([&] {
            auto dadosEmpresa =
                EmpresasCompanion::insert("11222333000181", "ACME LTDA", "3550308", "contato@acme.com.br");
            dadosEmpresa.ativa = true;
            empresa = db->insert(db->empresas(), dadosEmpresa.valores());
            for (int i = 1; i <= kTomadores; ++i) {
                char documento[16];
                std::snprintf(documento, sizeof documento, "%011d", 10000000 + i);
                const std::string nome = "Cliente " + std::to_string(i) + " " + kSobrenomes[i % 10] + " Ltda";
                db->insert(db->tomadores(),
                           TomadoresCompanion::insert(empresa, documento, 1, nome, "Rua das Flores", "100",
                                                      "Centro", "3550308", "01001000", "SP")
                               .valores());
            }
            NotaRepo notas(db);
            const auto inicio = std::chrono::sys_days(std::chrono::year(2023) / 1 / 1);
            const auto passo = std::chrono::seconds(std::chrono::days(kMeses * 30)) / kNotas;
            std::uniform_int_distribution<int> tomador(1, kTomadores);
            for (int i = 0; i < kNotas; ++i) {
                const int mes = i * kMeses / kNotas;
                char competencia[16];
                std::snprintf(competencia, sizeof competencia, "%04d-%02d", 2023 + mes / 12, mes % 12 + 1);
                auto nota =
                    NotasCompanion::insert(empresa, 2, competencia, tomador(aleatorio),
                                           "Consultoria em tecnologia", "115011000", "010101", 150000);
                nota.numeroDps = i + 1;
                nota.createdAt = DataHora(
                    std::chrono::duration_cast<std::chrono::seconds>(inicio.time_since_epoch()) + passo * i);
                notas.inserir(nota);
            }
        });
    }
};

BancoDeNotas& banco() {
    static BancoDeNotas instancia;
    return instancia;
}

void listar(benchmark::State& estado, std::optional<std::string> competencia,
            std::optional<std::string> tomador) {
    auto& b = banco();
    NotaRepo repo(b.db);
    std::size_t linhas = 0;
    for (auto _ : estado) {
        const auto notas = repo.listarPorAmbienteComTomador(2, b.empresa, competencia, tomador);
        linhas = notas.size();
        benchmark::DoNotOptimize(notas.data());
    }
    estado.counters["linhas"] = static_cast<double>(linhas);
}

void BM_ListarPorCompetenciaMes(benchmark::State& estado) {
    listar(estado, "2025-03", std::nullopt);
}
void BM_ListarPorCompetenciaAno(benchmark::State& estado) {
    listar(estado, "2025", std::nullopt);
}
void BM_ListarPorTomadorNome(benchmark::State& estado) {
    listar(estado, std::nullopt, "Cliente 1234 ");
}
void BM_ListarPorTomadorSobrenome(benchmark::State& estado) {
    listar(estado, std::nullopt, "ribeiro");
}
void BM_ListarPorCompetenciaETomador(benchmark::State& estado) {
    listar(estado, "2025", "Silva");
}
void BM_ListarSemFiltro(benchmark::State& estado) {
    listar(estado, std::nullopt, std::nullopt);
}

void BM_ProximoNumeroDps(benchmark::State& estado) {
    auto& b = banco();
    NotaRepo repo(b.db);
    for (auto _ : estado) {
        benchmark::DoNotOptimize(repo.proximoNumeroDps("1", 2, b.empresa));
    }
}

BENCHMARK(BM_ListarPorCompetenciaMes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorCompetenciaAno)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorTomadorNome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorTomadorSobrenome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorCompetenciaETomador)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarSemFiltro)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProximoNumeroDps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
