/*
 * Simulates the distribution of fiscal documents by the national data environment. The table
 * adn_dfe is its journal: each row is one document and its autoincrement key is the NSU that
 * clients page by. Rows come from triggers on the sandbox's own tables, or straight from a control
 * route. The GET routes take the environment from the path and the taxpayer from the client
 * certificate, complete new rows by parsing their XML, and answer with a batch. Handlers hold
 * _mutex while they use the table.
 */
#include "adn_sandbox.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <nlohmann/json.hpp>
#include <regex>

#include "documentos_nfse.h"
#include "layout_dps.h"
#include "services/arquivos/xml_nfse_p.h"
#include "services/fiscal/xml_writer.h"
#include "services/sefin/gzip_base64.h"

namespace quenora::sandbox {

using nlohmann::json;

namespace {

// The event XML carries the number and the JSON answers carry the name, so the table is searched
// in both directions.
constexpr std::array<std::pair<int, const char*>, 8> kTiposEvento = {{
    {101101, "CANCELAMENTO"},
    {105102, "CANCELAMENTO_POR_SUBSTITUICAO"},
    {101103, "SOLICITACAO_ANALISE_FISCAL_CANCELAMENTO"},
    {105104, "CANCELAMENTO_DEFERIDO_ANALISE_FISCAL"},
    {105105, "CANCELAMENTO_INDEFERIDO_ANALISE_FISCAL"},
    {305101, "CANCELAMENTO_POR_OFICIO"},
    {305102, "BLOQUEIO_POR_OFICIO"},
    {305103, "DESBLOQUEIO_POR_OFICIO"},
}};

// A code outside the table gives "NENHUM", which _indexar stores like a real kind.
const char* nomeDoEvento(int codigo) {
    for (const auto& [c, nome] : kTiposEvento) {
        if (c == codigo) {
            return nome;
        }
    }
    return "NENHUM";
}

// An unknown name gives 0, which is none of the codes _cancelamento accepts, so it ends there as a
// 400.
int codigoDoEvento(const std::string& nome) {
    for (const auto& [c, n] : kTiposEvento) {
        if (nome == n) {
            return c;
        }
    }
    return 0;
}

// The default branch serves 305101: _cancelamento lets four codes through and the other three have
// their own case.
const char* descricaoDoEvento(int codigo) {
    switch (codigo) {
        case 101101:
            return "Cancelamento de NFS-e";
        case 105102:
            return "Cancelamento de NFS-e por Substituição";
        case 105104:
            return "Cancelamento de NFS-e Deferido por Análise Fiscal";
        default:
            return "Cancelamento de NFS-e por Ofício";
    }
}

// Pads with zeros on the left: ("900", 5) gives "00900". A value already as long as the width or
// longer comes back whole, not cut.
std::string preencher(std::string valor, std::size_t largura) {
    return valor.size() >= largura ? valor : std::string(largura - valor.size(), '0') + valor;
}

// The first run of 14 digits in the client certificate's subject CN (e-CNPJ "NOME:CNPJ").
std::string cnpjDoCertificado(const httplib::Request& req) {
    // Without TLS or without a client certificate the result is empty, which _distribuir answers
    // with a rejection.
    if (req.ssl == nullptr) {
        return {};
    }
    // A get0 function lends the pointer: the connection still owns the certificate, so it must not
    // be freed here.
    X509* certificado = SSL_get0_peer_certificate(req.ssl);
    if (certificado == nullptr) {
        return {};
    }
    // Zeroed first, so a subject without a CN reads as an empty string.
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificado), NID_commonName, cn, sizeof cn);
    // The groups around the digits demand a non-digit or an end of the text on both sides, so 14
    // digits inside a longer number do not match. "EMPRESA:11222333000181" yields "11222333000181"
    // from group 2, without the colon.
    static const std::regex kCnpj(R"((^|\D)(\d{14})(\D|$))");
    const std::string texto(cn);
    std::smatch m;
    return std::regex_search(texto, m, kCnpj) ? m[2].str() : std::string{};
}

// Found, not found and rejected answers share this envelope, so a client tells them apart by
// StatusProcessamento and the HTTP status. A tpAmb other than 1 is reported as HOMOLOGACAO.
json corpoLote(const std::string& status, json lote, json erros, int tpAmb, const std::string& versao,
               const std::string& agora) {
    return json{{"StatusProcessamento", status},
                {"LoteDFe", std::move(lote)},
                {"Alertas", json::array()},
                {"Erros", std::move(erros)},
                {"TipoAmbiente", tpAmb == 1 ? "PRODUCAO" : "HOMOLOGACAO"},
                {"VersaoAplicativo", versao},
                {"DataHoraProcessamento", agora}};
}

void responder(httplib::Response& res, int status, const json& corpo) {
    res.status = status;
    res.set_content(corpo.dump(), "application/json; charset=utf-8");
}

