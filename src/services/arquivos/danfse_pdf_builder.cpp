/*
 * Turns the XML of an NFS-e into the PDF page called DANFSe. gerar loads the shared assets, parses
 * the XML and gives the document to Montagem, which keeps pointers to its main elements and builds
 * the page as an ordered list of sections, bands and cells holding finished text. The free
 * functions do the reading and formatting: a path lookup yields trimmed, length-limited text, code
 * maps turn codes into words, and amounts and rates are parsed strictly, so a malformed one throws
 * and no PDF comes out. An absent element travels as an empty string, which ends up as an empty
 * cell, a dash or a zero. The list and the watermark text then go to renderizarPdf, under the
 * mutex that also guards the assets.
 */
#include "services/arquivos/danfse_pdf_builder.h"

#include "services/arquivos/nfse_xml_parser.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "core/formatters/data_hora_iso.h"
#include "core/formatters/moeda_formatter.h"
#include "core/utils/texto.h"
#include "core/validators/cadastro_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "platform/configuracoes.h"
#include "services/arquivos/danfse_layout_p.h"
#include "services/arquivos/danfse_municipios_p.h"
#include "services/arquivos/danfse_texto_p.h"
#include "services/arquivos/danfse_valores_p.h"
#include "services/arquivos/xml_nfse_p.h"

