/*
 * Turns a received DPS or cancellation request into a plain structure, refusing it by exception
 * when something is wrong. Both readers validate against the schema first, then parse, check the
 * root, the signature's place and the Id, and finally keep the received text for embedding in the
 * answer. ErroLayout reports a problem of form, RegraViolada a broken business rule with its code;
 * the first problem found ends the reading. The two verificar functions for tax rules work on the
 * filled DpsRecebida, so they must run after all its fields are read.
 */
#include "layout_dps.h"

#include "esquema_nfse.h"

#include <regex>
#include <vector>

#include "services/arquivos/xml_nfse_p.h"

namespace quenora::sandbox {

namespace {

using xmlnfse::kNamespaceNfse;
constexpr std::string_view kNamespaceDsig = "http://www.w3.org/2000/09/xmldsig#";

std::string nomeDe(const xmlNode* n) {
    return std::string(xmlnfse::nomeLocal(n));
}

// Skips text and comment nodes, so indentation between elements doesn't count when positions and
// numbers of children are checked.
std::vector<const xmlNode*> filhosElemento(const xmlNode* pai) {
    std::vector<const xmlNode*> filhos;
    for (const xmlNode* n = pai->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            filhos.push_back(n);
        }
    }
    return filhos;
}

// The schema first, as the API does: its message is what the taxpayer reads in the complement.
void validarEsquema(std::string_view xml) {
    if (auto erro = EsquemaNfse::padrao().validar(xml)) {
        throw ErroLayout(*erro);
    }
}

// Requires exactly two child elements in this order: the information block, then a Signature in
// the XML signature namespace. It looks at structure only and doesn't compute the signature.
void verificarAssinaturaPresente(const xmlNode* raiz, const xmlNode* info) {
    const auto filhos = filhosElemento(raiz);
    if (filhos.empty() || filhos.front() != info) {
        throw ErroLayout("'" + nomeDe(info) + "' deve ser o primeiro elemento de '" + nomeDe(raiz) + "'.");
    }
    if (filhos.size() != 2 || nomeDe(filhos[1]) != "Signature" ||
        xmlnfse::namespaceDe(filhos[1]) != kNamespaceDsig) {
        throw ErroLayout("'" + nomeDe(raiz) + "' deve conter '" + nomeDe(info) + "' seguido de 'Signature'.");
    }
}

// xmlGetProp returns a newly allocated string that the caller must release with xmlFree, hence the
// copy. A missing attribute gives an empty string, which later fails the Id comparison.
std::string atributo(const xmlNode* n, const char* nome) {
    xmlChar* valor = xmlGetProp(const_cast<xmlNode*>(n), reinterpret_cast<const xmlChar*>(nome));
    if (valor == nullptr) {
        return {};
    }
    std::string texto(reinterpret_cast<const char*>(valor));
    xmlFree(valor);
    return texto;
}

// Converts any parser exception to ErroLayout, so callers of the readers see a single type for a
// badly formed document.
xmlnfse::XmlDocPtr lerDocumento(std::string_view xml) {
    try {
        return xmlnfse::lerXml(xml);
    } catch (const std::exception& erro) {
        throw ErroLayout(std::string("XML mal formado: ") + erro.what());
    }
}

std::string texto(const xmlNode* base, std::string_view caminho) {
    return xmlnfse::textoInterno(xmlnfse::caminho(base, caminho));
}

// The root element's text as received: everything after the XML declaration.
std::string semDeclaracao(std::string_view xml) {
    // The text is cut, not serialised again from the tree, so the bytes of the element remain as
    // they were sent.
    if (xml.substr(0, 5) == "<?xml") {
        const auto fim = xml.find("?>");
        if (fim != std::string_view::npos) {
            xml.remove_prefix(fim + 2);
        }
    }
    while (!xml.empty() &&
           (xml.front() == ' ' || xml.front() == '\n' || xml.front() == '\r' || xml.front() == '\t')) {
        xml.remove_prefix(1);
    }
    return std::string(xml);
}

// A value longer than the width stays whole, so it makes the rebuilt Id differ instead of matching
// a shortened number.
std::string preencher(const std::string& valor, std::size_t largura) {
    return valor.size() >= largura ? valor : std::string(largura - valor.size(), '0') + valor;
}

// The schema admits values without decimals ("0", "15"); the sums take them too.
std::int64_t centavosDeValor(const xmlNode* base, std::string_view caminho) {
    const xmlNode* n = xmlnfse::caminho(base, caminho);
    // An absent element counts as zero, which lets optional discounts and withholdings be added
    // without testing each one.
    if (n == nullptr) {
        return 0;
    }
    const std::string texto = xmlnfse::textoInterno(n);
    // "15.50" is read here as 1550; "15" doesn't match the two-decimal form and falls to the line
    // below, giving 15 × 100 = 1500. The fallback needs text that starts with a number, since
    // std::stoll throws otherwise.
    if (auto v = lerDecimal2(texto)) {
        return *v;
    }
    return std::stoll(texto) * 100;
}

void lerTributacao(const xmlNode* inf, DpsRecebida& dps) {
    const xmlNode* tribMun = xmlnfse::caminho(inf, "valores/trib/tribMun");
    dps.tribIssqn = std::stoi(texto(tribMun, "tribISSQN"));
    // tpImunidade and cPaisResult are set only when their elements exist, because
    // verificarTributacao judges their presence as well as their value.
    if (const xmlNode* imunidade = xmlnfse::filho(tribMun, "tpImunidade")) {
        dps.tpImunidade = std::stoi(xmlnfse::textoInterno(imunidade));
    }
    if (const xmlNode* pais = xmlnfse::filho(tribMun, "cPaisResult")) {
        dps.cPaisResult = xmlnfse::textoInterno(pais);
    }
    dps.vDescIncondCentavos = centavosDeValor(inf, "valores/vDescCondIncond/vDescIncond");
    dps.vDescCondCentavos = centavosDeValor(inf, "valores/vDescCondIncond/vDescCond");
    const xmlNode* tribFed = xmlnfse::caminho(inf, "valores/trib/tribFed");
    if (tribFed != nullptr) {
        // These three withholdings always count. PIS and COFINS join them only when tpRetPisCofins
        // is "1": with 11.00, 1.50 and 1.00 the total is 1350, and 0.65 of PIS plus 3.00 of COFINS
        // raise it to 1715.
        dps.vRetFederalCentavos = centavosDeValor(tribFed, "vRetCP") + centavosDeValor(tribFed, "vRetIRRF") +
                                  centavosDeValor(tribFed, "vRetCSLL");
        if (const xmlNode* retencao = xmlnfse::caminho(tribFed, "piscofins/tpRetPisCofins");
            retencao != nullptr && xmlnfse::textoInterno(retencao) == "1") {
            dps.vRetFederalCentavos +=
                centavosDeValor(tribFed, "piscofins/vPis") + centavosDeValor(tribFed, "piscofins/vCofins");
        }
    }
    // Only a DPS that replaces another note has this block; otherwise both fields keep their
    // initial values.
    if (const xmlNode* subst = xmlnfse::filho(inf, "subst")) {
        dps.chSubstda = texto(subst, "chSubstda");
        dps.cMotivoSubst = texto(subst, "cMotivo");
    }
}

}  // namespace

