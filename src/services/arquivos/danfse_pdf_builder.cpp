#include "services/arquivos/danfse_pdf_builder.h"

#include "services/arquivos/nfse_xml_parser.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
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

const MapaCodigos kFinalidade = {{"0", "NFS-e regular"}, {"1", "NFS-e de crédito"}, {"2", "NFS-e de débito"}};
const MapaCodigos kOpcaoSimples = {{"1", "Não Optante"},
                                   {"2", "Optante - Microempresário Individual (MEI)"},
                                   {"3", "Optante - Microempresa ou Empresa de Pequeno Porte"}};
const MapaCodigos kRegimeSn = {
    {"1", "Regime de apuração dos tributos federais e municipal pelo Simples Nacional"}};
const MapaCodigos kTributacaoIssqn = {{"1", "Operação Tributável"},
                                      {"2", "Imunidade"},
                                      {"3", "Exportação de Serviço"},
                                      {"4", "Não Incidência"}};
const MapaCodigos kRetencaoIssqn = {
    {"1", "Não Retido"}, {"2", "Retido pelo Tomador"}, {"3", "Retido pelo Intermediário"}};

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

std::string _traduz(const MapaCodigos& mapa, const std::string& codigo) {
    const auto achado = mapa.find(codigo);
    return achado == mapa.end() ? codigo : achado->second;
}

