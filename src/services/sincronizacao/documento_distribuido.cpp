/*
 * Reads the XML of a distributed NFS-e or event into plain structures. Both readers first have
 * lerDocumento parse the text and check the root's name and namespace, then locate the inner
 * groups and copy out the fields. A missing required field, or one of the checked values in a
 * wrong format, ends in DocumentoIlegivelException, while optional fields stay empty. The nodes
 * belong to the parsed document, so it is held in a local until the reader returns.
 */
#include "services/sincronizacao/documento_distribuido.h"

#include <algorithm>
#include <charconv>

#include "core/formatters/data_hora_iso.h"
#include "services/arquivos/xml_nfse_p.h"

namespace quenora {

namespace {

using namespace xmlnfse;

bool soDigitos(std::string_view texto) {
    return !texto.empty() &&
           std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string textoDe(const xmlNode* elemento, std::string_view caminhoComBarras) {
    return aparar(textoInterno(caminho(elemento, caminhoComBarras)));
}

// Treats an absent element, an empty one and one with only white space alike: textoDe trims the
// text, and an empty result becomes none.
std::optional<std::string> opcional(const xmlNode* elemento, std::string_view caminhoComBarras) {
    auto texto = textoDe(elemento, caminhoComBarras);
    return texto.empty() ? std::nullopt : std::optional(std::move(texto));
}

std::string atributo(const xmlNode* elemento, const char* nome) {
    if (elemento == nullptr) {
        return {};
    }
    // xmlGetProp returns a newly allocated string, so it is copied and then released with xmlFree.
    xmlChar* valor = xmlGetProp(elemento, reinterpret_cast<const xmlChar*>(nome));
    if (valor == nullptr) {
        return {};
    }
    std::string texto(reinterpret_cast<const char*>(valor));
    xmlFree(valor);
    return aparar(texto);
}

// The whole text must be a number that fits in an int: "12" gives 12, while "12a", an empty text
// or an overflow gives padrao.
int numero(std::string_view texto, int padrao = 0) {
    int valor = padrao;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return erro == std::errc{} && fim == texto.data() + texto.size() ? valor : padrao;
}

// "1500", "1500.5", "1500.50" → centavos; none otherwise.
std::optional<std::int64_t> centavos(std::string_view texto) {
    const auto ponto = texto.find('.');
    const auto inteiro = texto.substr(0, ponto);
    const auto decimais = ponto == std::string_view::npos ? std::string_view{} : texto.substr(ponto + 1);
    // At most 15 integer digits keeps the result within 64 bits, since even 999999999999999.99
    // becomes 99999999999999999 centavos. A point needs one or two digits after it and at least
    // one before, so "1500.", ".50" and "1500.505" are all refused.
    if (!soDigitos(inteiro) || inteiro.size() > 15 || decimais.size() > 2 ||
        (ponto != std::string_view::npos && !soDigitos(decimais))) {
        return std::nullopt;
    }
    std::int64_t valor = 0;
    std::from_chars(inteiro.data(), inteiro.data() + inteiro.size(), valor);
    std::int64_t fracao = 0;
    if (!decimais.empty()) {
        std::from_chars(decimais.data(), decimais.data() + decimais.size(), fracao);
        // A single decimal digit stands for tenths: "1500.5" gives 1500 * 100 + 50 = 150050, where
        // without this step it would give 150005.
        if (decimais.size() == 1) {
            fracao *= 10;
        }
    }
    return valor * 100 + fracao;
}

XmlDocPtr lerDocumento(std::string_view xml, std::string_view raizEsperada) {
    XmlDocPtr doc;
    try {
        doc = lerXml(xml);
    } catch (const XmlMalFormadoException& erro) {
        throw DocumentoIlegivelException(std::string("XML ilegível: ") + erro.what());
    }
    const xmlNode* r = raiz(*doc);
    // The namespace is compared too, so an element with the right name from another layout is
    // refused before its fields are looked up.
    if (!casaNome(r, raizEsperada) || namespaceDe(r) != kNamespaceNfse) {
        throw DocumentoIlegivelException("o documento não é " + std::string(raizEsperada) +
                                         " do leiaute nacional (raiz " + std::string(nomeLocal(r)) + ")");
    }
    return doc;
}

std::string exigir(const xmlNode* elemento, std::string_view caminhoComBarras) {
    auto texto = textoDe(elemento, caminhoComBarras);
    if (texto.empty()) {
        throw DocumentoIlegivelException("campo ausente: " + std::string(caminhoComBarras));
    }
    return texto;
}

std::optional<TomadorDistribuido> lerTomador(const xmlNode* toma) {
    if (toma == nullptr) {
        return std::nullopt;
    }
    TomadorDistribuido t;
    auto documento = opcional(toma, "CNPJ");
    if (!documento) {
        documento = opcional(toma, "CPF");
    }
    // Only 14 digits (CNPJ) or 11 (CPF) are kept. Anything else leaves the document number empty
    // without rejecting the NFS-e, and the other fields are still read.
    if (documento && soDigitos(*documento) && (documento->size() == 14 || documento->size() == 11)) {
        t.documento = documento;
    }
    t.nome = textoDe(toma, "xNome");
    t.codigoMunicipioIbge = opcional(toma, "end/endNac/cMun");
    t.cep = opcional(toma, "end/endNac/CEP");
    t.logradouro = textoDe(toma, "end/xLgr");
    t.numero = textoDe(toma, "end/nro");
    t.complemento = opcional(toma, "end/xCpl");
    t.bairro = textoDe(toma, "end/xBairro");
    t.email = opcional(toma, "email");
    return t;
}

}  // namespace

NfseDistribuida lerNfseDistribuida(std::string_view xml, const Relogio& relogio) {
    const XmlDocPtr doc = lerDocumento(xml, "NFSe");
    const xmlNode* infNfse = filho(raiz(*doc), "infNFSe");
    const xmlNode* infDps = caminho(infNfse, "DPS/infDPS");
    if (infNfse == nullptr || infDps == nullptr) {
        throw DocumentoIlegivelException("NFS-e sem infNFSe/DPS/infDPS");
    }
    NfseDistribuida n;
    const std::string id = atributo(infNfse, "Id");
    // The Id may carry the prefix "NFS" before the key: 53 characters then become 50. After the
    // optional prefix is removed, exactly 50 digits must remain.
    n.chaveAcesso = id.rfind("NFS", 0) == 0 ? id.substr(3) : id;
    if (n.chaveAcesso.size() != 50 || !soDigitos(n.chaveAcesso)) {
        throw DocumentoIlegivelException("chave de acesso inválida no Id de infNFSe: " + id);
    }
    n.idDps = atributo(infDps, "Id");
    n.tpAmb = numero(exigir(infDps, "tpAmb"));
    n.cnpjPrestador = textoDe(infNfse, "emit/CNPJ");
    // The issuer's CNPJ comes first, then the provider's CNPJ in the DPS, and the issuer's CPF
    // last, so a CPF is used only when neither CNPJ is present.
    if (n.cnpjPrestador.empty()) {
        n.cnpjPrestador = textoDe(infDps, "prest/CNPJ");
    }
    if (n.cnpjPrestador.empty()) {
        n.cnpjPrestador = textoDe(infNfse, "emit/CPF");
    }
    n.serie = exigir(infDps, "serie");
    const std::string numeroDps = exigir(infDps, "nDPS");
    // The limit of 15 digits also keeps std::stoll below from overflowing and throwing an
    // exception of another type.
    if (!soDigitos(numeroDps) || numeroDps.size() > 15) {
        throw DocumentoIlegivelException("nDPS inválido: " + numeroDps);
    }
    n.numeroDps = std::stoll(numeroDps);
    const std::string competencia = exigir(infDps, "dCompet");
    if (competencia.size() < 7 || competencia[4] != '-') {
        throw DocumentoIlegivelException("dCompet inválida: " + competencia);
    }
    // Keeps year and month only: "2025-03-15" becomes "2025-03". The length test above makes index
    // 4 and this cut valid.
    n.competencia = competencia.substr(0, 7);
    const auto dhEmi = lerInstanteIso(exigir(infDps, "dhEmi"), relogio);
    if (!dhEmi) {
        throw DocumentoIlegivelException("dhEmi inválida");
    }
    n.dhEmi = *dhEmi;
    // Unlike dhEmi, a missing or unreadable processing time does not reject the document; the
    // field simply stays empty.
    n.dhProc = lerInstanteIso(textoDe(infNfse, "dhProc"), relogio);
    n.tomador = lerTomador(filho(infDps, "toma"));
    n.descricaoServico = exigir(infDps, "serv/cServ/xDescServ");
    n.codigoTribIss = exigir(infDps, "serv/cServ/cTribNac");
    n.codigoNbs = textoDe(infDps, "serv/cServ/cNBS");
    n.codigoMunicipioIbgePrestacao = opcional(infDps, "serv/locPrest/cLocPrestacao");
    const auto valor = centavos(exigir(infDps, "valores/vServPrest/vServ"));
    if (!valor) {
        throw DocumentoIlegivelException("vServ inválido");
    }
    n.valorCentavos = *valor;
    n.observacoes = opcional(infDps, "serv/infoCompl/xInfComp");
    return n;
}

EventoDistribuido lerEventoDistribuido(std::string_view xml, const Relogio& relogio) {
    const XmlDocPtr doc = lerDocumento(xml, "evento");
    const xmlNode* infEvento = filho(raiz(*doc), "infEvento");
    const xmlNode* infPedReg = caminho(infEvento, "pedRegEvento/infPedReg");
    if (infEvento == nullptr || infPedReg == nullptr) {
        throw DocumentoIlegivelException("evento sem infEvento/pedRegEvento/infPedReg");
    }
    EventoDistribuido e;
    e.chaveAcesso = exigir(infPedReg, "chNFSe");
    e.autor = opcional(infPedReg, "CNPJAutor");
    if (!e.autor) {
        e.autor = opcional(infPedReg, "CPFAutor");
    }
    // The event type is given by an element's name, not by a value: 'e' followed by six digits, so
    // "e101101" gives code 101101. Text nodes and other elements are skipped, and the search stops
    // at the first match. The reason is taken from that group's xMotivo, or from xDesc when that
    // is empty.
    for (const xmlNode* n = infPedReg->children; n != nullptr; n = n->next) {
        const std::string_view nome = n->type == XML_ELEMENT_NODE ? nomeLocal(n) : std::string_view{};
        if (nome.size() == 7 && nome[0] == 'e' && soDigitos(nome.substr(1))) {
            e.codigo = numero(nome.substr(1));
            e.motivo = opcional(n, "xMotivo");
            if (!e.motivo) {
                e.motivo = opcional(n, "xDesc");
            }
            break;
        }
    }
    // Code 0 means that no type group was found, so a group named "e000000" would be refused here
    // as well.
    if (e.codigo == 0) {
        throw DocumentoIlegivelException("evento sem o grupo do tipo (e<código>)");
    }
    e.dhProc = lerInstanteIso(textoDe(infEvento, "dhProc"), relogio);
    return e;
}

}  // namespace quenora