// Converts local time with an explicit offset to a UTC instant, or returns nothing when the form
// or a range is wrong. 22:30:00-03:00 becomes 01:30:00 of the following day.
std::optional<std::chrono::sys_seconds> lerDataHoraComOffset(std::string_view texto) {
    // Static so that the expression is compiled once. The whole text must match, so a "Z" suffix,
    // fractions of a second or a missing offset are refused.
    static const std::regex kPadrao(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})([+-])(\d{2}):(\d{2}))");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(texto.begin(), texto.end(), m, kPadrao)) {
        return std::nullopt;
    }
    auto n = [&](int i) { return std::stoi(m[i].str()); };
    const std::chrono::year_month_day data{std::chrono::year{n(1)},
                                           std::chrono::month{static_cast<unsigned>(n(2))},
                                           std::chrono::day{static_cast<unsigned>(n(3))}};
    // The pattern only counts digits; data.ok() refuses dates such as February 30, and the
    // remaining tests bound the time and the offset. A leap second written as 60 is refused too.
    if (!data.ok() || n(4) > 23 || n(5) > 59 || n(6) > 59 || n(8) > 23 || n(9) > 59) {
        return std::nullopt;
    }
    const auto local = std::chrono::sys_days{data} + std::chrono::hours{n(4)} + std::chrono::minutes{n(5)} +
                       std::chrono::seconds{n(6)};
    const auto offset = std::chrono::hours{n(8)} + std::chrono::minutes{n(9)};
    // A negative offset means local time is behind UTC, so it is added to reach UTC; a positive
    // one is subtracted.
    return std::chrono::sys_seconds{m[7].str() == "-" ? local + offset : local - offset};
}

