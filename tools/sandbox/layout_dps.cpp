#include "layout_dps.h"

#include "campos_linha.h"

#include <functional>
#include <regex>
#include <vector>

#include "services/arquivos/xml_nfse_p.h"

namespace quenora::sandbox {

namespace {

using xmlnfse::kNamespaceNfse;
constexpr std::string_view kNamespaceDsig = "http://www.w3.org/2000/09/xmldsig#";

using Verificador = std::function<void(const xmlNode*, const std::string& caminho)>;

// One position of a sequence: one of `nomes` (a choice when several), required or not.
struct Posicao {
    std::vector<std::string> nomes;
    bool obrigatorio = true;
    Verificador verificar;
};

std::string nomeDe(const xmlNode* n) {
    return std::string(xmlnfse::nomeLocal(n));
}

std::vector<const xmlNode*> filhosElemento(const xmlNode* pai) {
    std::vector<const xmlNode*> filhos;
    for (const xmlNode* n = pai->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            filhos.push_back(n);
        } else if (n->type == XML_TEXT_NODE) {
            const std::string texto = xmlnfse::textoInterno(n);
            if (texto.find_first_not_of(" \t\r\n") != std::string::npos) {
                throw ErroLayout("Texto não permitido dentro de '" + nomeDe(pai) + "'.");
            }
        }
    }
    return filhos;
}

// Walks the children of `pai` against the positions in order.
void sequencia(const xmlNode* pai, const std::string& caminho, const std::vector<Posicao>& posicoes) {
    const auto filhos = filhosElemento(pai);
    std::size_t i = 0;
    for (const auto& posicao : posicoes) {
        const bool casa = i < filhos.size() && std::find(posicao.nomes.begin(), posicao.nomes.end(),
                                                         nomeDe(filhos[i])) != posicao.nomes.end();
        if (!casa) {
            if (posicao.obrigatorio) {
                std::string nomes;
                for (const auto& nome : posicao.nomes) {
                    nomes += (nomes.empty() ? "" : "|") + nome;
                }
                throw ErroLayout("Elemento '" + nomes + "' ausente ou fora de ordem em '" + caminho + "'.");
            }
            continue;
        }
        const xmlNode* filho = filhos[i++];
        if (xmlnfse::namespaceDe(filho) != kNamespaceNfse) {
            throw ErroLayout("Elemento '" + caminho + "/" + nomeDe(filho) + "' fora do namespace da NFS-e.");
        }
        if (posicao.verificar) {
            posicao.verificar(filho, caminho + "/" + nomeDe(filho));
        }
    }
    if (i < filhos.size()) {
        throw ErroLayout("Elemento '" + nomeDe(filhos[i]) + "' não esperado em '" + caminho + "'.");
    }
}

Posicao obrigatorio(std::vector<std::string> nomes, Verificador verificar = {}) {
    return {std::move(nomes), true, std::move(verificar)};
}
Posicao opcional(std::vector<std::string> nomes, Verificador verificar = {}) {
    return {std::move(nomes), false, std::move(verificar)};
}

std::string textoSimples(const xmlNode* n, const std::string& caminho) {
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            throw ErroLayout("'" + caminho + "' deve conter apenas texto.");
        }
    }
    return xmlnfse::textoInterno(n);
}

// Text that matches `padrao` entirely.
Verificador formato(const std::string& padrao, std::string descricao) {
    auto expressao = std::make_shared<const std::regex>(padrao);
    return [expressao, descricao = std::move(descricao)](const xmlNode* n, const std::string& caminho) {
        const std::string valor = textoSimples(n, caminho);
        if (!std::regex_match(valor, *expressao)) {
            throw ErroLayout("Valor '" + valor + "' inválido em '" + caminho + "': " + descricao + ".");
        }
    };
}

Verificador tamanho(std::size_t minimo, std::size_t maximo) {
    return [minimo, maximo](const xmlNode* n, const std::string& caminho) {
        const std::string valor = textoSimples(n, caminho);
        std::size_t caracteres = 0;
        for (const unsigned char c : valor) {
            caracteres += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        if (caracteres < minimo || caracteres > maximo) {
            throw ErroLayout("'" + caminho + "' deve ter de " + std::to_string(minimo) + " a " +
                             std::to_string(maximo) + " caracteres (tem " + std::to_string(caracteres) +
                             ").");
        }
    };
}

Verificador grupo(std::vector<Posicao> posicoes) {
    auto compartilhadas = std::make_shared<const std::vector<Posicao>>(std::move(posicoes));
    return [compartilhadas](const xmlNode* n, const std::string& caminho) {
        sequencia(n, caminho, *compartilhadas);
    };
}

const std::string kDataHora = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2})";
const std::string kValor = R"(\d{1,13}\.\d{2})";

