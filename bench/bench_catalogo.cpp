// The catalogue screens: the autocomplete over the NBS table (one keystroke), and the customer
// list of a company with 5,000 customers (opening it; one search of the box).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/tomador_repo.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "ui/components/tabela_autocomplete.h"
#include "ui/pages/tomadores/tomadores_model.h"

namespace {

using namespace quenora;

constexpr int kTomadores = 5000;
const char* const kSobrenomes[] = {"Silva", "Souza", "Oliveira", "Santos",  "Pereira",
                                   "Lima",  "Costa", "Ferreira", "Almeida", "Ribeiro"};

const std::vector<ItemTabela>& tabelaNbs() {
    static const std::vector<ItemTabela> itens = TabelasOficiaisService::_carregar(
        std::filesystem::path(QUENORA_SOURCE_ASSETS_DIR) / "tabelas" / "nbs.json");
    return itens;
}

// Keystrokes as a user types them, from the first letter of a description (few matches
// skipped before 20 are found) to texts that match nothing (the whole table walked).
void BM_AutocompleteNbsPorTecla(benchmark::State& estado) {
    // The field prepares the table once, when it receives it.
    const TabelaAutocomplete::Indice itens(tabelaNbs());
    const QStringList teclas = {QStringLiteral("c"),
                                QStringLiteral("co"),
                                QStringLiteral("con"),
                                QStringLiteral("consultoria em t"),
                                QStringLiteral("1150"),
                                QStringLiteral("1.1501.10"),
                                QStringLiteral("serviço de x"),
                                QStringLiteral("zzz")};
    qsizetype i = 0;
    for (auto _ : estado) {
        benchmark::DoNotOptimize(itens.sugestoes(teclas[i]));
        i = (i + 1) % teclas.size();
    }
}
BENCHMARK(BM_AutocompleteNbsPorTecla)->Unit(benchmark::kMicrosecond);

// Worst case: a text no code or description contains.
void BM_AutocompleteNbsSemResultado(benchmark::State& estado) {
    const TabelaAutocomplete::Indice itens(tabelaNbs());
    for (auto _ : estado) {
        benchmark::DoNotOptimize(itens.sugestoes(QStringLiteral("xyzxyz")));
    }
}
BENCHMARK(BM_AutocompleteNbsSemResultado)->Unit(benchmark::kMicrosecond);

class BancoDeTomadores {
  public:
    BancoDeTomadores() {
        std::string modelo = (std::filesystem::temp_directory_path() / "quenora-bench-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) {
            throw std::runtime_error("mkdtemp falhou");
        }
        pasta = modelo;
        db = std::make_shared<AppDatabase>(pasta / AppDatabase::kNomeArquivo);
        EmpresaRepo empresas(db);
        empresaId = empresas
                        .criar(EmpresasCompanion::insert("11222333000181", "Oficina Exemplo Ltda", "3550308",
                                                         "contato@example.com"))
                        .id;
        repo = std::make_shared<TomadorRepo>(db);
        db->transaction([&] {
            for (int i = 0; i < kTomadores; ++i) {
                const std::string doc = std::to_string(10000000000LL + i * 7);
                const std::string nome = std::string(kSobrenomes[i % 10]) + " Cliente " + std::to_string(i);
                repo->inserir(TomadoresCompanion::insert(empresaId, doc, 1, nome, "Rua das Flores", "100",
                                                         "Centro", "3550308", "01001000", "SP"));
            }
        });
    }
    ~BancoDeTomadores() {
        repo.reset();
        db.reset();
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
    }

    std::filesystem::path pasta;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<TomadorRepo> repo;
    std::int64_t empresaId = 0;
};

BancoDeTomadores& banco() {
    static BancoDeTomadores b;
    return b;
}

// What the list controller does when the screen opens: the company's active customers into
// the list model.
void BM_ListaTomadoresAbre(benchmark::State& estado) {
    auto& b = banco();
    for (auto _ : estado) {
        TomadoresModel modelo;
        modelo.definir(b.repo->listarAtivos(b.empresaId));
        benchmark::DoNotOptimize(modelo.rowCount());
    }
}
BENCHMARK(BM_ListaTomadoresAbre)->Unit(benchmark::kMillisecond);

// One search of the box (after its debounce): at most 20 customers into the model.
void BM_ListaTomadoresFiltra(benchmark::State& estado) {
    auto& b = banco();
    TomadoresModel modelo;
    const char* const termos[] = {"Silva", "Cliente 49", "1000000", "ninguém"};
    std::size_t i = 0;
    for (auto _ : estado) {
        modelo.definir(b.repo->buscar(termos[i], b.empresaId));
        benchmark::DoNotOptimize(modelo.rowCount());
        i = (i + 1) % 4;
    }
}
BENCHMARK(BM_ListaTomadoresFiltra)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