// Reads an unsigned decimal with exactly two places as an integer scaled by 100, avoiding floating
// point: "1234.50" gives 123450, while "15" and "1,50" give nothing. Thirteen integer digits at
// most keep the result well inside 64 bits. It is used for amounts and for rates alike.
std::optional<std::int64_t> lerDecimal2(std::string_view texto) {
    static const std::regex kPadrao(R"((\d{1,13})\.(\d{2}))");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(texto.begin(), texto.end(), m, kPadrao)) {
        return std::nullopt;
    }
    return std::stoll(m[1].str()) * 100 + std::stoll(m[2].str());
}

DpsRecebida lerDps(std::string_view xml) {
    // Has to come first: the conversions below call std::stoi and std::stoll directly on element
    // text and count on the schema having refused missing or non-numeric values.
    validarEsquema(xml);
    const auto doc = lerDocumento(xml);
    const xmlNode* raiz = xmlnfse::raiz(*doc);
    // Needed even after validation, because the same schema also admits the cancellation request.
    if (nomeDe(raiz) != "DPS") {
        throw ErroLayout("O documento enviado não é uma DPS (elemento raiz '" + nomeDe(raiz) + "').");
    }
    const xmlNode* inf = xmlnfse::filho(raiz, "infDPS");
    verificarAssinaturaPresente(raiz, inf);
    const std::string id = atributo(inf, "Id");

    DpsRecebida dps;
    dps.idDps = id;
    dps.tpAmb = std::stoi(texto(inf, "tpAmb"));
    dps.dhEmi = texto(inf, "dhEmi");
    const auto instante = lerDataHoraComOffset(dps.dhEmi);
    if (!instante) {
        throw ErroLayout("Data e hora inválida em 'DPS/infDPS/dhEmi': '" + dps.dhEmi + "'.");
    }
    dps.dhEmiInstante = *instante;
    dps.serie = texto(inf, "serie");
    dps.nDps = std::stoll(texto(inf, "nDPS"));
    dps.cLocEmi = texto(inf, "cLocEmi");
    const xmlNode* prest = xmlnfse::filho(inf, "prest");
    const xmlNode* documento = xmlnfse::filho(prest, "CNPJ");
    // Remembered apart from the document text because the Id below carries the kind of
    // registration, 2 for CNPJ and 1 for CPF.
    const bool ehCnpj = documento != nullptr;
    if (!ehCnpj) {
        documento = xmlnfse::filho(prest, "CPF");
    }
    if (documento == nullptr) {
        throw ErroLayout("O prestador deve ser identificado por CNPJ ou CPF.");
    }
    dps.documentoPrestador = xmlnfse::textoInterno(documento);
    if (const xmlNode* im = xmlnfse::filho(prest, "IM")) {
        dps.imPrestador = xmlnfse::textoInterno(im);
    }
    dps.opSimpNac = std::stoi(texto(prest, "regTrib/opSimpNac"));
    if (const xmlNode* apuracao = xmlnfse::caminho(prest, "regTrib/regApTribSN")) {
        dps.regApTribSN = std::stoi(xmlnfse::textoInterno(apuracao));
    }
    dps.regEspTrib = std::stoi(texto(prest, "regTrib/regEspTrib"));
    dps.cLocPrestacao = texto(inf, "serv/locPrest/cLocPrestacao");
    dps.cTribNac = texto(inf, "serv/cServ/cTribNac");
    dps.vServCentavos = lerDecimal2(texto(inf, "valores/vServPrest/vServ")).value_or(0);
    if (dps.vServCentavos <= 0) {
        throw ErroLayout(
            "O valor do serviço em 'DPS/infDPS/valores/vServPrest/vServ' deve ser maior que zero.");
    }
    dps.tpRetIssqn = std::stoi(texto(inf, "valores/trib/tribMun/tpRetISSQN"));
    // The rate is kept as a percentage times 100, so "2.50" becomes 250. With no element the
    // optional stays empty, which the regime rules read as "not stated".
    if (const xmlNode* aliquota = xmlnfse::caminho(inf, "valores/trib/tribMun/pAliq")) {
        dps.pAliqEscalada = lerDecimal2(xmlnfse::textoInterno(aliquota));
        if (!dps.pAliqEscalada) {
            throw ErroLayout(
                "A alíquota em 'DPS/infDPS/valores/trib/tribMun/pAliq' deve ter duas casas decimais.");
        }
    }
    lerTributacao(inf, dps);
    // Rebuilds the Id from the fields it summarises: series "1" becomes "00001" and number 42
    // becomes "000000000000042". With a seven-digit municipality the total is 3 + 7 + 1 + 14 + 5 +
    // 15 = 45 characters, and any difference from the received Id refuses the document.
    const std::string esperado = "DPS" + dps.cLocEmi + (ehCnpj ? "2" : "1") +
                                 preencher(dps.documentoPrestador, 14) + preencher(dps.serie, 5) +
                                 preencher(std::to_string(dps.nDps), 15);
    if (id != esperado) {
        throw ErroLayout("O Id de 'infDPS' (" + id +
                         ") não corresponde a cLocEmi, prestador, série e número (" + esperado + ").");
    }
    // The regime rules run before the taxation rules, so when a DPS breaks both, the taxpayer gets
    // the code of the regime.
    verificarRegimeTributario(dps);
    verificarTributacao(dps);
    dps.elementoDps = semDeclaracao(xml);
    return dps;
}