// A member of another type counts as absent: {"numero": 20} gives the default, {"numero": "20"}
// gives "20". A present but empty string is returned empty, and opcional depends on that to leave
// an element out.
std::string texto(const json& corpo, const char* membro, const std::string& padrao) {
    const auto it = corpo.find(membro);
    return it != corpo.end() && it->is_string() ? it->get<std::string>() : padrao;
}

// A required value of the layout: the body's, or the default when absent or empty.
std::string obrigatorio(const json& corpo, const char* membro, const std::string& padrao) {
    std::string valor = texto(corpo, membro, padrao);
    return valor.empty() ? padrao : valor;
}

// The layout admits no element with empty text: an optional value left empty is left out.
void opcional(XmlWriter& xml, std::string_view nome, const std::string& valor) {
    if (!valor.empty()) {
        xml.elementoComTexto(nome, valor);
    }
}

// Accepts JSON integers alone. 5.0 and "5" both fall back to the default.
std::int64_t inteiro(const json& corpo, const char* membro, std::int64_t padrao) {
    const auto it = corpo.find(membro);
    return it != corpo.end() && it->is_number_integer() ? it->get<std::int64_t>() : padrao;
}

}  // namespace

// The database is opened from _c, not from the moved-from parameter, so _c must be declared before
// _conexao in the class. The tables documentos and eventos_seq have to exist by now, since SQLite
// refuses a trigger on a missing table.
DistribuicaoAdn::DistribuicaoAdn(ContextoAdn contexto) : _c(std::move(contexto)), _conexao(_c.banco) {
    // AUTOINCREMENT keeps SQLite from reusing the number of a deleted row, so an NSU a client has
    // already stored keeps its meaning.
    _conexao.executarScript(R"SQL(
        CREATE TABLE IF NOT EXISTS adn_dfe (
            nsu INTEGER PRIMARY KEY AUTOINCREMENT,
            chave_acesso TEXT,
            tipo_documento TEXT NOT NULL,
            tipo_evento TEXT,
            tp_amb INTEGER NOT NULL,
            cnpj_prestador TEXT NOT NULL,
            cnpj_tomador TEXT,
            xml TEXT,
            arquivo_bruto TEXT,
            gerado_em TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
            indexado INTEGER NOT NULL DEFAULT 0
        );
        CREATE INDEX IF NOT EXISTS adn_dfe_prestador ON adn_dfe (cnpj_prestador, nsu);
        CREATE INDEX IF NOT EXISTS adn_dfe_chave ON adn_dfe (chave_acesso);
    )SQL");
    // Documents kept before the distribution existed get their NSUs first, in issue order.
    const bool vazia =
        _conexao.consultar("SELECT COUNT(*) FROM adn_dfe", {}).front().ler<std::int64_t>(0) == 0;
    // Filling in just an empty journal keeps a reopened database from giving its documents a
    // second NSU. All notes are copied before the cancellations, so an event gets a higher NSU
    // than its note.
    if (vazia) {
        _conexao.executarScript(R"SQL(
            INSERT INTO adn_dfe (chave_acesso, tipo_documento, tp_amb, cnpj_prestador, xml)
                SELECT chave_acesso, 'NFSE', tp_amb, cnpj, nfse_xml FROM documentos ORDER BY rowid;
            INSERT INTO adn_dfe (chave_acesso, tipo_documento, tp_amb, cnpj_prestador, xml)
                SELECT chave_acesso, 'EVENTO', tp_amb, cnpj, evento_xml FROM documentos
                WHERE cancelada = 1 AND evento_xml IS NOT NULL ORDER BY rowid;
        )SQL");
    }
    // With triggers, whatever inserts into documentos is distributed without further calls. The
    // event trigger copies the evento_xml that documentos holds at that moment, so the XML must be
    // stored there before the row goes into eventos_seq.
    _conexao.executarScript(R"SQL(
        CREATE TRIGGER IF NOT EXISTS adn_dfe_nfse AFTER INSERT ON documentos BEGIN
            INSERT INTO adn_dfe (chave_acesso, tipo_documento, tp_amb, cnpj_prestador, xml)
            VALUES (NEW.chave_acesso, 'NFSE', NEW.tp_amb, NEW.cnpj, NEW.nfse_xml);
        END;
        CREATE TRIGGER IF NOT EXISTS adn_dfe_evento AFTER INSERT ON eventos_seq BEGIN
            INSERT INTO adn_dfe (chave_acesso, tipo_documento, tp_amb, cnpj_prestador, xml)
            SELECT chave_acesso, 'EVENTO', tp_amb, cnpj, evento_xml FROM documentos
            WHERE chave_acesso = NEW.chave_acesso;
        END;
    )SQL");
}