Verificador endereco() {
    return grupo({
        obrigatorio({"endNac", "endExt"},
                    grupo({opcional({"cMun"}, formato(R"(\d{7})", "código IBGE de 7 dígitos")),
                           opcional({"CEP"}, formato(R"(\d{8})", "CEP de 8 dígitos")), opcional({"cPais"}),
                           opcional({"cEndPost"}), opcional({"xCidade"}), opcional({"xEstProvReg"})})),
        obrigatorio({"xLgr"}, tamanho(0, 255)),
        obrigatorio({"nro"}, tamanho(0, 60)),
        opcional({"xCpl"}, tamanho(1, 156)),
        obrigatorio({"xBairro"}, tamanho(0, 60)),
    });
}

Verificador pessoa(bool prestador) {
    std::vector<Posicao> posicoes = {
        obrigatorio({"CNPJ", "CPF", "NIF", "cNaoNIF"},
                    [](const xmlNode* n, const std::string& caminho) {
                        const std::string nome = nomeDe(n);
                        if (nome == "CNPJ") {
                            formato(R"(\d{14})", "CNPJ de 14 dígitos")(n, caminho);
                        } else if (nome == "CPF") {
                            formato(R"(\d{11})", "CPF de 11 dígitos")(n, caminho);
                        }
                    }),
        opcional({"CAEPF"}),
        opcional({"IM"}, tamanho(1, 15)),
        opcional({"xNome"}, tamanho(1, 300)),
        opcional({"end"}, endereco()),
        opcional({"fone"}, formato(R"(\d{6,20})", "telefone só com dígitos")),
        opcional({"email"}, tamanho(1, 80)),
    };
    if (prestador) {
        posicoes.push_back(
            obrigatorio({"regTrib"}, grupo({
                                         obrigatorio({"opSimpNac"}, formato("[123]", "1, 2 ou 3")),
                                         opcional({"regApTribSN"}, formato("[123]", "1, 2 ou 3")),
                                         obrigatorio({"regEspTrib"}, formato("[0-9]", "um dígito")),
                                     })));
    }
    return grupo(std::move(posicoes));
}

Verificador servico() {
    return grupo({
        obrigatorio({"locPrest"}, grupo({obrigatorio({"cLocPrestacao", "cPaisPrestacao"},
                                                     formato(R"(\d{7}|[A-Z]{2})", "município ou país"))})),
        obrigatorio({"cServ"}, grupo({
                                   obrigatorio({"cTribNac"}, formato(R"(\d{6})", "código de 6 dígitos")),
                                   opcional({"cTribMun"}, formato(R"(\d{3})", "código de 3 dígitos")),
                                   opcional({"cNBS"}, formato(R"(\d{9})", "código NBS de 9 dígitos")),
                                   obrigatorio({"xDescServ"}, tamanho(1, 2000)),
                                   opcional({"cIntContrib"}),
                               })),
        opcional({"comExt"}),
        opcional({"obra"}),
        opcional({"atvEvento"}),
        opcional({"infoCompl"}, grupo({opcional({"idDocTec"}), opcional({"docRef"}),
                                       opcional({"xInfComp"}, tamanho(1, 2000))})),
    });
}

Verificador valores() {
    return grupo({
        obrigatorio({"vServPrest"},
                    grupo({opcional({"vReceb"}, formato(kValor, "valor com duas casas decimais")),
                           obrigatorio({"vServ"}, formato(kValor, "valor com duas casas decimais"))})),
        opcional({"vDescCondIncond"}),
        opcional({"vDedRed"}),
        obrigatorio(
            {"trib"},
            grupo({
                obrigatorio({"tribMun"}, grupo({
                                             obrigatorio({"tribISSQN"}, formato("[1-4]", "1 a 4")),
                                             opcional({"cPaisResult"}),
                                             opcional({"tpImunidade"}),
                                             opcional({"exigSusp"}),
                                             opcional({"BM"}),
                                             obrigatorio({"tpRetISSQN"}, formato("[123]", "1, 2 ou 3")),
                                             opcional({"pAliq"}, formato(R"(\d{1,2}\.\d{2})", "alíquota")),
                                         })),
                opcional({"tribFed"}),
                obrigatorio({"totTrib"},
                            grupo({obrigatorio({"vTotTrib", "pTotTrib", "indTotTrib", "pTotTribSN"})})),
            })),
    });
}