// Checks how the provider's Simples Nacional status, apportionment, special regime and ISS rate
// fit together. The order of the tests decides which code is reported when several are broken, and
// later tests lean on earlier ones having passed.
void verificarRegimeTributario(const DpsRecebida& dps) {
    constexpr int kNaoOptante = 1;
    constexpr int kMei = 2;
    constexpr int kMeEpp = 3;
    const std::string situacao = "opSimpNac=" + std::to_string(dps.opSimpNac) + ", regApTribSN=" +
                                 (dps.regApTribSN ? std::to_string(*dps.regApTribSN) : "ausente") +
                                 ", regEspTrib=" + std::to_string(dps.regEspTrib);
    // Together with the next test, this makes regApTribSN present exactly when opSimpNac is 3;
    // past both, its presence is settled for the rest of the function.
    if (dps.opSimpNac != kMeEpp && dps.regApTribSN) {
        throw RegraViolada(
            "E0162",
            "O regime de apuração dos tributos do Simples Nacional não deve ser informado para "
            "prestador não optante ou MEI.",
            situacao);
    }
    if (dps.opSimpNac == kMeEpp && !dps.regApTribSN) {
        throw RegraViolada(
            "E0166",
            "O regime de apuração dos tributos do Simples Nacional é obrigatório para prestador "
            "optante ME/EPP.",
            situacao);
    }
    if (dps.opSimpNac == kMei && dps.regEspTrib != 0) {
        throw RegraViolada("E0174", "Prestador MEI não pode informar regime especial de tributação.",
                           situacao);
    }
    // Comparing the optional with 1 is false when it is empty, so no separate presence test is
    // needed.
    if (dps.opSimpNac == kMeEpp && dps.regApTribSN == 1 && dps.regEspTrib != 0) {
        throw RegraViolada(
            "E0175",
            "Prestador ME/EPP com apuração pelo Simples Nacional não pode informar regime especial "
            "de tributação.",
            situacao);
    }
    // pAliq, with the municipality's agreement active: only an ME/EPP apportioning the ISS through the
    // Simples states its rate, and then always when the ISS is withheld.
    const bool retido = dps.tpRetIssqn != 1;
    // True, for instance, with opSimpNac 3, regApTribSN 1 and tpRetIssqn 2. The three tests below
    // then demand a rate when this holds, refuse one when it doesn't, and check its range.
    const bool informaAliquota = dps.opSimpNac == kMeEpp && dps.regApTribSN == 1 && retido;
    // Writes the scaled rate digit by digit to keep a zero in the tenths: 205 gives "2", "0" and
    // "5", shown as 2.05.
    const std::string comAliquota = situacao + ", tpRetISSQN=" + std::to_string(dps.tpRetIssqn) + ", pAliq=" +
                                    (dps.pAliqEscalada ? std::to_string(*dps.pAliqEscalada / 100) + "." +
                                                             std::to_string(*dps.pAliqEscalada % 100 / 10) +
                                                             std::to_string(*dps.pAliqEscalada % 10)
                                                       : "ausente");
    if (informaAliquota && !dps.pAliqEscalada) {
        throw RegraViolada(
            "E0625",
            "A alíquota do ISSQN é obrigatória para prestador ME/EPP com apuração pelo Simples "
            "Nacional e ISSQN retido.",
            comAliquota);
    }
    // Names the non-opting provider and the ME/EPP only, so a rate stated by an MEI (opSimpNac 2)
    // isn't refused by this test.
    if (!informaAliquota && dps.pAliqEscalada && (dps.opSimpNac == kNaoOptante || dps.opSimpNac == kMeEpp)) {
        throw RegraViolada(
            "E0621",
            "A alíquota do ISSQN não deve ser informada: o município emissor tem convênio ativo "
            "com o Sistema Nacional e ela é definida pelo próprio sistema.",
            comAliquota);
    }
    // The dereference depends on the E0625 test above, which has already thrown if the rate was
    // missing. Both limits are allowed: 180 and 500 stand for 1.80% and 5.00%.
    if (informaAliquota && (*dps.pAliqEscalada < 180 || *dps.pAliqEscalada > 500)) {
        throw RegraViolada("E0635", "A alíquota do ISSQN deve estar entre 1,80% e 5,00%.", comAliquota);
    }
}