// Code points of a UTF-8 text, one string each.
std::vector<std::string> caracteres(std::string_view valor) {
    std::vector<std::string> lista;
    for (std::size_t i = 0; i < valor.size();) {
        std::size_t n = 1;
        while (i + n < valor.size() && (static_cast<unsigned char>(valor[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        lista.emplace_back(valor.substr(i, n));
        i += n;
    }
    return lista;
}

std::string _mascara(const std::string& valor, std::string_view mascara) {
    const auto letras = caracteres(valor);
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

std::string _documento(const xmlNode* elemento) {
    std::string documento = _txt(elemento, "CNPJ");
    if (documento.empty()) {
        documento = _txt(elemento, "CPF");
    }
    return _mascara(documento,
                    texto::contarCaracteres(documento) == 11 ? "###.###.###-##" : "##.###.###/####-##");
}

std::string _telefone(const std::string& digitos) {
    return _mascara(digitos, texto::contarCaracteres(digitos) == 11 ? "(##) #####-####" : "(##) ####-####");
}

std::string _endereco(const xmlNode* elemento) {
    std::string resultado;
    for (const char* parte : {"xLgr", "nro", "xBairro"}) {
        const std::string valor = _txt(elemento, parte, limite::kEndereco);
        if (valor.empty()) {
            continue;
        }
        resultado += (resultado.empty() ? "" : ", ") + valor;
    }
    return danfse::cortarTexto(resultado, limite::kEndereco);
}

// An amount or rate the layout does not allow stops the rendering: a DANFSe showing a value
// other than the document's would mislead whoever reads it.
[[noreturn]] void valorForaDoLeiaute(const std::string& texto) {
    throw ValidationException("O XML da NFS-e traz um valor fora do formato do leiaute nacional (\"" +
                              danfse::cortarTexto(texto, 30) + "\"). O DANFSe não foi gerado.");
}

std::int64_t centavos(const std::string& decimal) {
    const auto valor = danfse::centavosDoLeiaute(decimal);
    if (!valor) {
        valorForaDoLeiaute(decimal);
    }
    return *valor;
}

std::string _moeda(const std::string& decimal) {
    return decimal.empty() ? "-" : MoedaFormatter::format(centavos(decimal));
}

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

bool positivo(const std::string& texto) {
    return emCentavos(texto) > 0;
}

bool percentualPositivo(const std::string& texto) {
    return !texto.empty() && _percentual(texto).find_first_of("123456789") != std::string::npos;
}

std::string _data(const std::string& valor, const Relogio& relogio) {
    const auto instante = lerInstanteIso(valor, relogio);
    return instante ? DataFormatter::formatDate(instante, relogio) : "-";
}

std::string _dataHora(const std::string& valor, const Relogio& relogio) {
    const auto instante = lerInstanteIso(valor, relogio);
    return instante ? DataFormatter::formatDateTimeWithSeconds(instante, relogio) : "-";
}

std::string _totalIbsCbs(const xmlNode* infNfse) {
    const std::string ibs = _txt(infNfse, "IBSCBS/totCIBS/gIBS/vIBSTot");
    const std::string cbs = _txt(infNfse, "IBSCBS/totCIBS/gCBS/vCBS");
    if (ibs.empty() && cbs.empty()) {
        return "-";
    }
    // Both parts are within the layout's 13 digits; the sum is checked all the same.
    const auto total = CadastroValidator::somar(emCentavos(ibs), emCentavos(cbs));
    return total ? MoedaFormatter::format(*total) : "-";
}

std::string _retencaoAutorizada(const xmlNode* infNfse, const xmlNode* infDps) {
    const std::int64_t iss = emCentavos(_txt(infNfse, "valores/vISSQN"));
    const std::int64_t retido = emCentavos(_txt(infNfse, "valores/vTotalRet"));
    if (iss > 0 && iss <= retido) {
        return _traduz(kRetencaoIssqn, _txt(infDps, "valores/trib/tribMun/tpRetISSQN"));
    }
    return "Não Retido";
}

std::string _linhaTotaisTributos(const xmlNode* infDps) {
    std::vector<std::string> valores;
    std::vector<std::string> percentuais;
    for (const char* esfera : {"Fed", "Est", "Mun"}) {
        valores.push_back(_txt(infDps, std::string("valores/trib/totTrib/vTotTrib/vTotTrib") + esfera));
        percentuais.push_back(_txt(infDps, std::string("valores/trib/totTrib/pTotTrib/pTotTrib") + esfera));
    }
    const bool usarPercentuais = std::none_of(valores.begin(), valores.end(), positivo) &&
                                 std::any_of(percentuais.begin(), percentuais.end(), percentualPositivo);
    std::vector<std::string> partes;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& escolhido = usarPercentuais ? percentuais[i] : valores[i];
        if (usarPercentuais ? !percentualPositivo(escolhido) : !positivo(escolhido)) {
            partes.emplace_back(usarPercentuais ? "0,00%" : "R$ 0,00");
        } else if (usarPercentuais) {
            partes.push_back(_percentual(escolhido));
        } else {
            partes.push_back(_moeda(escolhido));
        }
    }
    return "Totais aproximados dos Tributos cfe. Lei nº 12.741/2012: Federais: " + partes[0] +
           "; Estaduais: " + partes[1] + "; Municipais: " + partes[2] + ";";
}

Celula celula(std::string rotulo, const std::string& valor, double flex = 1) {
    return Celula{std::move(rotulo), danfse::cortarTexto(valor, limite::kTextoLivre), flex, false};
}

// Reads every value of the page from the parsed NFS-e.
class Montagem {
  public:
    Montagem(const xmlDoc& doc, std::string chave, std::string urlConsulta,
             const danfse::TabelaMunicipios& municipios, const Relogio& relogio)
        : _chave(std::move(chave)),
          _urlConsulta(std::move(urlConsulta)),
          _municipios(municipios),
          _relogio(relogio) {
        _infNfse = filho(xmlnfse::raiz(doc), "infNFSe");
        _infDps = filho(filho(_infNfse, "DPS"), "infDPS");
        _emit = filho(_infNfse, "emit");
        _toma = filho(_infDps, "toma");
        _prest = filho(_infDps, "prest");
    }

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

    std::string localMunicipio(const std::string& codigo, const std::string& alternativa) const {
        const auto nome = _municipios.nome(codigo);
        return nome ? std::string(*nome) : alternativa;
    }

    std::string municipioEmissor() const { return n("xLocEmi", limite::kNome) + " / " + e("enderNac/UF"); }

    danfse::Cabecalho cabecalho() const {
        return {d("tpAmb") == "2", "Município: " + municipioEmissor(), "Ambiente Gerador: " + n("ambGer"),
                "Tipo de Ambiente: " + d("tpAmb")};
    }

    danfse::Identificacao identificacao() const {
        std::string finalidade = d("finNFSe");
        if (finalidade.empty()) {
            finalidade = d("IBSCBS/finNFSe");
        }
        Celula emitente = celula("EMITENTE DA NFS-E", "Prestador");
        emitente.destaque = true;
        Secao dados{std::nullopt,
                    {Linha{{celula("CHAVE DE ACESSO DA NFS-E", _chave)}},
                     Linha{{celula("NÚMERO DA NFS-E", n("nNFSe")),
                            celula("COMPETÊNCIA DA NFS-E", _data(d("dCompet"), _relogio)),
                            celula("DATA E HORA DA EMISSÃO DA NFS-E", _dataHora(n("dhProc"), _relogio))}},
                     Linha{{celula("NÚMERO DA DPS", d("nDPS")), celula("SÉRIE DA DPS", d("serie")),
                            celula("DATA E HORA DA EMISSÃO DA DPS", _dataHora(d("dhEmi"), _relogio))}},
                     Linha{{emitente, celula("SITUAÇÃO DA NFS-E", "NFS-e Gerada"),
                            celula("FINALIDADE", _traduz(kFinalidade, finalidade))}}}};
        return {std::move(dados), _urlConsulta,
                "A autenticidade desta NFS-e pode ser verificada pela leitura deste código QR ou pela "
                "consulta da "
                "chave de acesso no portal nacional da NFS-e"};
    }

    Secao prestador() const {
        return {"PRESTADOR / FORNECEDOR",
                {Linha{{celula("CNPJ / CPF / NIF", _documento(_emit), 2),
                        celula("Indicador Municipal (Inscrição)", e("IM"), 2),
                        celula("Telefone", _telefone(e("fone")), 2)}},
                 Linha{{celula("Nome / Nome Empresarial", e("xNome", limite::kNome), 4),
                        celula("Município / Sigla UF", municipioEmissor(), 2),
                        celula("Código IBGE / CEP",
                               _mascara(e("enderNac/cMun"), "#######") + " / " +
                                   _mascara(e("enderNac/CEP"), "##.###-###"),
                               2)}},
                 Linha{{celula("Endereço", _endereco(filho(_emit, "enderNac")), 4),
                        celula("E-mail", e("email", limite::kEmail), 2)}},
                 Linha{{celula("Simples Nacional na Data de Competência",
                               _traduz(kOpcaoSimples, p("regTrib/opSimpNac")), 4),
                        celula("Regime de Apuração Tributária pelo SN",
                               _traduz(kRegimeSn, p("regTrib/regApTribSN")), 4)}}}};
    }

    Secao tomador() const {
        const std::string municipio = t("end/endNac/cMun");
        return {"TOMADOR / ADQUIRENTE",
                {Linha{{celula("CNPJ / CPF / NIF", _documento(_toma), 2),
                        celula("Indicador Municipal (Inscrição)", "", 2), celula("Telefone", "", 2)}},
                 Linha{{celula("Nome / Nome Empresarial", t("xNome", limite::kNome), 4),
                        celula("Município / Sigla UF", localMunicipio(municipio, municipio), 2),
                        celula("Código IBGE / CEP",
                               _mascara(municipio, "#######") + " / " +
                                   _mascara(t("end/endNac/CEP"), "##.###-###"),
                               2)}},
                 Linha{{celula("Endereço", _endereco(filho(_toma, "end")), 4),
                        celula("E-mail", t("email", limite::kEmail), 2)}}}};
    }

    Secao servico() const {
        return {
            "SERVIÇO PRESTADO",
            {Linha{
                 {celula("Código de Tributação Nacional/Municipal",
                         _mascara(d("serv/cServ/cTribNac"), "##.##.##") + " / -", 2),
                  celula("Código da NBS", _mascara(d("serv/cServ/cNBS"), "#.####.##.##"), 2),
                  celula("Local da Prestação / Sigla UF / País",
                         localMunicipio(d("serv/locPrest/cLocPrestacao"), n("xLocPrestacao", limite::kNome)) +
                             " / -",
                         3)}},
             Linha{{celula("", n("xTribNac", limite::kTextoLivre))}},
             Linha{{celula("Descrição do Serviço", d("serv/cServ/xDescServ", limite::kTextoLivre))}},
             Linha{
                 {celula("Informações Complementares", d("serv/infoCompl/xInfComp", limite::kTextoLivre))}}}};
    }

    Secao tributacaoMunicipal() const {
        return {"TRIBUTAÇÃO MUNICIPAL (ISSQN)",
                {Linha{{celula("Tipo de Tributação do ISSQN",
                               _traduz(kTributacaoIssqn, d("valores/trib/tribMun/tribISSQN")), 2),
                        celula("Município / Sigla UF / País de Incidência do ISSQN",
                               localMunicipio(n("cLocIncid"), n("xLocIncid", limite::kNome)) + " / -", 3)}},
                 Linha{{celula("BC ISSQN", _moeda(n("valores/vBC"))),
                        celula("Alíquota Aplicada", _percentual(n("valores/pAliqAplic"))),
                        celula("Retenção do ISSQN", _retencaoAutorizada(_infNfse, _infDps)),
                        celula("ISSQN Apurado", _moeda(n("valores/vISSQN")))}}}};
    }

    static Secao tributacaoFederal() {
        return {"TRIBUTAÇÃO FEDERAL (EXCETO CBS)",
                {Linha{{celula("IRRF", ""), celula("Contribuição Previdenciária - Retida", ""),
                        celula("Contribuições Sociais - Retidas", "")}},
                 Linha{{celula("PIS - Débito Apuração Própria", ""),
                        celula("COFINS - Débito Apuração Própria", ""),
                        celula("Descrição Contrib. Sociais - Retidas", "")}}}};
    }

    // The layout nests the classification in gIBSCBS; DPS stored by the first versions of the
    // program carry it one level up, and their DANFSe keeps showing it.
    std::string classificacaoIbsCbs(const char* campo) const {
        const std::string oficial = d(std::string("IBSCBS/valores/trib/gIBSCBS/") + campo);
        return oficial.empty() ? d(std::string("IBSCBS/valores/trib/") + campo) : oficial;
    }

    Secao tributacaoIbsCbs() const {
        const std::string localidade = n("IBSCBS/cLocalidadeIncid");
        return {
            "TRIBUTAÇÃO IBS/CBS",
            {Linha{{celula("CST / cClassTrib",
                           classificacaoIbsCbs("CST") + " / " + classificacaoIbsCbs("cClassTrib"), 2),
                    celula("Indicador de Operação / Código IBGE Incidência / Município Incidência / Sigla UF",
                           d("IBSCBS/cIndOp") + " / " + localidade + " / " +
                               localMunicipio(localidade, n("IBSCBS/xLocalidadeIncid", limite::kNome)),
                           4)}},
             Linha{{celula("Exclusões e Reduções da Base de Cálculo", ""),
                    celula("Base de Cálculo Após Exclusões e Reduções", _moeda(n("IBSCBS/valores/vBC"))),
                    celula("Red. Alíquota IBS / Red. Alíquota CBS", ""),
                    celula("Alíquota - IBS UF / IBS Mun", _percentual(n("IBSCBS/valores/uf/pIBSUF")) + " / " +
                                                              _percentual(n("IBSCBS/valores/mun/pIBSMun")))}},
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
        Celula liquidoComIbsCbs =
            celula("VALOR LÍQUIDO DA NFS-e + IBS/CBS", _moeda(n("IBSCBS/totCIBS/vTotNF")), 2);
        liquidoComIbsCbs.destaque = true;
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
        return {std::nullopt,
                {Linha{{celula("DATA CIENTIFICAÇÃO:", " ", 2), celula("IDENTIFICAÇÃO E ASSINATURA", " ", 2),
                        celula("Nº NFS-E / CHAVE NFS-E", n("nNFSe") + " / " + _chave, 4)}}}};
    }

    std::string _chave;
    std::string _urlConsulta;
    const danfse::TabelaMunicipios& _municipios;
    const Relogio& _relogio;
    const xmlNode* _infNfse = nullptr;
    const xmlNode* _infDps = nullptr;
    const xmlNode* _emit = nullptr;
    const xmlNode* _toma = nullptr;
    const xmlNode* _prest = nullptr;
};

}  // namespace

DanfsePdfBuilder::DanfsePdfBuilder()
    : DanfsePdfBuilder(configuracoes::pastaAssets(), configuracoes::urlPortal(), Relogio::sistema()) {}

DanfsePdfBuilder::DanfsePdfBuilder(std::filesystem::path pastaAssets, std::string urlPortal,
                                   std::shared_ptr<const Relogio> relogio)
    : _pastaAssets(std::move(pastaAssets)), _urlPortal(std::move(urlPortal)), _relogio(std::move(relogio)) {}

std::string DanfsePdfBuilder::urlConsulta(std::string_view chaveAcesso) const {
    return _urlPortal + "/ConsultaPublica/" + "?tpc=1&chave=" + std::string(chaveAcesso);
}

struct DanfsePdfBuilder::Assets {
    std::shared_ptr<danfse::Recursos> pagina;
    danfse::TabelaMunicipios municipios;
};

std::shared_ptr<const DanfsePdfBuilder::Assets> DanfsePdfBuilder::_carregarAssets() const {
    if (!_assets) {
        auto assets = std::make_shared<Assets>();
        assets->pagina = danfse::carregarRecursos({_pastaAssets / "fonts" / "Arimo-Regular.ttf",
                                                   _pastaAssets / "fonts" / "Arimo-Bold.ttf",
                                                   _pastaAssets / "logo" / "nfse_horizontal.png",
                                                   _pastaAssets / "logo" / "nfse_horizontal_cabecalho.jp2"});
        assets->municipios =
            danfse::TabelaMunicipios::ler(lerTexto(_pastaAssets / "tabelas" / "municipios.json"));
        _assets = std::move(assets);
    }
    return _assets;
}

std::string DanfsePdfBuilder::gerar(std::string_view chaveAcesso, std::string_view xmlNfse) const {
    // Pango's font map and the decoded logo are shared by the renderings of this instance.
    const std::lock_guard trava(_mutex);
    const auto assets = _carregarAssets();
    // The same decoding as the import: an NFS-e the import reads renders too (Latin-1 included).
    xmlnfse::XmlDocPtr doc;
    try {
        doc = xmlnfse::lerXml(NfseXmlParser::textoDoArquivo(xmlNfse));
    } catch (const xmlnfse::XmlMalFormadoException& erro) {
        throw XmlImportException(XmlImportErroCategoria::xmlCorrompido, {}, {.detail = erro.what()});
    }
    const std::string chave = danfse::cortarTexto(chaveAcesso, danfse::limite::kCodigo);
    const Montagem montagem(*doc, chave, urlConsulta(chave), assets->municipios, *_relogio);
    return danfse::renderizarPdf(montagem.blocos(), *assets->pagina, "DANFSe v2.0");
}

}  // namespace quenora
