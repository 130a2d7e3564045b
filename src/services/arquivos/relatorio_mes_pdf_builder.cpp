/*
 * Turns one company's figures for a month into the bytes of a PDF report. The section functions
 * append to one shared list of blocks, a title band followed by its rows, and gerar() calls them
 * in page order before handing the list to the renderer. Amounts, fractions and competences become
 * Brazilian-style text here, so the blocks hold finished strings. Fonts and images are loaded by
 * the first rendering and kept for later ones under a mutex.
 */
#include "services/arquivos/relatorio_mes_pdf_builder.h"

#include <cmath>
#include <cstdio>

#include "core/formatters/documento_formatter.h"
#include "core/formatters/moeda_formatter.h"
#include "data/db/rows.h"
#include "platform/configuracoes.h"
#include "services/arquivos/danfse_layout_p.h"
#include "services/arquivos/danfse_texto_p.h"

namespace quenora {

namespace {

using danfse::Celula;
using danfse::Faixa;
using danfse::Linha;
using danfse::Secao;

std::string moeda(std::int64_t centavos) {
    return MoedaFormatter::format(centavos);
}

// "2025-03" as "03/2025".
std::string competenciaLegivel(const std::string& competencia) {
    // A text of any other length comes back unchanged, which also keeps substr(5, 2) from throwing
    // on a short one.
    return competencia.size() == 7 ? competencia.substr(5, 2) + "/" + competencia.substr(0, 4) : competencia;
}

// Takes a fraction, not a percentage: 0.8254 is printed as "82.5 %" and leaves as "82,5 %". The
// loop gives a comma whichever decimal separator the C locale used.
std::string percentual(double fracao) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%.1f %%", fracao * 100);
    std::string s = texto;
    for (auto& c : s) {
        c = c == '.' ? ',' : c;
    }
    return s;
}

// A band with the section's title, then its rows (titles in bands keep every row's columns
// aligned).
void secao(std::vector<danfse::Bloco>& blocos, std::string titulo, std::vector<Linha> linhas) {
    blocos.push_back(Faixa{std::move(titulo), false, true});
    // The section's own title stays empty because the band above already carries it.
    blocos.push_back(Secao{std::nullopt, std::move(linhas)});
}

// A row of column names on grey.
Linha cabecalho(std::initializer_list<std::pair<const char*, double>> colunas) {
    Linha linha;
    for (const auto& [nome, flex] : colunas) {
        // The name goes in as the value under an empty label, like the cells of the rows below.
        // Its flex has to equal theirs for the columns to line up, as 1.5 does for "Valor total".
        linha.celulas.push_back({"", nome, flex, true});
    }
    return linha;
}

void secaoEmpresa(std::vector<danfse::Bloco>& blocos, const IdentificacaoRelatorio& empresa) {
    secao(blocos, "EMPRESA",
          {{{{"Razão social", danfse::cortarTexto(empresa.razaoSocial, danfse::limite::kNome), 3},
             {"CNPJ", DocumentoFormatter::format(empresa.cnpj), 1.5},
             {"Ambiente", rotuloAmbiente(empresa.ambiente), 1}}}});
}

// The last cell of the second row has flex 2 so that, with 1 for the others, its four cells add up
// to 5 like the five cells above.
void secaoMes(std::vector<danfse::Bloco>& blocos, const FigurasCompetencia& m) {
    secao(blocos, "NOTAS DO MÊS (AUTORIZADAS)",
          {{{{"Notas autorizadas", std::to_string(m.quantidade)},
             {"Valor total", moeda(m.totalCentavos)},
             {"ISS retido pelos tomadores", moeda(m.issRetidoCentavos)},
             {"ISS devido (não retido)", moeda(m.issDevidoCentavos)},
             {"Valor líquido", moeda(m.valorLiquidoCentavos)}}},
           {{{"Canceladas", std::to_string(m.canceladas)},
             {"Valor cancelado", moeda(m.canceladasCentavos)},
             {"Substituídas", std::to_string(m.substituidas)},
             {"Valor substituído", moeda(m.substituidasCentavos), 2}}}});
}

void secaoAcumulados(std::vector<danfse::Bloco>& blocos, const Resumo& r) {
    Linha linha{{{"Receita dos últimos 12 meses", moeda(r.receita12MesesCentavos)},
                 {"Receita de " + std::to_string(r.ano.ano), moeda(r.ano.totalCentavos)},
                 {"ISS retido em " + std::to_string(r.ano.ano), moeda(r.ano.issRetidoCentavos)}}};
    // The ceiling is optional: without it the row ends after three cells, with it there are five.
    if (r.teto) {
        linha.celulas.push_back({"Limite " + r.teto->teto.nome, moeda(r.teto->teto.limiteCentavos)});
        linha.celulas.push_back({"Uso do limite", percentual(r.teto->fracao)});
    }
    secao(blocos, "ACUMULADOS", {std::move(linha)});
}

void secaoDozeMeses(std::vector<danfse::Bloco>& blocos, const Resumo& r) {
    std::vector<Linha> linhas{
        cabecalho({{"Competência", 1}, {"Autorizadas", 1}, {"Valor total", 1.5}, {"ISS retido", 1.5}})};
    // Walks the months backwards, so the last element of `meses` becomes the first row.
    for (auto it = r.meses.rbegin(); it != r.meses.rend(); ++it) {
        linhas.push_back({{{"", competenciaLegivel(it->competencia)},
                           {"", std::to_string(it->quantidade)},
                           {"", moeda(it->totalCentavos), 1.5},
                           {"", moeda(it->issRetidoCentavos), 1.5}}});
    }
    secao(blocos, "ÚLTIMOS 12 MESES", std::move(linhas));
}

void secaoClientes(std::vector<danfse::Bloco>& blocos, const Resumo& r) {
    std::vector<Linha> linhas{cabecalho({{"Cliente", 3}, {"Notas", 1}, {"Valor total", 1.5}})};
    for (const auto& c : r.principaisClientes) {
        linhas.push_back({{{"", danfse::cortarTexto(c.nome, danfse::limite::kNome), 3},
                           {"", std::to_string(c.quantidade)},
                           {"", moeda(c.totalCentavos), 1.5}}});
    }
    // Replaces the whole list, header included, so an empty section shows the sentence without
    // column names above it.
    if (r.principaisClientes.empty()) {
        linhas = {{{{"", "Nenhuma nota autorizada nos últimos 12 meses."}}}};
    }
    secao(blocos, "PRINCIPAIS CLIENTES (12 MESES)", std::move(linhas));
}

}  // namespace

