/*
 * Adds the `resumo` subcommand, which prints a month's figures for the active company as one JSON
 * document and can also save them as PDF and CSV. The callback checks the output paths, opens the
 * database, finds the company and asks ResumoService for a single Resumo. That same object feeds
 * the JSON, the PDF and the CSV, so the three come from one computation. The paraJson overloads
 * only reshape it and leave the amounts in the units the structs hold.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "arquivo_saida.h"
#include "comandos.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "platform/configuracoes.h"
#include "services/arquivos/relatorio_mes_pdf_builder.h"
#include "services/resumo/relatorio_mes_csv.h"
#include "services/resumo/resumo_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// One shape serves both the "mes" object and the items of "meses". The ordered_json type prints
// the keys in the order written here.
Json paraJson(const FigurasCompetencia& m) {
    return {{"competencia", m.competencia},
            {"quantidade", m.quantidade},
            {"totalCentavos", m.totalCentavos},
            {"issRetidoCentavos", m.issRetidoCentavos},
            {"issDevidoCentavos", m.issDevidoCentavos},
            {"valorLiquidoCentavos", m.valorLiquidoCentavos},
            {"canceladas", m.canceladas},
            {"canceladasCentavos", m.canceladasCentavos},
            {"substituidas", m.substituidas},
            {"substituidasCentavos", m.substituidasCentavos}};
}

Json paraJson(const Resumo& r) {
    // Starts as an array because a default Json is null: with no months the output is [] and not
    // null. The list of clients does the same.
    Json meses = Json::array();
    for (const auto& m : r.meses) {
        meses.push_back(paraJson(m));
    }
    Json clientes = Json::array();
    for (const auto& c : r.principaisClientes) {
        clientes.push_back({{"tomadorId", c.tomadorId},
                            {"nome", c.nome},
                            {"quantidade", c.quantidade},
                            {"totalCentavos", c.totalCentavos}});
    }
    // Stays null when the summary has no ceiling, so the "teto" key is present either way.
    Json teto = nullptr;
    if (r.teto) {
        // The enums become fixed words for whoever reads the JSON. Each chain ends in a default: a
        // base other than anoCalendario prints "12meses", and a level that is neither excedido nor
        // atencao prints "normal".
        teto = {{"nome", r.teto->teto.nome},
                {"limiteCentavos", r.teto->teto.limiteCentavos},
                {"base", r.teto->teto.base == BaseTeto::anoCalendario ? "ano" : "12meses"},
                {"receitaCentavos", r.teto->receitaCentavos},
                {"nivel", r.teto->nivel == SituacaoTeto::Nivel::excedido  ? "excedido"
                          : r.teto->nivel == SituacaoTeto::Nivel::atencao ? "atencao"
                                                                          : "normal"}};
    }
    return {{"competencia", r.competencia},
            {"mes", paraJson(r.mes())},
            {"receita12MesesCentavos", r.receita12MesesCentavos},
            {"ano",
             {{"ano", r.ano.ano},
              {"quantidade", r.ano.quantidade},
              {"totalCentavos", r.ano.totalCentavos},
              {"issRetidoCentavos", r.ano.issRetidoCentavos}}},
            {"teto", teto},
            {"principaisClientes", clientes},
            {"meses", meses}};
}

}  // namespace

void registrarComandosResumo(CLI::App& app) {
    struct Opcoes {
        std::string competencia;
        // Optional, so an option left out differs from one given; only a path that was given is
        // checked, written and reported.
        std::optional<std::string> pdf, csv;
    };
    auto op = std::make_shared<Opcoes>();
    auto* resumo = app.add_subcommand(
        "resumo", "Faturamento, ISS e principais clientes da empresa ativa, no seu ambiente ativo");
    resumo->add_option("--competencia", op->competencia, "Competência (AAAA-MM)")->required();
    resumo->add_option("--pdf", op->pdf, "Grava o relatório do mês (PDF) neste arquivo");
    resumo->add_option("--csv", op->csv, "Grava os números do relatório (CSV) neste arquivo");
    aoExecutar(*resumo, [op] {
        // Both paths are checked before the database is opened or a file is written, so a --csv
        // path refused here cannot leave a PDF already saved.
        if (op->pdf) {
            conferirSaida("--pdf", "arquivo PDF", *op->pdf);
        }
        if (op->csv) {
            conferirSaida("--csv", "arquivo CSV", *op->csv);
        }
        auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        const auto ativa = EmpresaRepo(db).obterAtiva();
        // Everything below dereferences `ativa`, so the command ends here when no company is
        // active.
        if (!ativa) {
            throw BusinessException("Nenhuma empresa ativa.", {.code = "SEM_EMPRESA"});
        }
        const ResumoService servico(db, TetosSimples::carregar(configuracoes::pastaAssets()));
        const Resumo r = servico.resumir(ativa->id, ativa->ambienteAtivo, op->competencia);
        Json saida = paraJson(r);
        if (op->pdf) {
            const std::string pdf = RelatorioMesPdfBuilder().gerar(
                {.razaoSocial = ativa->razaoSocial, .cnpj = ativa->cnpj, .ambiente = ativa->ambienteAtivo},
                r);
            gravarSaida("--pdf", "arquivo PDF", *op->pdf, pdf);
            // The key is added only after the write returns, and it lands after the summary's own
            // keys. If a write throws, the callback never reaches its return and no JSON is
            // printed.
            saida["pdf"] = *op->pdf;
        }
        if (op->csv) {
            gravarSaida("--csv", "arquivo CSV", *op->csv, RelatorioMesCsv::gerar(r));
            saida["csv"] = *op->csv;
        }
        return saida;
    });
}

}  // namespace quenora::cli