// Reads the customer of new NFS-e and the kind of new events once.
void DistribuicaoAdn::_indexar() {
    // Triggers cannot parse XML, so this work waits until a query needs it. Callers hold _mutex.
    for (const auto& linha : _conexao.consultar(
             "SELECT nsu, tipo_documento, xml FROM adn_dfe WHERE indexado = 0 ORDER BY nsu", {})) {
        const auto nsu = linha.ler<std::int64_t>(0);
        const auto tipo = linha.ler<std::string>(1);
        const auto xml = linha.ler<std::optional<std::string>>(2);
        ValorDb tomador;
        ValorDb tipoEvento;
        if (xml) {
            try {
                const auto doc = xmlnfse::lerXml(*xml);
                const xmlNode* raiz = xmlnfse::raiz(*doc);
                if (tipo == "NFSE") {
                    const xmlNode* toma = xmlnfse::caminho(raiz, "infNFSe/DPS/infDPS/toma");
                    std::string documento =
                        xmlnfse::aparar(xmlnfse::textoInterno(xmlnfse::filho(toma, "CNPJ")));
                    // The CPF is read when there is no CNPJ. With neither, the customer column
                    // keeps its value and the document is found through the provider.
                    if (documento.empty()) {
                        documento = xmlnfse::aparar(xmlnfse::textoInterno(xmlnfse::filho(toma, "CPF")));
                    }
                    if (!documento.empty()) {
                        tomador = documento;
                    }
                } else if (tipo == "EVENTO") {
                    const xmlNode* pedido = xmlnfse::caminho(raiz, "infEvento/pedRegEvento/infPedReg");
                    // The kind of event is in an element's name, not in a value: among the
                    // children of infPedReg, "e101101" has 7 characters and starts with "e", so
                    // 101101 becomes "CANCELAMENTO". Text and other non-element nodes get an empty
                    // name and are passed over.
                    for (const xmlNode* n = pedido != nullptr ? pedido->children : nullptr; n != nullptr;
                         n = n->next) {
                        const auto nome =
                            n->type == XML_ELEMENT_NODE ? xmlnfse::nomeLocal(n) : std::string_view{};
                        if (nome.size() == 7 && nome[0] == 'e') {
                            tipoEvento =
                                std::string(nomeDoEvento(std::atoi(std::string(nome.substr(1)).c_str())));
                        }
                    }
                }
            } catch (const std::exception&) {
                // Unreadable documents are distributed as they are.
            }
        }
        // The two COALESCE calls have opposite priorities: a customer read from the XML replaces
        // the stored one, while a stored event kind wins over the one read. indexado is set even
        // when there was no XML or parsing failed, so such a row is not tried again on the next
        // request.
        _conexao.executar(
            "UPDATE adn_dfe SET cnpj_tomador = COALESCE(?, cnpj_tomador), tipo_evento = "
            "COALESCE(tipo_evento, ?), "
            "indexado = 1 WHERE nsu = ?",
            {tomador, tipoEvento, nsu});
    }
}

// The handlers capture this, so the object must outlive the serving of both servers. The
// distribution routes go through comFalhas, where programmed faults apply; the control routes do
// not, so a test can set up documents while faults are active.
void DistribuicaoAdn::registrarRotas() {
    // Group 1 matches when the path starts with /producao and selects the environment. Group 2 is
    // the NSU, digits only.
    _c.api.Get(R"((/producao)?/contribuintes/DFe/(\d+))", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
        _c.comFalhas(
            "adnDfe", req, res, [&] { _distribuir(req, res); },
            [](httplib::Response& r) {
                // Parsing without exceptions gives a discarded value for a broken body. That is
                // not an object, so the response then stays as it was.
                json corpo = json::parse(r.body, nullptr, false);
                if (corpo.is_object() && corpo.contains("LoteDFe") && corpo["LoteDFe"].is_array()) {
                    for (auto& item : corpo["LoteDFe"]) {
                        // The replacement is valid Base64 whose bytes are not gzip, so a client
                        // gets past the decoding and fails at decompression.
                        item["ArquivoXml"] = codificarBase64("isto não é gzip");
                    }
                    r.set_content(corpo.dump(), "application/json; charset=utf-8");
                }
            });
    });
    _c.api.Get(R"((/producao)?/contribuintes/NFSe/([^/]+)/Eventos)", [this](const httplib::Request& req,
                                                                            httplib::Response& res) {
        _c.comFalhas(
            "adnEventos", req, res, [&] { _eventos(req, res); },
            [](httplib::Response& r) {
                // Same alteration as on the DFe route, since both answer with the same batch
                // layout.
                json corpo = json::parse(r.body, nullptr, false);
                if (corpo.is_object() && corpo.contains("LoteDFe") && corpo["LoteDFe"].is_array()) {
                    for (auto& item : corpo["LoteDFe"]) {
                        item["ArquivoXml"] = codificarBase64("isto não é gzip");
                    }
                    r.set_content(corpo.dump(), "application/json; charset=utf-8");
                }
            });
    });
    _c.controle.Post("/adn/nfse",
                     [this](const httplib::Request& req, httplib::Response& res) { _novaNfse(req, res); });
    _c.controle.Post("/adn/cancelamento", [this](const httplib::Request& req, httplib::Response& res) {
        _cancelamento(req, res);
    });
    _c.controle.Post("/adn/dfe",
                     [this](const httplib::Request& req, httplib::Response& res) { _dfeBruto(req, res); });
}

