/*
 * Turns a finished Resumo into one CSV string without querying or recalculating anything. Three
 * tables follow each other, parted by blank lines: months, indicators and customers, each with its
 * own header and column count. Every cell passes through linha and then campo, so escaping happens
 * in one place.
 */
#include "services/resumo/relatorio_mes_csv.h"

#include "core/formatters/moeda_formatter.h"

namespace quenora {

namespace {

// A field quoted when it holds the separator, a quote or a line break; a leading character a
// spreadsheet would run as a formula is neutralised with an apostrophe.
std::string campo(std::string texto) {
    // The apostrophe goes in before the quoting test so that it ends up inside the quotes: =A;B
    // becomes "'=A;B".
    if (!texto.empty() && (texto.front() == '=' || texto.front() == '+' || texto.front() == '-' ||
                           texto.front() == '@' || texto.front() == '\t' || texto.front() == '\r')) {
        texto.insert(0, "'");
    }
    if (texto.find_first_of(";\"\r\n") == std::string::npos) {
        return texto;
    }
    std::string citado = "\"";
    for (const char c : texto) {
        // A quote inside a quoted field is doubled, so that it does not end the field.
        citado += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return citado + "\"";
}

std::string valor(std::int64_t centavos) {
    return MoedaFormatter::formatSemSimbolo(centavos);
}

// The separator is added outside campo, so it is never escaped. Nothing compares the number of
// cells with the header: both lists must be kept in the same order by hand.
void linha(std::string& csv, std::initializer_list<std::string> campos) {
    bool primeiro = true;
    for (const auto& c : campos) {
        csv += (primeiro ? "" : ";") + campo(c);
        primeiro = false;
    }
    csv += "\r\n";
}

}  // namespace

std::string RelatorioMesCsv::gerar(const Resumo& resumo) {
    std::string csv = "\xEF\xBB\xBF";
    linha(csv, {"competencia", "notas_autorizadas", "valor_total", "iss_retido", "iss_devido",
                "valor_liquido", "canceladas", "valor_canceladas", "substituidas", "valor_substituidas"});
    for (const auto& m : resumo.meses) {
        linha(csv, {m.competencia, std::to_string(m.quantidade), valor(m.totalCentavos),
                    valor(m.issRetidoCentavos), valor(m.issDevidoCentavos), valor(m.valorLiquidoCentavos),
                    std::to_string(m.canceladas), valor(m.canceladasCentavos), std::to_string(m.substituidas),
                    valor(m.substituidasCentavos)});
    }
    csv += "\r\n";
    linha(csv, {"indicador", "valor"});
    linha(csv, {"receita_12_meses", valor(resumo.receita12MesesCentavos)});
    linha(csv, {"receita_ano_" + std::to_string(resumo.ano.ano), valor(resumo.ano.totalCentavos)});
    linha(csv, {"iss_retido_ano_" + std::to_string(resumo.ano.ano), valor(resumo.ano.issRetidoCentavos)});
    // Without a ceiling these two rows are left out, so the customers table does not start at a
    // fixed line.
    if (resumo.teto) {
        linha(csv, {"limite_simples", valor(resumo.teto->teto.limiteCentavos)});
        linha(csv, {"receita_comparada_ao_limite", valor(resumo.teto->receitaCentavos)});
    }
    csv += "\r\n";
    linha(csv, {"cliente", "notas", "valor_total"});
    for (const auto& c : resumo.principaisClientes) {
        linha(csv, {c.nome, std::to_string(c.quantidade), valor(c.totalCentavos)});
    }
    return csv;
}

}  // namespace quenora
