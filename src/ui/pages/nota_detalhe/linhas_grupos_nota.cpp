/*
 * Turns the tax, substitution and foreign-customer data of a note into label/value rows appended
 * to a list the caller owns. Rows go in at the end in the order the code tests them, and what the
 * list already holds is neither read nor changed. Absent tax data leaves its row out, save for a
 * missing PIS or COFINS rate, which shows as a dash, as do the gaps in a foreign address.
 */
#include "ui/pages/nota_detalhe/linhas_grupos_nota.h"

#include "core/formatters/moeda_formatter.h"

namespace quenora::linhas_grupos_nota {

namespace {

// Zero counts as absent: null and 0 add no row, 1500 does.
void valorSePresente(Linhas& linhas, const char* rotulo, const std::optional<std::int64_t>& centavos) {
    if (centavos && *centavos > 0) {
        linhas.emplace_back(rotulo, MoedaFormatter::format(*centavos));
    }
}

std::string percentual(const std::optional<std::int64_t>& escalada) {
    return escalada ? MoedaFormatter::formatSemSimbolo(*escalada) + "%" : "—";
}

}  // namespace

void acrescentarTributacao(Linhas& linhas, const Nota& nota) {
    const TributacaoNota& t = nota.tributacao;
    static const char* const kTipos[] = {"Operação tributável", "Imunidade", "Exportação de serviço",
                                         "Não incidência"};
    // The ordinary taxable kind adds no row. The range check has to come before the table read,
    // since the code is shifted by one: 3 reads kTipos[2], "Exportação de serviço", while 0 or 5
    // would fall outside the four entries.
    if (t.tribIssqn != kTribIssqnTributavel && t.tribIssqn >= 1 && t.tribIssqn <= 4) {
        linhas.emplace_back("Tributação do ISSQN", kTipos[t.tribIssqn - 1]);
    }
    if (t.tipoImunidade) {
        linhas.emplace_back("Tipo de imunidade", std::to_string(*t.tipoImunidade));
    }
    if (t.paisResultado) {
        linhas.emplace_back("País do resultado", *t.paisResultado);
    }
    valorSePresente(linhas, "Desconto incondicionado", t.descontoIncondicionadoCentavos);
    valorSePresente(linhas, "Desconto condicionado", t.descontoCondicionadoCentavos);
    if (t.cstPisCofins) {
        linhas.emplace_back("PIS/COFINS (CST " + *t.cstPisCofins + ")",
                            "PIS " + percentual(t.aliquotaPisEscalada) + ", COFINS " +
                                percentual(t.aliquotaCofinsEscalada) +
                                (t.pisCofinsRetido ? ", retidos" : ", não retidos"));
    }
    valorSePresente(linhas, "IRRF retido", t.retencaoIrrfCentavos);
    valorSePresente(linhas, "CSLL retida", t.retencaoCsllCentavos);
    valorSePresente(linhas, "Contribuição previdenciária retida", t.retencaoCpCentavos);
    if (nota.substMotivo) {
        // Padded to two digits: 5 becomes "05" and 12 stays "12".
        std::string motivo = (*nota.substMotivo < 10 ? "0" : "") + std::to_string(*nota.substMotivo);
        if (nota.substJustificativa) {
            motivo += " - " + *nota.substJustificativa;
        }
        linhas.emplace_back("Motivo da substituição", motivo);
    }
}

void acrescentarTomadorExterior(Linhas& linhas, const Tomadore& t) {
    static const char* const kSemNif[] = {"não informado na origem", "dispensado", "não exigido"};
    // A stored document wins over a reason for having none. A reason that is null or outside 0..2
    // gives no NIF row, which also keeps the index inside kSemNif.
    if (!t.documento.empty()) {
        linhas.emplace_back("NIF", t.documento);
    } else if (t.motivoSemNif && *t.motivoSemNif >= 0 && *t.motivoSemNif <= 2) {
        linhas.emplace_back("NIF", std::string("Sem NIF: ") + kSemNif[*t.motivoSemNif]);
    }
    linhas.emplace_back("País", t.paisIso.value_or("—"));
    linhas.emplace_back("Cidade",
                        t.cidadeExterior.value_or("—") + " - " + t.estadoProvinciaExterior.value_or("—"));
    linhas.emplace_back("Código postal", t.codigoPostalExterior.value_or("—"));
}

}  // namespace quenora::linhas_grupos_nota