namespace {

// Reads columns by position, so the indices here and the order in kColunasLote must change
// together.
json itemDoLote(const LinhaDb& linha) {
    // nsu, chave_acesso, tipo_documento, tipo_evento, xml, arquivo_bruto, gerado_em
    json item{{"NSU", linha.ler<std::int64_t>(0)},
              {"ChaveAcesso", linha.ler<std::optional<std::string>>(1).value_or("")},
              {"TipoDocumento", linha.ler<std::string>(2)},
              {"TipoEvento", nullptr},
              {"DataHoraGeracao", linha.ler<std::string>(6)}};
    if (auto tipoEvento = linha.ler<std::optional<std::string>>(3)) {
        item["TipoEvento"] = *tipoEvento;
    }
    // A raw file takes precedence over the XML and goes out exactly as stored, which lets a test
    // distribute content that gzipBase64 would not produce. With neither, the member is present as
    // null.
    if (auto bruto = linha.ler<std::optional<std::string>>(5)) {
        item["ArquivoXml"] = *bruto;
    } else if (auto xml = linha.ler<std::optional<std::string>>(4)) {
        item["ArquivoXml"] = gzipBase64(*xml);
    } else {
        item["ArquivoXml"] = nullptr;
    }
    return item;
}

constexpr const char* kColunasLote =
    "nsu, chave_acesso, tipo_documento, tipo_evento, xml, arquivo_bruto, gerado_em";

}  // namespace

void DistribuicaoAdn::_distribuir(const httplib::Request& req, httplib::Response& res) {
    // The optional path group decides: matched means production (1), unmatched restricted
    // production (2). The queries filter by it, so the two environments do not see each other's
    // documents although they share one NSU sequence.
    const int tpAmb = req.matches[1].matched ? 1 : 2;
    const std::int64_t nsu = std::stoll(req.matches[2].str());
    const bool lote = req.get_param_value("lote") == "true";
    const std::string cnpj = cnpjDoCertificado(req);
    const std::string consulta = req.get_param_value("cnpjConsulta");
    // cnpjConsulta may be left out, but when given it must equal the certificate's CNPJ.
    if (cnpj.empty() || (!consulta.empty() && consulta != cnpj)) {
        responder(res, 400,
                  corpoLote("REJEICAO", json::array(),
                            json::array({json{{"Codigo", "E2001"},
                                              {"Descricao",
                                               "O CNPJ consultado não corresponde ao certificado "
                                               "digital apresentado."},
                                              {"Complemento", "cnpjConsulta=" + consulta}}}),
                            tpAmb, _c.versaoAplicativo, _c.agoraIso()));
        return;
    }
    // A batch is what follows the NSU of the path, the last one the taxpayer holds; without
    // "lote" the answer is the document of that NSU alone.
    json itens = json::array();
    {
        // One lock covers both the indexing and the query: a row has to be indexed before a
        // customer can find it by cnpj_tomador. The response is written after the lock is
        // released.
        std::lock_guard trava(_mutex);
        _indexar();
        // In a batch the path's NSU is exclusive, so a client sends back the highest one it
        // received: after 7 come 8, 9 and so on, up to kTamanhoLote rows that belong to this
        // taxpayer. NSUs may therefore have gaps for a given CNPJ. The concatenated parts are
        // fixed text; request values are bound as parameters.
        for (const auto& linha : _conexao.consultar(
                 std::string("SELECT ") + kColunasLote + " FROM adn_dfe WHERE " +
                     (lote ? "nsu > ?" : "nsu = ?") +
                     " AND tp_amb = ? AND (cnpj_prestador = ? OR cnpj_tomador = ?) ORDER BY nsu LIMIT ?",
                 {nsu, std::int64_t{tpAmb}, cnpj, cnpj, std::int64_t{lote ? kTamanhoLote : 1}})) {
            itens.push_back(itemDoLote(linha));
        }
    }
    // Reaching the end of the journal also lands here, so a client that pages through it meets
    // this 404 as the normal end.
    if (itens.empty()) {
        responder(res, 404,
                  corpoLote("NENHUM_DOCUMENTO_LOCALIZADO", json::array(), json::array(), tpAmb,
                            _c.versaoAplicativo, _c.agoraIso()));
        return;
    }
    responder(res, 200,
              corpoLote("DOCUMENTOS_LOCALIZADOS", std::move(itens), json::array(), tpAmb, _c.versaoAplicativo,
                        _c.agoraIso()));
}

