/*
 * Checks that an access key and the XML documents received for it belong together. Two functions
 * look only at the characters of the key; the other two parse a document and compare its
 * identifiers with the expected ones. The answer is a plain yes or no, so a document that cannot
 * be parsed looks the same as one that does not match.
 */
#include "services/sefin/conferencia_documentos.h"

#include <algorithm>

#include "services/arquivos/xml_nfse_p.h"

namespace quenora::conferencia {

namespace {

std::string atributo(const xmlNode* elemento, const char* nome) {
    if (elemento == nullptr) {
        return {};
    }
    xmlChar* valor = xmlGetProp(elemento, reinterpret_cast<const xmlChar*>(nome));
    if (valor == nullptr) {
        return {};
    }
    // xmlGetProp returns a copy owned by the caller, so the text is taken over before the copy is
    // freed.
    std::string texto(reinterpret_cast<const char*>(valor));
    xmlFree(valor);
    return texto;
}

}  // namespace

bool chaveBemFormada(std::string_view chave) {
    return chave.size() == 50 &&
           std::all_of(chave.begin(), chave.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Positions 0 to 6 hold the municipality, 7 must be 1 or 2, 8 must be 2, and 9 to 22 hold the
// CNPJ; the remaining 27 digits are not compared. The length checks come first because the
// indexing depends on them.
bool chavePertenceADps(std::string_view chave, std::string_view codigoMunicipioIbge, std::string_view cnpj) {
    if (!chaveBemFormada(chave) || codigoMunicipioIbge.size() != 7 || cnpj.size() != 14) {
        return false;
    }
    const char ambienteGerador = chave[7];
    return chave.substr(0, 7) == codigoMunicipioIbge && (ambienteGerador == '1' || ambienteGerador == '2') &&
           chave[8] == '2' && chave.substr(9, 14) == cnpj;
}

bool nfseConfere(std::string_view xml, std::string_view chave, std::string_view idDps) noexcept {
    using namespace xmlnfse;
    try {
        // The size is checked before parsing, so an oversized document costs no parsing work.
        if (xml.size() > kTamanhoMaximoDocumento) {
            return false;
        }
        const auto doc = lerXml(xml);
        const xmlNode* topo = raiz(*doc);
        if (topo == nullptr || !casaNome(topo, "NFSe")) {
            return false;
        }
        const xmlNode* inf = filho(topo, "infNFSe");
        const xmlNode* dps = inf == nullptr ? nullptr : descendente(inf, "infDPS");
        return inf != nullptr && dps != nullptr && atributo(inf, "Id") == "NFS" + std::string(chave) &&
               atributo(dps, "Id") == idDps;
    } catch (...) {
        return false;
    }
}

bool eventoCancelamentoConfere(std::string_view xml, std::string_view chave) noexcept {
    using namespace xmlnfse;
    try {
        if (xml.size() > kTamanhoMaximoDocumento) {
            return false;
        }
        const auto doc = lerXml(xml);
        const xmlNode* topo = raiz(*doc);
        if (topo == nullptr || !casaNome(topo, "evento")) {
            return false;
        }
        // The key is compared after trimming the element's text, and the e101101 element must be
        // present in the same request.
        const xmlNode* pedido = descendente(topo, "infPedReg");
        return pedido != nullptr && aparar(textoInterno(filho(pedido, "chNFSe"))) == chave &&
               filho(pedido, "e101101") != nullptr;
    } catch (...) {
        return false;
    }
}

}  // namespace quenora::conferencia