// Checks that the kind of operation agrees with the regime, the withholding, the immunity type,
// the result country and the discounts. As with the regime rules, the first failure is the one
// reported.
void verificarTributacao(const DpsRecebida& dps) {
    constexpr int kTributavel = 1;
    constexpr int kImunidade = 2;
    constexpr int kExportacao = 3;
    const std::string situacao = "tribISSQN=" + std::to_string(dps.tribIssqn) +
                                 ", regEspTrib=" + std::to_string(dps.regEspTrib) +
                                 ", tpRetISSQN=" + std::to_string(dps.tpRetIssqn);
    if (dps.tribIssqn != kTributavel && dps.regEspTrib != 0) {
        throw RegraViolada("E0172",
                           "O regime especial de tributação só pode ser informado para operação tributável "
                           "(tribISSQN 1).",
                           situacao);
    }
    if (dps.tribIssqn != kTributavel && dps.tpRetIssqn != 1) {
        throw RegraViolada("E0266",
                           "Não há retenção do ISSQN em operação imune, de exportação ou sem incidência.",
                           situacao);
    }
    // Comparing the two conditions for inequality catches both mistakes at once: an immune
    // operation without its type, and a type on any other operation. The message is then chosen by
    // whether the type is present.
    if ((dps.tribIssqn == kImunidade) != dps.tpImunidade.has_value()) {
        throw RegraViolada("E0258",
                           dps.tpImunidade ? "O tipo de imunidade só deve ser informado para operação imune."
                                           : "O tipo de imunidade é obrigatório para operação imune.",
                           situacao);
    }
    // The country has to be present for an export and absent otherwise; the second part also
    // refuses "BR" as the result country of an export.
    if ((dps.tribIssqn == kExportacao) != dps.cPaisResult.has_value() ||
        (dps.cPaisResult && *dps.cPaisResult == "BR")) {
        throw RegraViolada("E0254",
                           "O país de resultado do serviço é obrigatório na exportação, deve ser outro que "
                           "não o Brasil e só deve ser informado na exportação.",
                           situacao + ", cPaisResult=" + dps.cPaisResult.value_or("ausente"));
    }
    // Discounts equal to the full service value are accepted. The limit keeps the tax base
    // computed by montarNfse from falling below zero.
    if (dps.vDescIncondCentavos + dps.vDescCondCentavos > dps.vServCentavos) {
        throw RegraViolada("E0431", "A soma dos descontos não pode ser maior que o valor do serviço.",
                           "vServ=" + std::to_string(dps.vServCentavos) + ", descontos=" +
                               std::to_string(dps.vDescIncondCentavos + dps.vDescCondCentavos));
    }
}