// Lists the events of one note without paging. A note without events, an unknown key and a note of
// another taxpayer give the same 404.
void DistribuicaoAdn::_eventos(const httplib::Request& req, httplib::Response& res) {
    const int tpAmb = req.matches[1].matched ? 1 : 2;
    const std::string chave = req.matches[2];
    const std::string cnpj = cnpjDoCertificado(req);
    json itens = json::array();
    {
        std::lock_guard trava(_mutex);
        _indexar();
        for (const auto& linha :
             _conexao.consultar(std::string("SELECT ") + kColunasLote +
                                    " FROM adn_dfe WHERE chave_acesso = ? AND tipo_documento = 'EVENTO' AND "
                                    "tp_amb = ? AND (cnpj_prestador = ? OR cnpj_tomador = ?) ORDER BY nsu",
                                {chave, std::int64_t{tpAmb}, cnpj, cnpj})) {
            itens.push_back(itemDoLote(linha));
        }
    }
    // Taken before the batch is moved into the answer, because itens may no longer be tested after
    // std::move.
    const bool vazio = itens.empty();
    responder(res, vazio ? 404 : 200,
              corpoLote(vazio ? "NENHUM_DOCUMENTO_LOCALIZADO" : "DOCUMENTOS_LOCALIZADOS", std::move(itens),
                        json::array(), tpAmb, _c.versaoAplicativo, _c.agoraIso()));
}