Verificador ibsCbs() {
    return grupo({
        opcional({"finNFSe"}),
        opcional({"indFinal"}),
        obrigatorio({"cIndOp"}, formato(R"(\d{6})", "código de 6 dígitos")),
        opcional({"tpOper"}),
        opcional({"gRefNFSe"}),
        opcional({"tpEnteGov"}),
        opcional({"indDest"}, formato("[01]", "0 ou 1")),
        opcional({"dest"}),
        opcional({"imovel"}),
        obrigatorio({"valores"}),
    });
}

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

std::string atributo(const xmlNode* n, const char* nome) {
    xmlChar* valor = xmlGetProp(const_cast<xmlNode*>(n), reinterpret_cast<const xmlChar*>(nome));
    if (valor == nullptr) {
        return {};
    }
    std::string texto(reinterpret_cast<const char*>(valor));
    xmlFree(valor);
    return texto;
}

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

std::string preencher(const std::string& valor, std::size_t largura) {
    return valor.size() >= largura ? valor : std::string(largura - valor.size(), '0') + valor;
}

}  // namespace

std::optional<std::chrono::sys_seconds> lerDataHoraComOffset(std::string_view texto) {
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
    if (!data.ok() || n(4) > 23 || n(5) > 59 || n(6) > 59 || n(8) > 23 || n(9) > 59) {
        return std::nullopt;
    }
    const auto local = std::chrono::sys_days{data} + std::chrono::hours{n(4)} + std::chrono::minutes{n(5)} +
                       std::chrono::seconds{n(6)};
    const auto offset = std::chrono::hours{n(8)} + std::chrono::minutes{n(9)};
    return std::chrono::sys_seconds{m[7].str() == "-" ? local + offset : local - offset};
}

std::optional<std::int64_t> lerDecimal2(std::string_view texto) {
    static const std::regex kPadrao(R"((\d{1,13})\.(\d{2}))");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(texto.begin(), texto.end(), m, kPadrao)) {
        return std::nullopt;
    }
    return std::stoll(m[1].str()) * 100 + std::stoll(m[2].str());
}

DpsRecebida lerDps(std::string_view xml) {
    const auto doc = lerDocumento(xml);
    const xmlNode* raiz = xmlnfse::raiz(*doc);
    if (nomeDe(raiz) != "DPS" || xmlnfse::namespaceDe(raiz) != kNamespaceNfse) {
        throw ErroLayout("O elemento raiz deve ser 'DPS' no namespace " + std::string(kNamespaceNfse) + ".");
    }
    if (atributo(raiz, "versao") != "1.01") {
        throw ErroLayout("Versão do leiaute da DPS não suportada: '" + atributo(raiz, "versao") +
                         "' (esperado 1.01).");
    }
    const xmlNode* inf = xmlnfse::filho(raiz, "infDPS");
    if (inf == nullptr) {
        throw ErroLayout("Elemento 'infDPS' ausente.");
    }
    verificarAssinaturaPresente(raiz, inf);
    const std::string id = atributo(inf, "Id");
    static const std::regex kId(R"(DPS\d{42})");
    if (!std::regex_match(id, kId)) {
        throw ErroLayout("Atributo Id de 'infDPS' inválido: '" + id +
                         "' (esperado DPS seguido de 42 dígitos).");
    }
    // Built once: the checks compile their patterns.
    static const std::vector<Posicao> kInfDps = {
        obrigatorio({"tpAmb"}, formato("[12]", "1 ou 2")),
        obrigatorio({"dhEmi"}, formato(kDataHora, "data e hora AAAA-MM-DDThh:mm:ss com fuso")),
        obrigatorio({"verAplic"}, tamanho(1, 20)),
        obrigatorio({"serie"}, formato(R"(\d{1,5})", "de 1 a 5 dígitos")),
        obrigatorio({"nDPS"}, formato(R"([1-9]\d{0,14})", "número de 1 a 15 dígitos sem zeros à esquerda")),
        obrigatorio({"dCompet"}, formato(R"(\d{4}-\d{2}-\d{2})", "data AAAA-MM-DD")),
        obrigatorio({"tpEmit"}, formato("[123]", "1, 2 ou 3")),
        opcional({"cMotivoEmisTI"}),
        opcional({"chNFSeRej"}),
        opcional({"finNFSe"}, formato("[0-9]", "um dígito")),
        obrigatorio({"cLocEmi"}, formato(R"(\d{7})", "código IBGE de 7 dígitos")),
        opcional({"subst"}),
        obrigatorio({"prest"}, pessoa(true)),
        opcional({"toma"}, pessoa(false)),
        opcional({"interm"}, pessoa(false)),
        obrigatorio({"serv"}, servico()),
        obrigatorio({"valores"}, valores()),
        opcional({"IBSCBS"}, ibsCbs()),
    };
    sequencia(inf, "DPS/infDPS", kInfDps);
    conferirCamposDeLinha(inf);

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
    dps.cLocPrestacao = texto(inf, "serv/locPrest/cLocPrestacao");
    dps.cTribNac = texto(inf, "serv/cServ/cTribNac");
    dps.vServCentavos = lerDecimal2(texto(inf, "valores/vServPrest/vServ")).value_or(0);
    if (dps.vServCentavos <= 0) {
        throw ErroLayout(
            "O valor do serviço em 'DPS/infDPS/valores/vServPrest/vServ' deve ser maior que zero.");
    }
    dps.tpRetIssqn = std::stoi(texto(inf, "valores/trib/tribMun/tpRetISSQN"));
    if (const xmlNode* aliquota = xmlnfse::caminho(inf, "valores/trib/tribMun/pAliq")) {
        dps.pAliqEscalada = lerDecimal2(xmlnfse::textoInterno(aliquota));
    }
    const std::string esperado = "DPS" + dps.cLocEmi + (ehCnpj ? "2" : "1") +
                                 preencher(dps.documentoPrestador, 14) + preencher(dps.serie, 5) +
                                 preencher(std::to_string(dps.nDps), 15);
    if (id != esperado) {
        throw ErroLayout("O Id de 'infDPS' (" + id +
                         ") não corresponde a cLocEmi, prestador, série e número (" + esperado + ").");
    }
    dps.elementoDps = semDeclaracao(xml);
    return dps;
}