namespace quenora {

namespace {

using danfse::Celula;
using danfse::Faixa;
using danfse::Linha;
using danfse::Secao;
using xmlnfse::filho;

using MapaCodigos = std::map<std::string, std::string, std::less<>>;

// Every code map covers every value of its type in the national layout.
const MapaCodigos kFinalidade = {{"0", "NFS-e regular"}, {"1", "NFS-e de crédito"}, {"2", "NFS-e de débito"}};
const MapaCodigos kOpcaoSimples = {{"1", "Não Optante"},
                                   {"2", "Optante - Microempresário Individual (MEI)"},
                                   {"3", "Optante - Microempresa ou Empresa de Pequeno Porte (ME/EPP)"}};
const MapaCodigos kRegimeEspecial = {{"0", "Nenhum"},
                                     {"1", "Ato Cooperado (Cooperativa)"},
                                     {"2", "Estimativa"},
                                     {"3", "Microempresa Municipal"},
                                     {"4", "Notário ou Registrador"},
                                     {"5", "Profissional Autônomo"},
                                     {"6", "Sociedade de Profissionais"},
                                     {"9", "Outros"}};
const MapaCodigos kTributacaoIssqn = {{"1", "Operação Tributável"},
                                      {"2", "Imunidade"},
                                      {"3", "Exportação de Serviço"},
                                      {"4", "Não Incidência"}};
const MapaCodigos kRetencaoIssqn = {
    {"1", "Não Retido"}, {"2", "Retido pelo Tomador"}, {"3", "Retido pelo Intermediário"}};
const MapaCodigos kAmbiente = {{"1", "Produção"}, {"2", "Homologação"}};
const MapaCodigos kAmbienteGerador = {{"1", "Prefeitura"}, {"2", "Sistema Nacional da NFS-e"}};
const MapaCodigos kEmitente = {{"1", "Prestador"}, {"2", "Tomador"}, {"3", "Intermediário"}};
// Shown after the prefix "NIF: " when a party has no CNPJ, CPF or NIF.
const MapaCodigos kSemNif = {
    {"0", "Não informado na nota de origem"}, {"1", "Dispensado do NIF"}, {"2", "Não exigência do NIF"}};
const MapaCodigos kImunidade = {
    {"0", "Imunidade (tipo não informado na nota de origem)"},
    {"1", "Patrimônio, renda ou serviços, uns dos outros (CF88, Art 150, VI, a)"},
    {"2", "Templos de qualquer culto (CF88, Art 150, VI, b)"},
    {"3",
     "Patrimônio, renda ou serviços dos partidos políticos, inclusive suas fundações, das entidades "
     "sindicais dos trabalhadores, das instituições de educação e de assistência social, sem fins "
     "lucrativos, atendidos os requisitos da lei (CF88, Art 150, VI, c)"},
    {"4", "Livros, jornais, periódicos e o papel destinado a sua impressão (CF88, Art 150, VI, d)"},
    {"5",
     "Fonogramas e videofonogramas musicais produzidos no Brasil contendo obras musicais ou "
     "literomusicais de autores brasileiros e/ou obras em geral interpretadas por artistas brasileiros "
     "bem como os suportes materiais ou arquivos digitais que os contenham, salvo na etapa de replicação "
     "industrial de mídias ópticas de leitura a laser (CF88, Art 150, VI, e)"}};
// Keys are compared as text, so the leading zero counts: "1" would not find "01" and would be
// printed as "código 1".
const MapaCodigos kCstPisCofins = {
    {"00", "Nenhum"},
    {"01", "Operação Tributável com Alíquota Básica"},
    {"02", "Operação Tributável com Alíquota Diferenciada"},
    {"03", "Operação Tributável com Alíquota por Unidade de Medida de Produto"},
    {"04", "Operação Tributável monofásica - Revenda a Alíquota Zero"},
    {"05", "Operação Tributável por Substituição Tributária"},
    {"06", "Operação Tributável a Alíquota Zero"},
    {"07", "Operação Tributável da Contribuição"},
    {"08", "Operação sem Incidência da Contribuição"},
    {"09", "Operação com Suspensão da Contribuição"}};
// _pisCofinsRetidos tests the code "1" of this map directly; the two must keep the same meaning.
const MapaCodigos kRetencaoPisCofins = {{"1", "Retido"}, {"2", "Não Retido"}};

// The layout's texts of regApTribSN, as the company form offers them.
const MapaCodigos& regimesApuracaoSn() {
    // Built on the first call and shared afterwards; the language makes the initialisation of a
    // local static safe across threads.
    static const MapaCodigos mapa = [] {
        MapaCodigos textos;
        for (const auto& [codigo, texto] : RegimeTributarioValidator::regimesApuracao()) {
            // The validator holds numeric codes while the XML gives text, so they become strings
            // without leading zeros and can be looked up by _traduz like the other maps.
            textos.emplace(std::to_string(codigo), texto);
        }
        return textos;
    }();
    return mapa;
}

// Reads in binary mode so the bytes arrive unchanged on every platform. A file that cannot be
// opened throws a runtime_error naming the path; an empty one gives an empty string.
std::string lerTexto(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::runtime_error("Asset do DANFSe não encontrado: " + arquivo.string());
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
}

namespace limite = danfse::limite;

// Trimmed text at a slash-separated path of children, cut to `maximo` characters; empty when
// any step is missing.
std::string _txt(const xmlNode* elemento, std::string_view caminho, std::size_t maximo = limite::kCodigo) {
    return danfse::cortarTexto(xmlnfse::aparar(xmlnfse::textoInterno(xmlnfse::caminho(elemento, caminho))),
                               maximo);
}

// An empty code stays empty (the cell shows "-"); a code outside the map is named as such.
std::string _traduz(const MapaCodigos& mapa, const std::string& codigo) {
    if (codigo.empty()) {
        return {};
    }
    // A code missing from the map is still shown, so the reader sees what the note holds: "7" in
    // kTributacaoIssqn becomes "código 7".
    const auto achado = mapa.find(codigo);
    return achado == mapa.end() ? "código " + codigo : achado->second;
}

// "01 - Operação Tributável com Alíquota Básica": codes whose text alone would hide which one.
std::string _codigoETexto(const MapaCodigos& mapa, const std::string& codigo) {
    // Empty and unknown codes go through _traduz, which already handles both; otherwise an empty
    // code would need its own test and an unknown one would have no text to follow the dash.
    const auto achado = mapa.find(codigo);
    return achado == mapa.end() ? _traduz(mapa, codigo) : codigo + " - " + achado->second;
}

// Parts of one cell joined by " / ", an empty part shown "-"; all empty is an empty cell.
std::string _composto(std::initializer_list<std::string> partes) {
    // "-" counts as empty because _moeda and _percentual return it for a missing value. Without
    // that, two missing rates would print "- / -" instead of leaving the cell empty.
    const auto vazia = [](const std::string& parte) { return parte.empty() || parte == "-"; };
    if (std::all_of(partes.begin(), partes.end(), vazia)) {
        return {};
    }
    std::string resultado;
    for (const auto& parte : partes) {
        // Parts keep their position, so {"A", "", "C"} gives "A / - / C" and still lines up with a
        // label such as "X / Y / Z". Testing resultado for emptiness is enough to find the first
        // part, since even an empty part adds a dash.
        resultado += (resultado.empty() ? "" : " / ") + (vazia(parte) ? std::string("-") : parte);
    }
    return resultado;
}

// Code points of a UTF-8 text, one string each.
std::vector<std::string> caracteres(std::string_view valor) {
    std::vector<std::string> lista;
    for (std::size_t i = 0; i < valor.size();) {
        std::size_t n = 1;
        // Bytes of the form 10xxxxxx continue the character before them, so "ç" (C3 A7) becomes
        // one entry of two bytes. n starts at 1, which keeps the loop advancing even when the text
        // begins with a stray continuation byte.
        while (i + n < valor.size() && (static_cast<unsigned char>(valor[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        lista.emplace_back(valor.substr(i, n));
        i += n;
    }
    return lista;
}

// Puts one character of the value in place of each '#'. With "##.###-###", "12345678" becomes
// "12.345-678". The characters are not checked to be digits.
std::string _mascara(const std::string& valor, std::string_view mascara) {
    const auto letras = caracteres(valor);
    // A value whose length does not fit the mask, an empty one included, is returned as written
    // instead of being padded or cut. The equality also keeps proxima within letras in the loop
    // below.
    if (letras.size() != static_cast<std::size_t>(std::count(mascara.begin(), mascara.end(), '#'))) {
        return valor;
    }
    std::string resultado;
    std::size_t proxima = 0;
    for (char c : mascara) {
        resultado += (c == '#') ? letras[proxima++] : std::string(1, c);
    }
    return resultado;
}

// CNPJ or CPF masked; a foreign party's NIF, or the reason it has none.
std::string _documento(const xmlNode* elemento) {
    std::string documento = _txt(elemento, "CNPJ");
    if (documento.empty()) {
        documento = _txt(elemento, "CPF");
    }
    if (documento.empty()) {
        // A NIF has no fixed format here, so it is returned without a mask.
        if (std::string nif = _txt(elemento, "NIF"); !nif.empty()) {
            return nif;
        }
        // A cNaoNIF of "1" gives "NIF: Dispensado do NIF"; a party with none of the four elements
        // gives an empty text.
        const std::string semNif = _txt(elemento, "cNaoNIF");
        return semNif.empty() ? std::string() : "NIF: " + _traduz(kSemNif, semNif);
    }
    // The mask follows the length, not the element the number came from. Eleven characters take
    // the CPF mask; anything else is offered the CNPJ one, which _mascara applies to exactly 14
    // characters.
    return _mascara(documento,
                    texto::contarCaracteres(documento) == 11 ? "###.###.###-##" : "##.###.###/####-##");
}

// Eleven digits split 5-4 after the area code and ten split 4-4: "1234567890" becomes "(12)
// 3456-7890". Any other length is shown as written.
std::string _telefone(const std::string& digitos) {
    return _mascara(digitos, texto::contarCaracteres(digitos) == 11 ? "(##) #####-####" : "(##) ####-####");
}

// Expects the element that directly holds xLgr, nro, xCpl and xBairro. City and postcode are not
// part of the result, because the sections show them in cells of their own.
std::string _endereco(const xmlNode* elemento) {
    std::string resultado;
    for (const char* parte : {"xLgr", "nro", "xCpl", "xBairro"}) {
        const std::string valor = _txt(elemento, parte, limite::kEndereco);
        // Skipping absent parts keeps the separators right: without xCpl the text has no ", , " in
        // the middle.
        if (valor.empty()) {
            continue;
        }
        resultado += (resultado.empty() ? "" : ", ") + valor;
    }
    // Each part is already limited, but four parts at the limit plus separators would exceed it,
    // so the joined text is cut again.
    return danfse::cortarTexto(resultado, limite::kEndereco);
}

// An amount or rate the layout does not allow stops the rendering: a DANFSe showing a value
// other than the document's would mislead whoever reads it.
[[noreturn]] void valorForaDoLeiaute(const std::string& texto) {
    // The offending text is quoted so the user can find it in the XML, cut to 30 so that a long
    // one does not swamp the message.
    throw ValidationException("O XML da NFS-e traz um valor fora do formato do leiaute nacional (\"" +
                              danfse::cortarTexto(texto, 30) + "\"). O DANFSe não foi gerado.");
}

// Does not treat absence as zero. Callers test for an empty text first, and decide themselves
// whether absence means a dash, a zero or a value to skip.
std::int64_t centavos(const std::string& decimal) {
    const auto valor = danfse::centavosDoLeiaute(decimal);
    if (!valor) {
        valorForaDoLeiaute(decimal);
    }
    return *valor;
}

// Absence and zero look different on the page: a missing element gives "-", while a zero written
// in the note is formatted as an amount.
std::string _moeda(const std::string& decimal) {
    return decimal.empty() ? "-" : MoedaFormatter::format(centavos(decimal));
}

// Like _moeda for rates: "-" when absent, an exception when the text breaks the layout, otherwise
// the text percentualDoLeiaute has already formatted.
std::string _percentual(const std::string& decimal) {
    if (decimal.empty()) {
        return "-";
    }
    const auto texto = danfse::percentualDoLeiaute(decimal);
    if (!texto) {
        valorForaDoLeiaute(decimal);
    }
    return *texto;
}

// Amounts in centavos and rates in hundredths, for comparisons; absent counts 0.
std::int64_t emCentavos(const std::string& texto) {
    return texto.empty() ? 0 : centavos(texto);
}

// A missing amount is not positive, but a malformed one still throws, so testing a value also
// validates it.
bool positivo(const std::string& texto) {
    return emCentavos(texto) > 0;
}

// Decides on the formatted text: any digit from 1 to 9 means the rate is not zero, so "0,00%" is
// rejected. The sign is not looked at, and a malformed rate throws from _percentual.
bool percentualPositivo(const std::string& texto) {
    return !texto.empty() && _percentual(texto).find_first_of("123456789") != std::string::npos;
}

// The wall-clock time the document wrote, in its own offset: a fiscal document shows its own
// time whatever the zone of the machine that prints it. A text without offset is local time.
std::optional<std::chrono::local_seconds> horaDoDocumento(const std::string& valor, const Relogio& relogio) {
    const auto lido = lerDataHoraIso(valor, relogio);
    if (!lido) {
        return std::nullopt;
    }
    if (lido->offset) {
        // Adding the offset to the instant gives back the time as written. For 23:30 at -03:00 the
        // instant is 02:30 UTC of the next day; three hours less is 23:30 again, on the right day.
        return std::chrono::local_seconds{lido->instante.time_since_epoch() + *lido->offset};
    }
    // Without an offset the text was read as local time of this clock, so the same clock has to
    // convert it back; another zone would shift the printed hour.
    return relogio.paraLocal(lido->instante);
}

std::string _dia(std::chrono::local_seconds hora) {
    // Rounds down instead of towards zero, so times before the epoch also fall on the right day.
    const std::chrono::year_month_day dia{std::chrono::floor<std::chrono::days>(hora)};
    char texto[16];
    // A normal date takes 10 characters plus the terminator. Even the widest year the type holds,
    // a sign and five digits, still fits in the 16 bytes.
    std::snprintf(texto, sizeof texto, "%02u/%02u/%04d", static_cast<unsigned>(dia.day()),
                  static_cast<unsigned>(dia.month()), static_cast<int>(dia.year()));
    return texto;
}

// A text that cannot be read as a date is shown as "-" and does not stop the rendering, unlike a
// malformed amount or rate.
std::string _data(const std::string& valor, const Relogio& relogio) {
    const auto hora = horaDoDocumento(valor, relogio);
    return hora ? _dia(*hora) : "-";
}

std::string _dataHora(const std::string& valor, const Relogio& relogio) {
    const auto hora = horaDoDocumento(valor, relogio);
    if (!hora) {
        return "-";
    }
    // Subtracting the start of the day leaves the time since midnight, which hh_mm_ss splits into
    // its fields.
    const std::chrono::hh_mm_ss doDia{*hora - std::chrono::floor<std::chrono::days>(*hora)};
    char texto[16];
    // The leading space separates the time from the date it is appended to.
    std::snprintf(texto, sizeof texto, " %02d:%02d:%02d", static_cast<int>(doDia.hours().count()),
                  static_cast<int>(doDia.minutes().count()), static_cast<int>(doDia.seconds().count()));
    return _dia(*hora) + texto;
}

// With one of the two taxes present the other counts as zero and the sum is still shown; the dash
// for absence needs both to be missing.
std::string _totalIbsCbs(const xmlNode* infNfse) {
    const std::string ibs = _txt(infNfse, "IBSCBS/totCIBS/gIBS/vIBSTot");
    const std::string cbs = _txt(infNfse, "IBSCBS/totCIBS/gCBS/vCBS");
    if (ibs.empty() && cbs.empty()) {
        return "-";
    }
    // Both parts are within the layout's 13 digits; the sum is checked all the same.
    const auto total = CadastroValidator::somar(emCentavos(ibs), emCentavos(cbs));
    // When the checked sum yields no value the cell shows "-" instead of a wrapped number.
    return total ? MoedaFormatter::format(*total) : "-";
}

// Ends with a slash because field names are appended directly; a name may itself be a path, such
// as "piscofins/vPis".
constexpr std::string_view kTribFed = "valores/trib/tribFed/";

std::string _tribFed(const xmlNode* infDps, std::string_view campo) {
    return _txt(infDps, std::string(kTribFed) + std::string(campo));
}

// Anything other than "1", a missing element included, means not retained. The totals of federal
// retentions, the list of withheld contributions and the federal section all rely on this one
// answer, so their cells agree with each other.
bool _pisCofinsRetidos(const xmlNode* infDps) {
    return _tribFed(infDps, "piscofins/tpRetPisCofins") == "1";
}

// The federal amounts withheld by the customer: CP, IRRF, CSLL and PIS/COFINS when retained.
std::int64_t _retencoesFederais(const xmlNode* infDps) {
    std::int64_t total = 0;
    for (const char* campo : {"vRetCP", "vRetIRRF", "vRetCSLL"}) {
        total += emCentavos(_tribFed(infDps, campo));
    }
    // vPis and vCofins are filled for the provider's own tax as well, and the code alone tells the
    // cases apart. Adding them without this test would lower the expected net value in
    // _retencaoAutorizada and break its comparison.
    if (_pisCofinsRetidos(infDps)) {
        total += emCentavos(_tribFed(infDps, "piscofins/vPis")) +
                 emCentavos(_tribFed(infDps, "piscofins/vCofins"));
    }
    return total;
}

// The retention the DPS declares, when the NFS-e's own values bear it out: the total withheld
// covers the ISSQN, or the net value is what is left once the ISSQN and the federal retentions
// (and the discounts, which some issuers take off the net value too) are withheld. The national
// API leaves vTotalRet out of many notes whose net value proves the withholding.
std::string _retencaoAutorizada(const xmlNode* infNfse, const xmlNode* infDps) {
    const std::string declarada = _txt(infDps, "valores/trib/tribMun/tpRetISSQN");
    const std::int64_t iss = emCentavos(_txt(infNfse, "valores/vISSQN"));
    // "1" is the code for no retention, and without a positive ISSQN there is nothing to withhold.
    // An absent tpRetISSQN ends here too.
    if (declarada.empty() || declarada == "1" || iss <= 0) {
        return "Não Retido";
    }
    const std::int64_t retido = emCentavos(_txt(infNfse, "valores/vTotalRet"));
    // The text is kept beside the number because an absent vLiq converts to 0, which could match a
    // computed remainder of zero and pass as proof.
    const std::string liquidoTexto = _txt(infNfse, "valores/vLiq");
    const std::int64_t liquido = emCentavos(liquidoTexto);
    const std::int64_t servico = emCentavos(_txt(infDps, "valores/vServPrest/vServ"));
    const std::int64_t descontos = emCentavos(_txt(infDps, "valores/vDescCondIncond/vDescIncond")) +
                                   emCentavos(_txt(infDps, "valores/vDescCondIncond/vDescCond"));
    // A service of 1000.00 with ISSQN 50.00 and IRRF 15.00 leaves 935.00. With a discount of
    // 10.00, a net value of 925.00 is accepted too. The comparison is exact to the centavo, so
    // 934.99 proves nothing.
    const std::int64_t semRetencoes = servico - iss - _retencoesFederais(infDps);
    const bool liquidoConfere =
        !liquidoTexto.empty() && (liquido == semRetencoes || liquido == semRetencoes - descontos);
    // In that example a vTotalRet of 65.00 covers the 50.00 of ISSQN and is enough by itself. An
    // absent vTotalRet counts as 0, cannot cover a positive ISSQN, and leaves the decision to the
    // net value.
    if (iss <= retido || liquidoConfere) {
        return _traduz(kRetencaoIssqn, declarada);
    }
    return "Não Retido";
}

// Takes the first source that applies: the "not informed" flag, the single Simples Nacional rate,
// then the three levels of government as amounts or rates.
std::string _linhaTotaisTributos(const xmlNode* infDps) {
    const std::string inicio = "Totais aproximados dos Tributos cfe. Lei nº 12.741/2012: ";
    // The provider chose not to inform them, or informs the Simples Nacional's single rate.
    if (!_txt(infDps, "valores/trib/totTrib/indTotTrib").empty()) {
        return inicio + "Não informado;";
    }
    if (const std::string simples = _txt(infDps, "valores/trib/totTrib/pTotTribSN"); !simples.empty()) {
        return inicio + "Simples Nacional: " + _percentual(simples) + ";";
    }
    std::vector<std::string> valores;
    std::vector<std::string> percentuais;
    // The order Fed, Est, Mun fixes the indices 0, 1 and 2 used when the sentence is put together
    // below; changing it would swap the labels.
    for (const char* esfera : {"Fed", "Est", "Mun"}) {
        valores.push_back(_txt(infDps, std::string("valores/trib/totTrib/vTotTrib/vTotTrib") + esfera));
        percentuais.push_back(_txt(infDps, std::string("valores/trib/totTrib/pTotTrib/pTotTrib") + esfera));
    }
    // Amounts take precedence. Rates are used when no amount is positive and at least one rate is
    // above zero, so a note with neither falls back to amounts and shows zeros in R$.
    const bool usarPercentuais = std::none_of(valores.begin(), valores.end(), positivo) &&
                                 std::any_of(percentuais.begin(), percentuais.end(), percentualPositivo);
    std::vector<std::string> partes;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& escolhido = usarPercentuais ? percentuais[i] : valores[i];
        // A missing level reads as zero here, not as a dash. With a federal amount and nothing
        // else, the other two levels show "R$ 0,00". The unit follows the choice made for the
        // whole line, so rates and amounts do not mix.
        if (usarPercentuais ? !percentualPositivo(escolhido) : !positivo(escolhido)) {
            partes.emplace_back(usarPercentuais ? "0,00%" : "R$ 0,00");
        } else if (usarPercentuais) {
            partes.push_back(_percentual(escolhido));
        } else {
            partes.push_back(_moeda(escolhido));
        }
    }
    return inicio + "Federais: " + partes[0] + "; Estaduais: " + partes[1] + "; Municipais: " + partes[2] +
           ";";
}

// The one place where cells are made from text, so the free-text limit holds for each value
// whatever limit was used to read it. Cells start without destaque; a caller that wants it sets it
// on the result.
Celula celula(std::string rotulo, const std::string& valor, double flex = 1) {
    return Celula{std::move(rotulo), danfse::cortarTexto(valor, limite::kTextoLivre), flex, false};
}

// Reads every value of the page from the parsed NFS-e.
class Montagem {
  public:
    // The document, the municipality table and the clock must outlive this object: it keeps
    // references and pointers to them, not copies. The key and the URL are owned.
    Montagem(const xmlDoc& doc, std::string chave, std::string urlConsulta,
             const danfse::TabelaMunicipios& municipios, const Relogio& relogio, SituacaoNfse situacao)
        : _chave(std::move(chave)),
          _urlConsulta(std::move(urlConsulta)),
          _municipios(municipios),
          _relogio(relogio),
          _situacao(situacao) {
        // The order matters, because each lookup starts from a pointer set before it: the DPS sits
        // inside infNFSe, and the customer and provider inside the DPS.
        _infNfse = filho(xmlnfse::raiz(doc), "infNFSe");
        _infDps = filho(filho(_infNfse, "DPS"), "infDPS");
        _emit = filho(_infNfse, "emit");
        _toma = filho(_infDps, "toma");
        _prest = filho(_infDps, "prest");
    }

    // Reads the whole note while building the list, so a malformed amount or rate throws here,
    // before any rendering starts. The blocks are given in page order, from header to footer.
    std::vector<danfse::Bloco> blocos() const {
        return {cabecalho(),
                identificacao(),
                prestador(),
                tomador(),
                Faixa{"DESTINATÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e", true, false},
                Faixa{"INTERMEDIÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e", true, false},
                servico(),
                tributacaoMunicipal(),
                tributacaoFederal(),
                tributacaoIbsCbs(),
                valorTotal(),
                Faixa{"INFORMAÇÕES COMPLEMENTARES", false, true},
                Faixa{_linhaTotaisTributos(_infDps), false, false},
                danfse::Espaco{},
                rodape()};
    }

  private:
    // Values of the NFS-e, the DPS, the issuer, the customer and the provider; codes and
    // amounts unless a larger limit is given.
    std::string n(std::string_view caminho, std::size_t maximo = limite::kCodigo) const {
        return _txt(_infNfse, caminho, maximo);
    }
    std::string d(std::string_view caminho, std::size_t maximo = limite::kCodigo) const {
        return _txt(_infDps, caminho, maximo);
    }
    std::string e(std::string_view caminho, std::size_t maximo = limite::kCodigo) const {
        return _txt(_emit, caminho, maximo);
    }
    std::string t(std::string_view caminho, std::size_t maximo = limite::kCodigo) const {
        return _txt(_toma, caminho, maximo);
    }
    std::string p(std::string_view caminho) const { return _txt(_prest, caminho); }

    // Prefers the name in the table for the given code. The caller chooses the fallback: the
    // customer section passes the code itself, while the service and tax sections pass the name
    // written in the note.
    std::string localMunicipio(const std::string& codigo, const std::string& alternativa) const {
        const auto nome = _municipios.nome(codigo);
        return nome ? std::string(*nome) : alternativa;
    }

    // With one of the two missing the other stays next to a dash; with both missing the result is
    // empty, and the header turns it into a dash through ouTraco.
    std::string municipioEmissor() const {
        return _composto({n("xLocEmi", limite::kNome), e("enderNac/UF")});
    }

    // Header lines are plain strings with a label in front, not cells, so they need their own
    // dash; an empty value would leave the label hanging.
    static std::string ouTraco(std::string texto) { return texto.empty() ? "-" : texto; }

    danfse::Cabecalho cabecalho() const {
        // The first value is true for environment "2", the same code that kAmbiente names
        // "Homologação".
        return {d("tpAmb") == "2", "Município: " + ouTraco(municipioEmissor()),
                "Ambiente Gerador: " + ouTraco(_traduz(kAmbienteGerador, n("ambGer"))),
                "Tipo de Ambiente: " + ouTraco(_traduz(kAmbiente, d("tpAmb")))};
    }

    // Has no default case, so a compiler can warn when a state is added to the enum. A generated
    // note leaves the switch and takes the text at the end.
    std::string situacao() const {
        switch (_situacao) {
            case SituacaoNfse::cancelada:
                return "NFS-e Cancelada";
            case SituacaoNfse::substituida:
                return "NFS-e Substituída";
            case SituacaoNfse::gerada:
                break;
        }
        return "NFS-e Gerada";
    }

    danfse::Identificacao identificacao() const {
        std::string finalidade = d("finNFSe");
        // The purpose may sit directly in the DPS or inside its IBSCBS group; the direct one wins
        // when both are filled.
        if (finalidade.empty()) {
            finalidade = d("IBSCBS/finNFSe");
        }
        const std::string tipoEmitente = d("tpEmit");
        // A missing tpEmit is shown as "Prestador", whereas a code outside the map still appears
        // as "código" and its value.
        Celula emitente = celula("EMITENTE DA NFS-E",
                                 tipoEmitente.empty() ? "Prestador" : _traduz(kEmitente, tipoEmitente));
        emitente.destaque = true;
        Secao dados{std::nullopt,
                    {Linha{{celula("CHAVE DE ACESSO DA NFS-E", _chave)}},
                     Linha{{celula("NÚMERO DA NFS-E", n("nNFSe")),
                            celula("COMPETÊNCIA DA NFS-E", _data(d("dCompet"), _relogio)),
                            celula("DATA E HORA DA EMISSÃO DA NFS-E", _dataHora(n("dhProc"), _relogio))}},
                     Linha{{celula("NÚMERO DA DPS", d("nDPS")), celula("SÉRIE DA DPS", d("serie")),
                            celula("DATA E HORA DA EMISSÃO DA DPS", _dataHora(d("dhEmi"), _relogio))}},
                     Linha{{emitente, celula("SITUAÇÃO DA NFS-E", situacao()),
                            celula("FINALIDADE", _traduz(kFinalidade, finalidade))}}}};
        return {std::move(dados), _urlConsulta,
                "A autenticidade desta NFS-e pode ser verificada pela leitura deste código QR ou pela "
                "consulta da "
                "chave de acesso no portal nacional da NFS-e"};
    }

    // Mixes two sources: identity, contact and address come from the issuer in the NFS-e, while
    // the three tax regime cells come from the provider element in the DPS. The city and state are
    // the same text as in the header.
    Secao prestador() const {
        return {"PRESTADOR / FORNECEDOR",
                {Linha{{celula("CNPJ / CPF / NIF", _documento(_emit), 2),
                        celula("Indicador Municipal (Inscrição)", e("IM"), 2),
                        celula("Telefone", _telefone(e("fone")), 2)}},
                 Linha{{celula("Nome / Nome Empresarial", e("xNome", limite::kNome), 4),
                        celula("Município / Sigla UF", municipioEmissor(), 2),
                        celula("Código IBGE / CEP",
                               _composto({_mascara(e("enderNac/cMun"), "#######"),
                                          _mascara(e("enderNac/CEP"), "##.###-###")}),
                               2)}},
                 Linha{{celula("Endereço", _endereco(filho(_emit, "enderNac")), 4),
                        celula("E-mail", e("email", limite::kEmail), 2)}},
                 Linha{{celula("Simples Nacional na Data de Competência",
                               _traduz(kOpcaoSimples, p("regTrib/opSimpNac")), 3),
                        celula("Regime de Apuração Tributária pelo SN",
                               _traduz(regimesApuracaoSn(), p("regTrib/regApTribSN")), 3),
                        celula("Regime Especial de Tributação",
                               _traduz(kRegimeEspecial, p("regTrib/regEspTrib")), 2)}}}};
    }

    Secao tomador() const {
        const std::string municipio = t("end/endNac/cMun");
        const xmlNode* exterior = xmlnfse::caminho(_toma, "end/endExt");
        // Without a table entry the customer's municipality is shown as its code. These two cells
        // start as a domestic address and are replaced below when the address is foreign.
        Celula local = celula("Município / Sigla UF", localMunicipio(municipio, municipio), 2);
        Celula codigos = celula(
            "Código IBGE / CEP",
            _composto({_mascara(municipio, "#######"), _mascara(t("end/endNac/CEP"), "##.###-###")}), 2);
        // The presence of endExt decides, even if its children are empty. Labels change together
        // with the values, and the postcode gets no mask because the CEP pattern is Brazilian.
        if (exterior != nullptr) {
            local = celula("Cidade / Estado, Província ou Região / País",
                           _composto({_txt(exterior, "xCidade"), _txt(exterior, "xEstProvReg"),
                                      _txt(exterior, "cPais")}),
                           2);
            codigos = celula("Código de Endereçamento Postal", _txt(exterior, "cEndPost"), 2);
        }
        // Street parts are read straight under "end", whereas the city sits one level lower, in
        // endNac or endExt. The street therefore prints the same way for domestic and foreign
        // addresses.
        return {"TOMADOR / ADQUIRENTE",
                {Linha{{celula("CNPJ / CPF / NIF", _documento(_toma), 2),
                        celula("Indicador Municipal (Inscrição)", t("IM"), 2),
                        celula("Telefone", _telefone(t("fone")), 2)}},
                 Linha{{celula("Nome / Nome Empresarial", t("xNome", limite::kNome), 4), std::move(local),
                        std::move(codigos)}},
                 Linha{{celula("Endereço", _endereco(filho(_toma, "end")), 4),
                        celula("E-mail", t("email", limite::kEmail), 2)}}}};
    }

    std::string localPrestacao() const {
        const std::string pais = d("serv/locPrest/cPaisPrestacao");
        if (!pais.empty()) {
            // The two empty parts keep the country in third place, as the cell's label orders it:
            // "US" gives "- / - / US".
            return _composto({"", "", pais});
        }
        // Without a country the place is a municipality, named from the table or else from the
        // note. The empty second part shows as a dash, so a name X prints as "X / -".
        return _composto(
            {localMunicipio(d("serv/locPrest/cLocPrestacao"), n("xLocPrestacao", limite::kNome)), ""});
    }

    // Codes are masked to their printed form: "010101" becomes "01.01.01", and a nine-digit NBS
    // code "123456789" becomes "1.2345.67.89". The long texts ask for the free-text limit
    // explicitly, because the default one is meant for codes and would cut them short.
    Secao servico() const {
        return {
            "SERVIÇO PRESTADO",
            {Linha{{celula(
                        "Código de Tributação Nacional/Municipal",
                        _composto({_mascara(d("serv/cServ/cTribNac"), "##.##.##"), d("serv/cServ/cTribMun")}),
                        2),
                    celula("Código da NBS", _mascara(d("serv/cServ/cNBS"), "#.####.##.##"), 2),
                    celula("Local da Prestação / Sigla UF / País", localPrestacao(), 3)}},
             Linha{{celula("", n("xTribNac", limite::kTextoLivre))}},
             Linha{{celula("Descrição do Serviço", d("serv/cServ/xDescServ", limite::kTextoLivre))}},
             Linha{
                 {celula("Informações Complementares", d("serv/infoCompl/xInfComp", limite::kTextoLivre))}}}};
    }

    // The kind of taxation and the immunity come from the DPS, while base, rate and tax come from
    // the NFS-e. The retention cell needs both, since _retencaoAutorizada checks the declaration
    // against the values.
    Secao tributacaoMunicipal() const {
        const std::string tribMun = "valores/trib/tribMun/";
        Secao secao{
            "TRIBUTAÇÃO MUNICIPAL (ISSQN)",
            {Linha{
                 {celula("Tipo de Tributação do ISSQN", _traduz(kTributacaoIssqn, d(tribMun + "tribISSQN")),
                         2),
                  celula("Município / Sigla UF / País de Incidência do ISSQN",
                         _composto({localMunicipio(n("cLocIncid"), n("xLocIncid", limite::kNome)), ""}), 3)}},
             Linha{{celula("BC ISSQN", _moeda(n("valores/vBC"))),
                    celula("Alíquota Aplicada", _percentual(n("valores/pAliqAplic"))),
                    celula("Retenção do ISSQN", _retencaoAutorizada(_infNfse, _infDps)),
                    celula("ISSQN Apurado", _moeda(n("valores/vISSQN")))}}}};
        // Immunity and export only when the note has them: most notes are neither.
        const std::string imunidade = d(tribMun + "tpImunidade");
        const std::string paisResultado = d(tribMun + "cPaisResult");
        // Either value is enough to add the line; the other cell then stays empty.
        if (!imunidade.empty() || !paisResultado.empty()) {
            secao.linhas.push_back(Linha{{celula("Tipo de Imunidade", _traduz(kImunidade, imunidade), 3),
                                          celula("País de Resultado do Serviço", paisResultado, 2)}});
        }
        return secao;
    }

    std::string tf(std::string_view campo) const {
        return danfse::cortarTexto(_tribFed(_infDps, campo), limite::kCodigo);
    }

    // The social contributions the customer withheld: CSLL, and PIS/COFINS when retained.
    std::pair<std::string, std::string> contribuicoesRetidas() const {
        // CSLL is a candidate whatever the PIS/COFINS code says, because vRetCSSL's own element
        // already means a withheld amount.
        std::vector<std::pair<const char*, std::string>> retidas = {{"CSLL", tf("vRetCSLL")}};
        if (_pisCofinsRetidos(_infDps)) {
            retidas.emplace_back("PIS", tf("piscofins/vPis"));
            retidas.emplace_back("COFINS", tf("piscofins/vCofins"));
        }
        std::int64_t total = 0;
        std::string descricao;
        for (const auto& [nome, valor] : retidas) {
            // Absent values must be skipped before centavos, which does not take an empty text as
            // zero. They also stay out of the description.
            if (valor.empty()) {
                continue;
            }
            total += centavos(valor);
            descricao += (descricao.empty() ? "" : "; ") + std::string(nome) + ": " + _moeda(valor);
        }
        // CSLL 10.00, PIS 6.50 and COFINS 30.00 give a total of 46.50 and a description of three
        // entries separated by "; ". With no entries both texts are empty, while a written zero
        // still yields an entry and a formatted total.
        return {descricao.empty() ? std::string() : MoedaFormatter::format(total), descricao};
    }

    // Sends PIS and COFINS to one side or the other: retained, they appear among the withheld
    // contributions and their own-debit cells stay empty; otherwise they appear as own debit. The
    // same amount is thus not shown twice.
    Secao tributacaoFederal() const {
        const bool retidos = _pisCofinsRetidos(_infDps);
        const auto [totalRetido, descricao] = contribuicoesRetidas();
        Secao secao{
            "TRIBUTAÇÃO FEDERAL (EXCETO CBS)",
            {Linha{{celula("IRRF", _moeda(tf("vRetIRRF"))),
                    celula("Contribuição Previdenciária - Retida", _moeda(tf("vRetCP"))),
                    celula("Contribuições Sociais - Retidas", totalRetido)}},
             Linha{
                 {celula("PIS - Débito Apuração Própria", retidos ? "" : _moeda(tf("piscofins/vPis"))),
                  celula("COFINS - Débito Apuração Própria", retidos ? "" : _moeda(tf("piscofins/vCofins"))),
                  celula("Descrição Contrib. Sociais - Retidas", descricao)}}}};
        // Tests for the element itself, not its values, so a note with an empty piscofins group
        // still gets the line, while a note without the group is spared a row of dashes.
        if (xmlnfse::caminho(_infDps, std::string(kTribFed) + "piscofins") != nullptr) {
            secao.linhas.push_back(
                Linha{{celula("Situação Tributária do PIS/COFINS",
                              _codigoETexto(kCstPisCofins, tf("piscofins/CST")), 2),
                       celula("BC PIS/COFINS", _moeda(tf("piscofins/vBCPisCofins"))),
                       celula("Alíquota PIS / COFINS", _composto({_percentual(tf("piscofins/pAliqPis")),
                                                                  _percentual(tf("piscofins/pAliqCofins"))})),
                       celula("Retenção do PIS/COFINS",
                              _traduz(kRetencaoPisCofins, tf("piscofins/tpRetPisCofins")))}});
        }
        return secao;
    }

    // The layout nests the classification in gIBSCBS; DPS stored by the first versions of the
    // program carry it one level up, and their DANFSe keeps showing it.
    std::string classificacaoIbsCbs(const char* campo) const {
        // The nested place wins when both are filled. The choice is made per field, so CST and
        // cClassTrib may come from different levels.
        const std::string oficial = d(std::string("IBSCBS/valores/trib/gIBSCBS/") + campo);
        return oficial.empty() ? d(std::string("IBSCBS/valores/trib/") + campo) : oficial;
    }

    Secao tributacaoIbsCbs() const {
        // Used twice in one cell: printed as the IBGE code, and as the key that finds the
        // municipality's name.
        const std::string localidade = n("IBSCBS/cLocalidadeIncid");
        // The classification and the operation indicator are declared in the DPS; bases, rates and
        // amounts are read from the NFS-e. Nothing is recalculated here, so the cells show the
        // figures the note carries.
        return {
            "TRIBUTAÇÃO IBS/CBS",
            {Linha{
                 {celula("CST / cClassTrib",
                         _composto({classificacaoIbsCbs("CST"), classificacaoIbsCbs("cClassTrib")}), 2),
                  celula("Indicador de Operação / Código IBGE Incidência / Município Incidência / Sigla UF",
                         _composto({d("IBSCBS/cIndOp"), localidade,
                                    localMunicipio(localidade, n("IBSCBS/xLocalidadeIncid", limite::kNome))}),
                         4)}},
             Linha{{celula("Exclusões e Reduções da Base de Cálculo", ""),
                    celula("Base de Cálculo Após Exclusões e Reduções", _moeda(n("IBSCBS/valores/vBC"))),
                    celula("Red. Alíquota IBS / Red. Alíquota CBS", ""),
                    celula("Alíquota - IBS UF / IBS Mun",
                           _composto({_percentual(n("IBSCBS/valores/uf/pIBSUF")),
                                      _percentual(n("IBSCBS/valores/mun/pIBSMun"))}))}},
             Linha{
                 {celula("Alíq. Efetiva Municipal - IBS", _percentual(n("IBSCBS/valores/mun/pAliqEfetMun"))),
                  celula("Valor Apurado Municipal - IBS",
                         _moeda(n("IBSCBS/totCIBS/gIBS/gIBSMunTot/vIBSMun"))),
                  celula("Alíq. Efetiva Estadual - IBS", _percentual(n("IBSCBS/valores/uf/pAliqEfetUF"))),
                  celula("Valor Apurado Estadual - IBS", _moeda(n("IBSCBS/totCIBS/gIBS/gIBSUFTot/vIBSUF")))}},
             Linha{{celula("Valor Total Apurado - IBS", _moeda(n("IBSCBS/totCIBS/gIBS/vIBSTot"))),
                    celula("Alíquota - CBS", _percentual(n("IBSCBS/valores/fed/pCBS"))),
                    celula("Alíquota Efetiva - CBS", _percentual(n("IBSCBS/valores/fed/pAliqEfetCBS"))),
                    celula("Valor Total Apurado - CBS", _moeda(n("IBSCBS/totCIBS/gCBS/vCBS")))}}}};
    }

    Secao valorTotal() const {
        // Built apart from the list because destaque has to be set before the cell is copied into
        // the braces below.
        Celula liquidoComIbsCbs =
            celula("VALOR LÍQUIDO DA NFS-e + IBS/CBS", _moeda(n("IBSCBS/totCIBS/vTotNF")), 2);
        liquidoComIbsCbs.destaque = true;
        // The service value and the discounts come from the DPS, the retentions and net values
        // from the NFS-e. The one figure computed here is the IBS/CBS total, which is the sum of
        // the two taxes.
        return {
            "VALOR TOTAL DA NFS-e",
            {Linha{{celula("VALOR DA OPERAÇÃO / SERVIÇO", _moeda(d("valores/vServPrest/vServ")), 2),
                    celula("Desconto Incondicionado", _moeda(d("valores/vDescCondIncond/vDescIncond")), 2),
                    celula("Desconto Condicionado", _moeda(d("valores/vDescCondIncond/vDescCond")), 2)}},
             Linha{{celula("Total das Retenções (ISSQN / Federais)", _moeda(n("valores/vTotalRet")), 2),
                    celula("VALOR LÍQUIDO DA NFS-e", _moeda(n("valores/vLiq")), 2),
                    celula("Total do IBS/CBS", _totalIbsCbs(_infNfse), 2), liquidoComIbsCbs}}}};
    }

    Secao rodape() const {
        // The date and signature cells hold a single space, not an empty text, so they stay blank
        // for handwriting instead of showing a dash.
        return {std::nullopt,
                {Linha{{celula("DATA CIENTIFICAÇÃO:", " ", 2), celula("IDENTIFICAÇÃO E ASSINATURA", " ", 2),
                        celula("Nº NFS-E / CHAVE NFS-E", _composto({n("nNFSe"), _chave}), 4)}}}};
    }

    std::string _chave;
    std::string _urlConsulta;
    const danfse::TabelaMunicipios& _municipios;
    const Relogio& _relogio;
    SituacaoNfse _situacao;
    // These five point into the tree owned by the document passed to the constructor and must not
    // be freed here.
    const xmlNode* _infNfse = nullptr;
    const xmlNode* _infDps = nullptr;
    const xmlNode* _emit = nullptr;
    const xmlNode* _toma = nullptr;
    const xmlNode* _prest = nullptr;
};

// Across the page of a note no longer valid; none for an authorised one.
std::string marcaDagua(SituacaoNfse situacao) {
    // Covers the same states as Montagem::situacao; a new state needs an entry in both, or the
    // watermark and the status cell will disagree.
    switch (situacao) {
        case SituacaoNfse::cancelada:
            return "CANCELADA";
        case SituacaoNfse::substituida:
            return "SUBSTITUÍDA";
        case SituacaoNfse::gerada:
            break;
    }
    return {};
}

}  // namespace

// Maps the stored status number to the state shown on the page. Numbers other than 4 and 5,
// unknown ones included, count as a generated note and therefore get no watermark.
SituacaoNfse situacaoDoStatus(int statusNota) {
    constexpr int kCancelada = 4;
    constexpr int kSubstituida = 5;
    switch (statusNota) {
        case kCancelada:
            return SituacaoNfse::cancelada;
        case kSubstituida:
            return SituacaoNfse::substituida;
        default:
            return SituacaoNfse::gerada;
    }
}

DanfsePdfBuilder::DanfsePdfBuilder()
    : DanfsePdfBuilder(configuracoes::pastaAssets(), configuracoes::urlPortal(), Relogio::sistema()) {}

// Stores its arguments without touching the disk; a wrong asset folder shows up at the first
// gerar, not here.
DanfsePdfBuilder::DanfsePdfBuilder(std::filesystem::path pastaAssets, std::string urlPortal,
                                   std::shared_ptr<const Relogio> relogio)
    : _pastaAssets(std::move(pastaAssets)), _urlPortal(std::move(urlPortal)), _relogio(std::move(relogio)) {}

// The path starts with a slash, so the portal address should come without one at its end. The key
// is appended as given, which is why gerar cuts it to the code limit first.
std::string DanfsePdfBuilder::urlConsulta(std::string_view chaveAcesso) const {
    return _urlPortal + "/ConsultaPublica/" + "?tpc=1&chave=" + std::string(chaveAcesso);
}

// The pointer to pagina leads to a non-const object even through a const Assets, and renderizarPdf
// receives it that way. Sharing it between threads therefore needs the mutex even after loading.
struct DanfsePdfBuilder::Assets {
    std::shared_ptr<danfse::Recursos> pagina;
    danfse::TabelaMunicipios municipios;
};

// Loads on first use and reuses the result afterwards. The caller must hold _mutex, since _assets
// is tested and set here without a lock of its own.
std::shared_ptr<const DanfsePdfBuilder::Assets> DanfsePdfBuilder::_carregarAssets() const {
    if (!_assets) {
        auto assets = std::make_shared<Assets>();
        assets->pagina = danfse::carregarRecursos({_pastaAssets / "fonts" / "Arimo-Regular.ttf",
                                                   _pastaAssets / "fonts" / "Arimo-Bold.ttf",
                                                   _pastaAssets / "logo" / "nfse_horizontal.png",
                                                   _pastaAssets / "logo" / "nfse_horizontal_cabecalho.jp2"});
        assets->municipios =
            danfse::TabelaMunicipios::ler(lerTexto(_pastaAssets / "tabelas" / "municipios.json"));
        // Assigned after both parts have loaded. If a file is missing the exception leaves _assets
        // empty, so the next call tries again instead of finding a half-filled set.
        _assets = std::move(assets);
    }
    return _assets;
}

// Fails with XmlImportException for XML that is not well formed, with ValidationException for an
// amount or rate outside the layout, and with runtime_error when the municipality table cannot be
// opened. The lock is held until the PDF is finished, so calls on one instance run one after the
// other.
std::string DanfsePdfBuilder::gerar(std::string_view chaveAcesso, std::string_view xmlNfse,
                                    SituacaoNfse situacao) const {
    // Pango's font map and the decoded logo are shared by the renderings of this instance.
    const std::lock_guard trava(_mutex);
    const auto assets = _carregarAssets();
    // The same decoding as the import: an NFS-e the import reads renders too (Latin-1 included).
    xmlnfse::XmlDocPtr doc;
    // Translates the parser's own exception into the one the import uses, keeping its message as
    // the detail; other exceptions pass through unchanged.
    try {
        doc = xmlnfse::lerXml(NfseXmlParser::textoDoArquivo(xmlNfse));
    } catch (const xmlnfse::XmlMalFormadoException& erro) {
        throw XmlImportException(XmlImportErroCategoria::xmlCorrompido, {}, {.detail = erro.what()});
    }
    // The key comes from the caller, not from the XML. The same shortened text feeds the cells and
    // the consultation URL, so the two cannot differ.
    const std::string chave = danfse::cortarTexto(chaveAcesso, danfse::limite::kCodigo);
    // Borrows doc, assets and the clock; the first two are locals declared earlier, so they are
    // destroyed after montagem.
    const Montagem montagem(*doc, chave, urlConsulta(chave), assets->municipios, *_relogio, situacao);
    return danfse::renderizarPdf(montagem.blocos(), *assets->pagina, "DANFSe v2.0", marcaDagua(situacao));
}

}  // namespace quenora