// Creates a note as if the provider had issued it in another program: it builds the DPS from the
// body and defaults, wraps it in a signed NFS-e and stores it in the repository. The insert
// trigger then puts it in the journal.
void DistribuicaoAdn::_novaNfse(const httplib::Request& req, httplib::Response& res) {
    const json corpo = json::parse(req.body, nullptr, false);
    // A body that is not JSON parses to a discarded value, so it fails the object test and gets
    // the 400.
    if (!corpo.is_object() || !corpo.contains("cnpjPrestador")) {
        responder(res, 400,
                  json{{"erro",
                        "esperado um objeto com cnpjPrestador (e opcionalmente tpAmb, serie, "
                        "nDps, valorCentavos, descricao, cTribNac, cNBS, cLocEmi, tomador)"}});
        return;
    }
    const std::string cnpj = texto(corpo, "cnpjPrestador", "");
    const int tpAmb = static_cast<int>(inteiro(corpo, "tpAmb", 2));
    const std::string serie = obrigatorio(corpo, "serie", "900");
    const std::string cLocEmi = obrigatorio(corpo, "cLocEmi", "4205407");
    std::int64_t nDps = inteiro(corpo, "nDps", 0);
    // Held from choosing the number until the insert, so that two simultaneous requests do not
    // pick the same nDps.
    std::lock_guard trava(_mutex);
    // Zero, negative or absent asks for the next number of this provider, series and environment.
    // COALESCE turns the null maximum of an empty set into 0, so the first is 1.
    if (nDps <= 0) {
        nDps = _conexao
                   .consultar(
                       "SELECT COALESCE(MAX(n_dps), 0) + 1 FROM documentos WHERE cnpj = ? AND serie = ? AND "
                       "tp_amb = ?",
                       {cnpj, serie, std::int64_t{tpAmb}})
                   .front()
                   .ler<std::int64_t>(0);
    }
    const std::string agora = _c.agoraIso();
    const std::string dhEmi = obrigatorio(corpo, "dhEmi", agora);

    DpsRecebida dps;
    // Fixed-width parts: for 4205407, CNPJ 11222333000181, series 900 and number 1 this gives
    // "DPS", "4205407", "2", "11222333000181", "00900" and "000000000000001", 45 characters in
    // all. The single digit is 2 for a 14-digit document and 1 otherwise.
    dps.idDps = "DPS" + cLocEmi + (cnpj.size() == 14 ? "2" : "1") + preencher(cnpj, 14) +
                preencher(serie, 5) + preencher(std::to_string(nDps), 15);
    dps.tpAmb = tpAmb;
    dps.dhEmi = dhEmi;
    dps.serie = serie;
    dps.nDps = nDps;
    dps.cLocEmi = cLocEmi;
    dps.documentoPrestador = cnpj;
    dps.cLocPrestacao = obrigatorio(corpo, "cLocPrestacao", cLocEmi);
    dps.cTribNac = obrigatorio(corpo, "cTribNac", "010101");
    // Whole cents avoid rounding: the default 100000 stands for 1000.00.
    dps.vServCentavos = inteiro(corpo, "valorCentavos", 100000);
    dps.tpRetIssqn = 1;

    // The XML is written from the same values as the fields of dps, so the two descriptions of the
    // declaration agree. Each iniciarElemento needs its encerrarElemento, and sibling order
    // matters because the layout fixes it.
    XmlWriter xml;
    xml.iniciarElemento("DPS");
    xml.atributo("versao", "1.01");
    xml.atributo("xmlns", xmlnfse::kNamespaceNfse);
    xml.iniciarElemento("infDPS");
    xml.atributo("Id", dps.idDps);
    xml.elementoComTexto("tpAmb", std::to_string(tpAmb));
    xml.elementoComTexto("dhEmi", dhEmi);
    xml.elementoComTexto("verAplic", "EmissorNacionalWeb_1.0");
    xml.elementoComTexto("serie", serie);
    xml.elementoComTexto("nDPS", std::to_string(nDps));
    // The first 10 characters of an ISO timestamp are its date, so the competence defaults to the
    // day of issue.
    xml.elementoComTexto("dCompet", obrigatorio(corpo, "dCompet", dhEmi.substr(0, 10)));
    xml.elementoComTexto("tpEmit", "1");
    xml.elementoComTexto("cLocEmi", cLocEmi);
    xml.iniciarElemento("prest");
    xml.elementoComTexto(cnpj.size() == 14 ? "CNPJ" : "CPF", cnpj);
    xml.iniciarElemento("regTrib");
    // A Simples Nacional ME/EPP (option 3), the only option that carries regApTribSN.
    xml.elementoComTexto("opSimpNac", "3");
    xml.elementoComTexto("regApTribSN", "1");
    xml.elementoComTexto("regEspTrib", "0");
    xml.encerrarElemento();
    xml.encerrarElemento();
    // Without a "tomador" object the note has no customer at all. An empty object gives one with
    // the default name and address but no CNPJ or CPF.
    if (const auto toma = corpo.find("tomador"); toma != corpo.end() && toma->is_object()) {
        const std::string documento = texto(*toma, "documento", "");
        xml.iniciarElemento("toma");
        if (!documento.empty()) {
            // 11 characters are written as CPF and any other length as CNPJ, so a malformed
            // document can also be placed in a note.
            xml.elementoComTexto(documento.size() == 11 ? "CPF" : "CNPJ", documento);
        }
        // An explicit "nome": "" leaves xNome out, while an absent "nome" gives the default.
        opcional(xml, "xNome", texto(*toma, "nome", "TOMADOR DE OUTRO EMISSOR LTDA"));
        // The presence of "semEndereco" is what counts: even with the value false the address is
        // omitted.
        if (!toma->contains("semEndereco")) {
            xml.iniciarElemento("end");
            xml.iniciarElemento("endNac");
            opcional(xml, "cMun", texto(*toma, "cMun", "3550308"));
            opcional(xml, "CEP", texto(*toma, "cep", "01310100"));
            xml.encerrarElemento();
            // Within an address these three are mandatory, so an empty string becomes the default
            // instead of removing the element.
            xml.elementoComTexto("xLgr", obrigatorio(*toma, "logradouro", "AVENIDA PAULISTA"));
            xml.elementoComTexto("nro", obrigatorio(*toma, "numero", "1000"));
            xml.elementoComTexto("xBairro", obrigatorio(*toma, "bairro", "BELA VISTA"));
            xml.encerrarElemento();
        }
        opcional(xml, "email", texto(*toma, "email", ""));
        xml.encerrarElemento();
    }
    xml.iniciarElemento("serv");
    xml.iniciarElemento("locPrest");
    xml.elementoComTexto("cLocPrestacao", dps.cLocPrestacao);
    xml.encerrarElemento();
    xml.iniciarElemento("cServ");
    xml.elementoComTexto("cTribNac", dps.cTribNac);
    opcional(xml, "cTribMun", texto(corpo, "cTribMun", ""));
    xml.elementoComTexto("xDescServ",
                         obrigatorio(corpo, "descricao", "Serviço prestado pelo emissor nacional"));
    opcional(xml, "cNBS", texto(corpo, "cNBS", "115021000"));
    xml.encerrarElemento();
    xml.encerrarElemento();
    xml.iniciarElemento("valores");
    xml.iniciarElemento("vServPrest");
    xml.elementoComTexto("vServ", formatarCentavos(dps.vServCentavos));
    xml.encerrarElemento();
    xml.iniciarElemento("trib");
    xml.iniciarElemento("tribMun");
    xml.elementoComTexto("tribISSQN", "1");
    xml.elementoComTexto("tpRetISSQN", "1");
    xml.encerrarElemento();
    xml.iniciarElemento("totTrib");
    xml.elementoComTexto("pTotTribSN", "6.00");
    xml.encerrarElemento();
    xml.encerrarElemento();
    xml.encerrarElemento();
    xml.encerrarElemento();  // infDPS
    xml.encerrarElemento();  // DPS
    // Finishing consumes the writer, which is why it is moved from. It must not be written to
    // afterwards.
    dps.elementoDps = std::move(xml).concluir();

    DadosNfse dados;
    dados.nNfse = _c.repositorio.proximoNumeroNfse(cnpj);
    dados.nDfse = _c.repositorio.proximoNumeroDfse();
    // Year and month come from fixed positions (0 to 3 and 5 to 6), so a dhEmi given in the body
    // must be in ISO format.
    const auto ano = std::stoi(dhEmi.substr(0, 4));
    const auto mes = static_cast<unsigned>(std::stoi(dhEmi.substr(5, 2)));
    // The last argument is computed, not random, so the same numbers give the same value: nDps 2
    // and nNfse 3 make 2 * 7919 + 3 = 15841. The cast keeps the low 32 bits.
    dados.chaveAcesso = gerarChaveAcesso(cLocEmi, cnpj, dados.nNfse, ano, mes,
                                         static_cast<std::uint32_t>(nDps * 7919 + dados.nNfse));
    dados.dhProc = agora;
    dados.xLocEmi = cLocEmi;
    dados.xLocPrestacao = dps.cLocPrestacao;
    dados.xTribNac = "Código de tributação nacional " + dps.cTribNac;
    dados.versaoAplicativo = "EmissorNacionalWeb_1.0";
    // Signing comes last, since a later change to the signed content would break the signature.
    const std::string nfse = _c.assinador.assinar(montarNfse(dps, dados));

    DocumentoEmitido documento;
    documento.chaveAcesso = dados.chaveAcesso;
    documento.idDps = dps.idDps;
    documento.tpAmb = tpAmb;
    documento.cnpj = cnpj;
    documento.serie = serie;
    documento.nDps = nDps;
    documento.cLocEmi = cLocEmi;
    documento.nNfse = dados.nNfse;
    documento.dhProc = agora;
    documento.nfseXml = nfse;
    try {
        // The adn_dfe_nfse trigger runs as part of this insert. A refusal by the repository is
        // reported as a conflict, with its message.
        _c.repositorio.inserir(documento);
    } catch (const std::exception& erro) {
        responder(res, 409, json{{"erro", erro.what()}});
        return;
    }
    // An aggregate without GROUP BY returns one row even when nothing matches, so front() has a
    // row to read. The null maximum of that case becomes nsu 0 in the answer.
    const auto nsu =
        _conexao.consultar("SELECT MAX(nsu) FROM adn_dfe WHERE chave_acesso = ?", {dados.chaveAcesso})
            .front()
            .ler<std::optional<std::int64_t>>(0);
    responder(res, 201,
              json{{"chaveAcesso", dados.chaveAcesso},
                   {"idDps", dps.idDps},
                   {"nDps", nDps},
                   {"nsu", nsu.value_or(0)}});
}