EventoRecebido lerEvento(std::string_view xml) {
    const auto doc = lerDocumento(xml);
    const xmlNode* raiz = xmlnfse::raiz(*doc);
    if (nomeDe(raiz) != "pedRegEvento" || xmlnfse::namespaceDe(raiz) != kNamespaceNfse) {
        throw ErroLayout("O elemento raiz deve ser 'pedRegEvento' no namespace " +
                         std::string(kNamespaceNfse) + ".");
    }
    if (atributo(raiz, "versao") != "1.00") {
        throw ErroLayout("Versão do leiaute do pedido de evento não suportada: '" + atributo(raiz, "versao") +
                         "' (esperado 1.00).");
    }
    const xmlNode* inf = xmlnfse::filho(raiz, "infPedReg");
    if (inf == nullptr) {
        throw ErroLayout("Elemento 'infPedReg' ausente.");
    }
    verificarAssinaturaPresente(raiz, inf);
    const std::string id = atributo(inf, "Id");
    static const std::regex kId(R"(PRE\d{50}101\d{3})");
    if (!std::regex_match(id, kId)) {
        throw ErroLayout("Atributo Id de 'infPedReg' inválido: '" + id + "'.");
    }
    static const std::vector<Posicao> kInfPedReg = {
        obrigatorio({"tpAmb"}, formato("[12]", "1 ou 2")),
        obrigatorio({"verAplic"}, tamanho(1, 20)),
        obrigatorio({"dhEvento"}, formato(kDataHora, "data e hora AAAA-MM-DDThh:mm:ss com fuso")),
        obrigatorio({"CNPJAutor", "CPFAutor"}, formato(R"(\d{11}|\d{14})", "CNPJ ou CPF")),
        obrigatorio({"chNFSe"}, formato(R"(\d{50})", "chave de acesso de 50 dígitos")),
        obrigatorio({"e101101"}, grupo({
                                     obrigatorio({"xDesc"}, formato("Cancelamento de NFS-e", "texto fixo")),
                                     obrigatorio({"cMotivo"}, formato("[129]", "1, 2 ou 9")),
                                     obrigatorio({"xMotivo"}, tamanho(15, 255)),
                                 })),
    };
    sequencia(inf, "pedRegEvento/infPedReg", kInfPedReg);
    conferirCamposDeLinha(inf);
    EventoRecebido evento;
    evento.idPedido = id;
    evento.tpAmb = std::stoi(texto(inf, "tpAmb"));
    const xmlNode* autor = xmlnfse::filho(inf, "CNPJAutor");
    evento.cnpjAutor = xmlnfse::textoInterno(autor != nullptr ? autor : xmlnfse::filho(inf, "CPFAutor"));
    evento.chNfse = texto(inf, "chNFSe");
    evento.codigoEvento = "101101";
    evento.xMotivo = texto(inf, "e101101/xMotivo");
    if (id != "PRE" + evento.chNfse + "101" + id.substr(id.size() - 3)) {
        throw ErroLayout("O Id de 'infPedReg' (" + id + ") não corresponde à chave e ao evento.");
    }
    evento.elementoPedido = semDeclaracao(xml);
    return evento;
}

}  // namespace quenora::sandbox