RelatorioMesPdfBuilder::RelatorioMesPdfBuilder() : RelatorioMesPdfBuilder(configuracoes::pastaAssets()) {}

RelatorioMesPdfBuilder::RelatorioMesPdfBuilder(std::filesystem::path pastaAssets)
    : _pastaAssets(std::move(pastaAssets)) {}

std::string RelatorioMesPdfBuilder::gerar(const IdentificacaoRelatorio& empresa, const Resumo& resumo) const {
    // Held until the PDF is returned, covering both the first load and the renderer's use of the
    // shared resources.
    const std::lock_guard trava(_mutex);
    if (!_recursos) {
        // If loading throws, `_recursos` stays empty and the next call tries again.
        _recursos = danfse::carregarRecursos({_pastaAssets / "fonts" / "Arimo-Regular.ttf",
                                              _pastaAssets / "fonts" / "Arimo-Bold.ttf",
                                              _pastaAssets / "logo" / "nfse_horizontal.png",
                                              _pastaAssets / "logo" / "nfse_horizontal_cabecalho.jp2"});
    }
    const std::string titulo = "Relatório do mês " + competenciaLegivel(resumo.competencia);
    std::vector<danfse::Bloco> blocos = {Faixa{titulo, true, true}};
    secaoEmpresa(blocos, empresa);
    secaoMes(blocos, resumo.mes());
    secaoAcumulados(blocos, resumo);
    secaoDozeMeses(blocos, resumo);
    secaoClientes(blocos, resumo);
    // Any value but 1 prints the notice, including the default 2 of IdentificacaoRelatorio, so a
    // report whose environment was never set is marked as well.
    if (empresa.ambiente != 1) {
        blocos.push_back(Faixa{"Ambiente de homologação: notas sem validade jurídica.", true, false});
    }
    blocos.push_back(danfse::Espaco{});
    return danfse::renderizarPdf(blocos, *_recursos, titulo);
}

}  // namespace quenora