// Cancels a stored note with a signed event and reports the NSU the event received.
void DistribuicaoAdn::_cancelamento(const httplib::Request& req, httplib::Response& res) {
    const json corpo = json::parse(req.body, nullptr, false);
    const std::string chave = corpo.is_object() ? texto(corpo, "chaveAcesso", "") : "";
    const int codigo =
        codigoDoEvento(corpo.is_object() ? texto(corpo, "tipoEvento", "CANCELAMENTO_POR_OFICIO") : "");
    // Accepts just the four kinds of event that cancel a note. The analysis request, the rejection
    // and the blocking kinds are known names but get a 400 here.
    if (chave.empty() || (codigo != 101101 && codigo != 105102 && codigo != 105104 && codigo != 305101)) {
        responder(res, 400,
                  json{{"erro",
                        "esperado {\"chaveAcesso\": ..., \"tipoEvento\": CANCELAMENTO_POR_OFICIO "
                        "| CANCELAMENTO | CANCELAMENTO_POR_SUBSTITUICAO | "
                        "CANCELAMENTO_DEFERIDO_ANALISE_FISCAL}"}});
        return;
    }
    std::lock_guard trava(_mutex);
    const auto documento = _c.repositorio.porChave(chave);
    if (!documento) {
        responder(res, 404, json{{"erro", "NFS-e não encontrada: " + chave}});
        return;
    }
    // One cancellation per note: this check is what allows the fixed sequence number 1 further
    // down.
    if (documento->cancelada) {
        responder(res, 409, json{{"erro", "NFS-e já cancelada: " + chave}});
        return;
    }
    const std::string agora = _c.agoraIso();
    // Event code plus a three-digit sequence: 305101 gives "305101001". The event's Id and the
    // request's Id share this ending and differ in their prefix.
    const std::string sufixo = std::to_string(codigo) + "001";
    XmlWriter xml;
    xml.declaracao();
    xml.iniciarElemento("evento");
    xml.atributo("versao", "1.00");
    xml.atributo("xmlns", xmlnfse::kNamespaceNfse);
    xml.iniciarElemento("infEvento");
    xml.atributo("Id", "EVT" + chave + sufixo);
    xml.elementoComTexto("verAplic", _c.versaoAplicativo);
    xml.elementoComTexto("ambGer", codigo == 305101 ? "1" : "2");
    xml.elementoComTexto("nSeqEvento", "1");
    xml.elementoComTexto("dhProc", agora);
    xml.elementoComTexto("nDFe", std::to_string(_c.repositorio.proximoNumeroEvento()));
    xml.iniciarElemento("pedRegEvento");
    xml.atributo("versao", "1.00");
    xml.iniciarElemento("infPedReg");
    xml.atributo("Id", "PRE" + chave + sufixo);
    xml.elementoComTexto("tpAmb", std::to_string(documento->tpAmb));
    xml.elementoComTexto("verAplic", _c.versaoAplicativo);
    xml.elementoComTexto("dhEvento", agora);
    xml.elementoComTexto("CNPJAutor", documento->cnpj);
    xml.elementoComTexto("chNFSe", chave);
    // The code goes into the element's name, where _indexar finds it again to fill in the event
    // kind.
    xml.iniciarElemento("e" + std::to_string(codigo));
    xml.elementoComTexto("xDesc", descricaoDoEvento(codigo));
    xml.elementoComTexto("cMotivo", "9");
    xml.elementoComTexto("xMotivo", texto(corpo, "motivo", "Cancelamento determinado pelo município."));
    xml.encerrarElemento();
    xml.encerrarElemento();
    xml.encerrarElemento();
    xml.encerrarElemento();
    xml.encerrarElemento();
    const std::string evento = _c.assinador.assinar(std::move(xml).concluir());
    // The signed XML is handed over here, and the adn_dfe_evento trigger adds the journal row when
    // the repository records the event in eventos_seq.
    _c.repositorio.registrarCancelamento(chave, evento);
    // The note and its event share the access key. The event entered the journal later, so the
    // maximum is the event's NSU.
    const auto nsu = _conexao.consultar("SELECT MAX(nsu) FROM adn_dfe WHERE chave_acesso = ?", {chave})
                         .front()
                         .ler<std::optional<std::int64_t>>(0);
    responder(res, 201,
              json{{"chaveAcesso", chave}, {"tipoEvento", nomeDoEvento(codigo)}, {"nsu", nsu.value_or(0)}});
}