// Follows the same sequence as lerDps, for a cancellation request with event 101101. Numeric
// fields again count on the schema check made first.
EventoRecebido lerEvento(std::string_view xml) {
    validarEsquema(xml);
    const auto doc = lerDocumento(xml);
    const xmlNode* raiz = xmlnfse::raiz(*doc);
    if (nomeDe(raiz) != "pedRegEvento") {
        throw ErroLayout("O documento enviado não é um pedido de registro de evento (elemento raiz '" +
                         nomeDe(raiz) + "').");
    }
    const xmlNode* inf = xmlnfse::filho(raiz, "infPedReg");
    verificarAssinaturaPresente(raiz, inf);
    const std::string id = atributo(inf, "Id");
    EventoRecebido evento;
    evento.idPedido = id;
    evento.tpAmb = std::stoi(texto(inf, "tpAmb"));
    const xmlNode* autor = xmlnfse::filho(inf, "CNPJAutor");
    // The author is identified by CNPJ or, when that element is absent, by CPF; either one ends up
    // in cnpjAutor.
    evento.cnpjAutor = xmlnfse::textoInterno(autor != nullptr ? autor : xmlnfse::filho(inf, "CPFAutor"));
    evento.chNfse = texto(inf, "chNFSe");
    evento.codigoEvento = "101101";
    evento.codigoMotivo = std::stoi(texto(inf, "e101101/cMotivo"));
    evento.xMotivo = texto(inf, "e101101/xMotivo");
    // The Id must be "PRE", the note's key and the event code: with a 50-digit key, 3 + 50 + 6 =
    // 59 characters. This ties the Id to the note named in chNFSe.
    const std::string esperado = "PRE" + evento.chNfse + evento.codigoEvento;
    if (id != esperado) {
        throw ErroLayout("O Id de 'infPedReg' (" + id + ") não corresponde à chave e ao evento (" + esperado +
                         ").");
    }
    // Kept as text because montarEvento places the request unchanged inside the registered event.
    evento.elementoPedido = semDeclaracao(xml);
    return evento;
}

}  // namespace quenora::sandbox