// Adds a row straight to the journal without creating a note, so a test can distribute documents
// the other routes would not build, unreadable ones included.
void DistribuicaoAdn::_dfeBruto(const httplib::Request& req, httplib::Response& res) {
    const json corpo = json::parse(req.body, nullptr, false);
    if (!corpo.is_object() || !corpo.contains("cnpj")) {
        responder(res, 400,
                  json{{"erro",
                        "esperado {\"cnpj\", \"tipoDocumento\", \"xml\" (e \"assinar\") ou "
                        "\"arquivoXml\", \"chaveAcesso\", \"tipoEvento\", \"tpAmb\"}"}});
        return;
    }
    // Members missing from the body leave these values unset. When both "xml" and "arquivoXml" are
    // sent, both are stored and itemDoLote delivers the raw one.
    ValorDb xml;
    ValorDb bruto;
    if (corpo.contains("xml")) {
        // "assinar": signed as the national system signs what it distributes (an event of
        // someone else with a genuine signature, say).
        const bool assinar = corpo.value("assinar", false);
        xml = assinar ? _c.assinador.assinar(texto(corpo, "xml", "")) : texto(corpo, "xml", "");
    }
    if (corpo.contains("arquivoXml")) {
        bruto = texto(corpo, "arquivoXml", "");
    }
    ValorDb chave;
    if (corpo.contains("chaveAcesso")) {
        chave = texto(corpo, "chaveAcesso", "");
    }
    ValorDb tipoEvento;
    if (corpo.contains("tipoEvento")) {
        tipoEvento = texto(corpo, "tipoEvento", "");
    }
    std::lock_guard trava(_mutex);
    // Stored with indexado = 1, so _indexar skips the row: the event kind stays as the body gave
    // it, and with no customer filled in, the row is delivered to the CNPJ given as provider.
    _conexao.executar(
        "INSERT INTO adn_dfe (chave_acesso, tipo_documento, tipo_evento, tp_amb, cnpj_prestador, xml, "
        "arquivo_bruto, "
        "indexado) VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
        {chave, texto(corpo, "tipoDocumento", "NFSE"), tipoEvento, inteiro(corpo, "tpAmb", 2),
         texto(corpo, "cnpj", ""), xml, bruto});
    const auto nsu = _conexao.consultar("SELECT MAX(nsu) FROM adn_dfe", {}).front().ler<std::int64_t>(0);
    responder(res, 201, json{{"nsu", nsu}});
}

}  // namespace quenora::sandbox
