/*
 * Tests SefinService end to end over HTTP, with a local sandbox in the place of the national API.
 * A test either lets the sandbox apply its own rules to a signed document or schedules a fault for
 * one route, then calls the service and checks the result, the exception or the request the
 * sandbox recorded. A fault has to be scheduled before the call that is to meet it. The outcomes
 * told apart are success, refusal with error codes, an uncertain answer and a communication
 * failure raised as NetworkException. The cancellation tests add a database and a stored
 * certificate, and use a second service beside the one that issues.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "contexto_sefin.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "dps_assinada.h"
#include "platform/memory_secret_store.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/xml_signer.h"
#include "services/sefin/gzip_base64.h"
#include "services/sefin/sefin_service.h"

namespace quenora::teste {
namespace {

using std::chrono::sys_seconds;

// 2025-03-10T14:05:09-03:00
constexpr sys_seconds kDezDeMarco{std::chrono::seconds(1741626309)};

// A well-formed access key of the test company at Florianópolis.
const std::string kChave =
    "4205407"
    "2"
    "2"
    "11222333000181"
    "0000000000042"
    "2503"
    "123456789"
    "0";

// The recorded clock: fixed in a zone at -03:00, so a fallback date is recognisable.
std::shared_ptr<const Relogio> relogioFixo() {
    // The instant is 2027-01-15T08:00:00Z, 05:00 in the clock's own zone. It matches no date used
    // in the canned answers, so a result that carries it can only have come from the fallback.
    return std::make_shared<RelogioFixo>(sys_seconds{std::chrono::seconds(1'800'000'000)},
                                         std::chrono::hours(-3));
}

// Holds the service under test, built on the sandbox's client. The certificate service is left
// null because the client is configured directly here; the cancellation fixture below passes a
// real one instead.
class SefinServiceTest : public ComSandbox {
  protected:
    // The base set-up runs first because the steps after it use what it prepares, the shared
    // client among them. The service comes last and receives the fixed clock, which the date tests
    // compare against.
    void SetUp() override {
        ComSandbox::SetUp();
        configurarTitular();
        service = std::make_unique<SefinService>(client, nullptr, nullptr, relogioFixo());
    }
    void TearDown() override {
        service.reset();  // closes its kept connection before the sandbox stops
        ComSandbox::TearDown();
    }

    // Schedules a canned answer for the issue route, so the document sent does not matter and
    // tests can pass a bare "<DPS/>". The tests call it once before each emitir, since one
    // scheduled answer serves one request.
    void responder(int status, const std::string& corpo,
                   const std::string& contentType = "application/json") {
        FalhaSandbox falha{.rota = "emitir", .tipo = "resposta"};
        falha.status = status;
        falha.corpo = corpo;
        falha.contentType = contentType;
        sandbox->programarFalha(falha);
    }

    std::unique_ptr<SefinService> service;
};

// Pins the exact bytes of the issue request: one JSON member, no spaces, standard Base64 with
// padding. A serialiser that added a member or a line break would fail the pattern even if the
// JSON stayed equivalent.
TEST_F(SefinServiceTest, CorpoDaEmissaoEhUmMembroQueDescompactaNoXmlAssinado) {
    const std::string xml = dpsAssinada(dpsDoTitular(1));
    service->emitir(xml);

    const auto requisicao = sandbox->ultimaRequisicao();
    EXPECT_EQ(requisicao["metodo"], "POST");
    EXPECT_EQ(requisicao["caminho"], "/SefinNacional/nfse");
    EXPECT_EQ(requisicao["cabecalhos"]["Content-Type"], "application/json; charset=utf-8");
    EXPECT_EQ(requisicao["cabecalhos"]["Accept"], "application/json");
    const std::string corpo = requisicao["corpo"];
    EXPECT_TRUE(std::regex_match(corpo, std::regex(R"(\{"dpsXmlGZipB64":"[A-Za-z0-9+/]+={0,2}"\})")))
        << corpo;

    // Decoded by the system's tools, not by our own code.
    PastaTemporaria pasta;
    // The prefix {"dpsXmlGZipB64":" is 18 characters long and the closing quote and brace are 2,
    // so the Base64 text starts at 18 and is size - 20 long. The pattern above has already
    // recorded a failure if the body has another shape.
    const std::string b64 = corpo.substr(18, corpo.size() - 20);
    gravarArquivo(pasta / "corpo.b64", b64);
    // A shell pipeline reports the status of its last command, here gzip, which also checks the
    // stream's checksum and length. A truncated or damaged body therefore gives a non-zero code
    // before the text is compared.
    const auto gunzip = executar("base64 -d " + aspas((pasta / "corpo.b64").string()) + " | gzip -dc");
    ASSERT_EQ(gunzip.codigo, 0) << gunzip.erro;
    EXPECT_EQ(gunzip.saida, xml);
    const auto cabecalho =
        executar("base64 -d " + aspas((pasta / "corpo.b64").string()) + " | head -c 10 | od -An -tx1");
    EXPECT_EQ(cabecalho.saida,
              " 1f 8b 08 00 00 00 00 00 00 03\n");  // gzip, deflate, no name, no mtime, level 6, Unix
}

// Follows a real acceptance by the sandbox, with no canned answer, and checks that the key, the
// document and the date all come out of the response.
TEST_F(SefinServiceTest, EmissaoAceitaTrazChaveXmlAssinadoEDataDaApi) {
    const std::string xml = dpsAssinada(dpsDoTitular(7));
    const EmissaoResult resultado = service->emitir(xml);

    ASSERT_TRUE(resultado.sucesso);
    EXPECT_EQ(resultado.erros, std::nullopt);
    ASSERT_TRUE(resultado.chaveAcesso);
    // The literal part is 22 digits: municipality 4205407, the digits 2 and 2, and the first 13
    // digits of the CNPJ. The other 28 are the CNPJ's last digit and then groups of 13, 4, 9 and
    // 1, laid out as in kChave, which makes 50.
    EXPECT_TRUE(std::regex_match(*resultado.chaveAcesso, std::regex(R"(4205407221122233300018\d{28})")));
    ASSERT_TRUE(resultado.xmlNfse);
    EXPECT_NE(resultado.xmlNfse->find("<DPS "), std::string::npos);
    // The date is the API's processing time, not the local clock's fixed instant.
    ASSERT_TRUE(resultado.dataEmissao);
    EXPECT_NE(*resultado.dataEmissao, relogioFixo()->agora());
    // The sandbox stamps its answers with real time, so the date has to be close to the system
    // clock. The margin of five minutes leaves room for a slow run and still excludes the fixed
    // clock.
    EXPECT_LT(std::chrono::abs(*resultado.dataEmissao - Relogio::sistema()->agora()),
              std::chrono::minutes(5));

    PastaTemporaria pasta;
    gravarArquivo(pasta / "nfse.xml", *resultado.xmlNfse);
    const auto& pki = PkiTeste::compartilhada();
    // The NFS-e contains the signed DPS, so the file holds two signatures. The XPath picks the one
    // directly under the root, and the id-attr option declares the Id of infNFSe as an identifier;
    // without it xmlsec1 could not resolve the signature's reference.
    const auto verificacao =
        executar("xmlsec1 --verify --trusted-pem " + aspas((pki / "ac-raiz.pem").string()) +
                 " --untrusted-pem " + aspas((pki / "ac-intermediaria.pem").string()) +
                 " --id-attr:Id http://www.sped.fazenda.gov.br/nfse:infNFSe"
                 " --node-xpath \"/*[local-name()='NFSe']/*[local-name()='Signature']\" " +
                 aspas((pasta / "nfse.xml").string()) + " 2>&1");
    EXPECT_EQ(verificacao.codigo, 0) << verificacao.saida;
    EXPECT_TRUE(XmlSigner::verificar(*resultado.xmlNfse).valida);
}

// Walks through refusals that depend on the sandbox's state, so the order of the steps matters: a
// setting made for one step stays in force for those after it.
TEST_F(SefinServiceTest, RegrasDaApiViramErrosDoResultado) {
    const std::string xml = dpsAssinada(dpsDoTitular(8));
    ASSERT_TRUE(service->emitir(xml).sucesso);

    // The same signed text is sent again. Its DPS number was used by the accepted send, so the
    // answer is a refusal in the result and not an exception.
    const EmissaoResult repetida = service->emitir(xml);
    EXPECT_FALSE(repetida.sucesso);
    ASSERT_TRUE(repetida.erros);
    ASSERT_EQ(repetida.erros->size(), 1u);
    EXPECT_EQ(repetida.erros->front().codigo, "E0014");

    const EmissaoResult comIm = service->emitir(dpsAssinada(dpsDoTitular(9, "12345")));
    ASSERT_TRUE(comIm.erros);
    EXPECT_EQ(comIm.erros->front().codigo, "E0120");

    sandbox->definirMunicipiosExigemIm({"4205407"});
    const EmissaoResult semIm = service->emitir(dpsAssinada(dpsDoTitular(9)));
    ASSERT_TRUE(semIm.erros);
    EXPECT_EQ(semIm.erros->front().codigo, "E0116");
    // DPS number 9 was refused twice above, once with the municipal registration and once without
    // it. It is accepted now, which shows that a refusal does not use up the number.
    EXPECT_TRUE(service->emitir(dpsAssinada(dpsDoTitular(9, "12345"))).sucesso);

    // With the API's clock one hour behind, a DPS issued now lies in its future. This DPS also
    // lacks the registration that the municipality has required since the step above, yet E0008 is
    // the first error listed.
    sandbox->definirDesvioRelogio(std::chrono::hours(-1));
    const EmissaoResult futura = service->emitir(dpsAssinada(dpsDoTitular(10)));
    ASSERT_TRUE(futura.erros);
    EXPECT_EQ(futura.erros->front().codigo, "E0008");
}

TEST_F(SefinServiceTest, DocumentoAlteradoOuForaDoLeiauteEhRecusado) {
    std::string adulterada = dpsAssinada(dpsDoTitular(11));
    // "1500.00" and "9999.00" both have 7 characters, so the amount changes while the document
    // keeps its length and form, and the signature no longer fits. If neither text were found,
    // replace would throw std::out_of_range and the test would fail instead of passing unnoticed.
    adulterada.replace(adulterada.find("150000.00") != std::string::npos ? adulterada.find("150000.00")
                                                                         : adulterada.find("1500.00"),
                       7, "9999.00");
    const EmissaoResult assinatura = service->emitir(adulterada);
    ASSERT_TRUE(assinatura.erros);
    EXPECT_EQ(assinatura.erros->front().codigo, "E1206");

    // Well-formed XML whose root is in a foreign namespace: it is the layout that gets refused,
    // under another code than the broken signature above.
    const EmissaoResult leiaute = service->emitir("<?xml version=\"1.0\"?><DPS xmlns=\"x\"/>");
    ASSERT_TRUE(leiaute.erros);
    EXPECT_EQ(leiaute.erros->front().codigo, "E1235");
    EXPECT_FALSE(leiaute.erros->front().descricao.empty());
}

// Shows the smallest complete answer: key, number as text, document and a single date member. The
// returned document is not judged here, so "<NFSe/>" comes back exactly as it was packed.
TEST_F(SefinServiceTest, SucessoSoComDhAutoriUsaEssaData) {
    const std::string nfse = "<NFSe/>";
    responder(200, R"({"chaveAcesso":")" + kChave + R"(","nNFSe":"42","nfseXmlGZipB64":")" +
                       gzipBase64(nfse) + R"(","dhAutori":"2025-03-10T14:05:09-03:00"})");
    const EmissaoResult r = service->emitir("<DPS/>");
    EXPECT_TRUE(r.sucesso);
    EXPECT_TRUE(r.nfseNaResposta);
    EXPECT_EQ(r.chaveAcesso, kChave);
    EXPECT_EQ(r.numeroNfse, "42");
    EXPECT_EQ(r.xmlNfse, nfse);
    EXPECT_EQ(r.dataEmissao, kDezDeMarco);
}

// An authorisation counts even when the answer brings no document. The body is then kept in
// xmlNfse, so code that needs real XML has to look at nfseNaResposta first.
TEST_F(SefinServiceTest, SucessoSemXmlUsaOTextoDaRespostaEOHorarioLocal) {
    const std::string corpo = R"({"chaveAcesso":")" + kChave + R"(","numeroNfse":7})";
    responder(201, corpo);
    const EmissaoResult r = service->emitir("<DPS/>");
    EXPECT_TRUE(r.sucesso);
    EXPECT_FALSE(r.nfseNaResposta);
    EXPECT_EQ(r.chaveAcesso, kChave);
    // The number came as a JSON integer, 7, and the result holds it as text, like the "42" that
    // came as a string in the test above.
    EXPECT_EQ(r.numeroNfse, "7");
    EXPECT_EQ(r.xmlNfse, corpo);
    EXPECT_EQ(r.dataEmissao, relogioFixo()->agora());
}

TEST_F(SefinServiceTest, DatasDaRespostaNaOrdemDeclarada) {
    struct Caso {
        std::string membros;
        std::optional<sys_seconds> esperado;  // none: the local clock
    };
    // A member that is empty or unreadable is passed over for the next one, as with "" and
    // "ontem". The accepted forms name one instant: 17:05:09Z, 14:05:09-03:00 and 12:05:09-0500
    // are equal, a fraction of a second is dropped, and the offset may come without its colon. 30
    // February is not a day, so that case falls back to the clock.
    const std::vector<Caso> casos = {
        {R"("dataEmissao":"2025-03-10T17:05:09Z","dhAutori":"2020-01-01T00:00:00Z")", kDezDeMarco},
        {R"("dataEmissao":"","dhEmissao":"2025-03-10T14:05:09.250-03:00")", kDezDeMarco},
        {R"("dhEmissao":"ontem","dhAutori":"2025-03-10T12:05:09-0500")", kDezDeMarco},
        {R"("dataHoraProcessamento":"2025-03-10T14:05:09-03:00")", kDezDeMarco},
        // Without an offset the text is local time (the clock's zone is -03:00).
        {R"("dhAutori":"2025-03-10T14:05:09")", kDezDeMarco},
        {R"("dhAutori":"2025-02-30T10:00:00Z")", std::nullopt},
        // Outside what the clock's conversions hold: refused, never overflowed.
        {R"("dhAutori":"0000-01-01T00:00:00")", std::nullopt},
        {R"("dhAutori":"9999-12-31T23:59:59")", std::nullopt},
    };
    for (const auto& caso : casos) {
        // The key is present in each of these answers, so they are all successes and the date is
        // the one thing that varies.
        responder(200, R"({"chaveAcesso":")" + kChave + "\"," + caso.membros + "}");
        const EmissaoResult r = service->emitir("<DPS/>");
        EXPECT_EQ(r.dataEmissao, caso.esperado.value_or(relogioFixo()->agora())) << caso.membros;
    }
}

// Both published shapes ("erros" list on the issue route, one "erro" elsewhere), keys in
// either case; a body without the API's errors is no refusal but a communication failure.
TEST_F(SefinServiceTest, FormasDeErroDaApi) {
    struct Caso {
        int status;
        std::string corpo;
        std::string contentType;
        std::vector<SefinErro> esperados;  // empty: NetworkException
    };
    // Stands in for the description when an error brings no text: neither a description, a message
    // nor a complement. A description made only of spaces counts as missing.
    const std::string semMotivo = "O Sistema Nacional recusou o pedido sem informar o motivo.";
    // The description wins over the message, and the complement serves as description when both
    // are missing, as in "dhEmi no futuro". An entry without a code becomes E001, but only beside
    // one that has a code: the list with E0008 yields three errors, while a list with no code at
    // all is a communication failure. Status 500 is one too, even with a code.
    const std::vector<Caso> casos = {
        {400,
         R"({"erros":[{"Codigo":"E0014","Descricao":"DPS já utilizada."}]})",
         "application/json",
         {{"E0014", "DPS já utilizada."}}},
        {400,
         R"({"erros":[{"codigo":"E0014","descricao":"DPS já utilizada.","complemento":"c","mensagem":"m"}],)"
         R"("idDPS":"DPS1","tipoAmbiente":2})",
         "application/json",
         {{"E0014", "DPS já utilizada.", "c"}}},
        {400,
         R"({"erro":{"codigo":"E0840","descricao":"NFS-e já cancelada.","complemento":"x","mensagem":"y"},)"
         R"("tipoAmbiente":2,"versaoAplicativo":"v","dataHoraProcessamento":"2025-03-10T14:05:09-03:00"})",
         "application/json",
         {{"E0840", "NFS-e já cancelada.", "x"}}},
        {400,
         R"({"Erro":{"Codigo":"E0801","Mensagem":"Não encontrada."}})",
         "application/json",
         {{"E0801", "Não encontrada."}}},
        {400,
         R"({"erros":[{"codigo":"E0008","Complemento":"dhEmi no futuro"},{"message":"só mensagem"},{}]})",
         "application/json",
         {{"E0008", "dhEmi no futuro", "dhEmi no futuro"}, {"E001", "só mensagem"}, {"E001", semMotivo}}},
        {400,
         R"({"erros":[{"Codigo":"E0014","Descricao":"  "}]})",
         "application/json",
         {{"E0014", semMotivo}}},
        // A server failure may come after the DPS was kept: never a refusal.
        {500, R"({"erros":[{"Codigo":"E9999","descricao":"Falha interna"}]})", "application/json", {}},
        // Errors without a code are no refusal of the API.
        {400, R"({"erros":[{"descricao":"Bloqueado pelo proxy"}]})", "application/json", {}},
        {400, R"({"erro":{}})", "application/json", {}},
        {400, "Requisição inválida", "text/plain", {}},
        {503, "<html><body>Service Unavailable</body></html>", "text/html", {}},
        {429, R"({"message":"Muitas requisições"})", "application/json", {}},
    };
    for (const auto& caso : casos) {
        responder(caso.status, caso.corpo, caso.contentType);
        if (caso.esperados.empty()) {
            EXPECT_THROW(service->emitir("<DPS/>"), NetworkException) << caso.corpo;
            continue;
        }
        const EmissaoResult r = service->emitir("<DPS/>");
        EXPECT_FALSE(r.sucesso) << caso.corpo;
        EXPECT_EQ(r.erros, caso.esperados) << caso.corpo;
        // A refusal keeps the answer in xmlNfse as JSON written out again by the library, so the
        // comparison uses parse and dump: spacing and key order may differ from the text received.
        EXPECT_EQ(r.xmlNfse, nlohmann::json::parse(caso.corpo).dump());
    }
}

// Whatever breaks the exchange, the caller gets the same message; what differs is the detail.
// Cases with an empty excerpt check just that a detail exists, because searching for "" succeeds
// at position 0.
TEST_F(SefinServiceTest, FalhasDeTransporteViramNetworkException) {
    struct Caso {
        FalhaSandbox falha;
        std::string trechoDoDetalhe;
    };
    std::vector<Caso> casos = {
        {{.rota = "emitir", .tipo = "vazio500"}, "HTTP 500"},
        {{.rota = "emitir", .tipo = "resposta", .status = 503, .corpo = "{}"}, "HTTP 503"},
        {{.rota = "emitir", .tipo = "reset"}, ""},
        {{.rota = "emitir", .tipo = "soltar"}, ""},
        {{.rota = "emitir", .tipo = "travar", .atraso = std::chrono::seconds(8)},
         "Tempo de recebimento esgotado"},
    };
    // A client with short time limits of its own, as the fixture's would wait longer. The stalled
    // case holds the connection for 8 seconds, and the 6-second bound below tells the client's
    // time-out from the end of that hold.
    auto curto = std::make_shared<SefinClient>(nullptr, temposCurtos());
    const auto& pki = PkiTeste::compartilhada();
    curto->configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    SefinService comTempoCurto(curto, nullptr);
    for (const auto& caso : casos) {
        sandbox->programarFalha(caso.falha);
        // The steady clock is not moved by changes of the system time, which could otherwise spoil
        // the measured duration.
        const auto inicio = std::chrono::steady_clock::now();
        try {
            comTempoCurto.emitir("<DPS/>");
            ADD_FAILURE() << caso.falha.tipo << " não falhou";
        } catch (const NetworkException& erro) {
            EXPECT_EQ(erro.message(), "Erro de comunicação com o Sistema Nacional NFS-e.") << caso.falha.tipo;
            ASSERT_TRUE(erro.detail()) << caso.falha.tipo;
            EXPECT_FALSE(erro.detail()->empty());
            EXPECT_NE(erro.detail()->find(caso.trechoDoDetalhe), std::string::npos) << *erro.detail();
        }
        // The client's own time-out, never the sandbox's hold.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(6)) << caso.falha.tipo;
    }
}

// A client that was never configured fails before any exchange. Issuing wraps that failure in a
// NetworkException with its own message, while the DPS lookup lets the CertificateException
// through, so callers of the two must expect different types.
TEST_F(SefinServiceTest, SemClienteConfiguradoEhErroInesperado) {
    SefinService semCliente(std::make_shared<SefinClient>(), nullptr);
    try {
        semCliente.emitir("<DPS/>");
        FAIL();
    } catch (const NetworkException& erro) {
        EXPECT_EQ(erro.message(), "Erro inesperado ao emitir NFS-e.");
        EXPECT_NE(erro.detail()->find("Certificado digital não configurado"), std::string::npos);
    }
    EXPECT_THROW(semCliente.consultarDps("DPS1"), CertificateException);
}

// A 2xx that shows no authorisation is neither a success nor a refusal.
TEST_F(SefinServiceTest, RespostaIlegivelNoSucessoEhIncerta) {
    // The status says success, but the packed document cannot be opened. The result is uncertain,
    // and the JSON stays in xmlNfse so that what the API sent is not lost.
    sandbox->programarFalha({.rota = "emitir", .tipo = "gzipInvalido"});
    const EmissaoResult gzip = service->emitir(dpsAssinada(dpsDoTitular(12)));
    EXPECT_FALSE(gzip.sucesso);
    EXPECT_TRUE(gzip.incerta);
    EXPECT_NE(gzip.xmlNfse->find("\"nfseXmlGZipB64\""), std::string::npos);

    // Each body lacks an acceptable key: "../../x" and "123" do not have the form of one and count
    // as none. Without a key nothing proves the authorisation, and without error codes nothing
    // proves a refusal, so both sucesso and erros stay unset.
    for (const std::string corpo : {"", "{}", "null", "[]", R"({"chaveAcesso":"../../x"})",
                                    R"({"chaveAcesso":"123"})", "<html>ok</html>"}) {
        responder(201, corpo, corpo.starts_with("<") ? "text/html" : "application/json");
        const EmissaoResult r = service->emitir("<DPS/>");
        EXPECT_FALSE(r.sucesso) << corpo;
        EXPECT_TRUE(r.incerta) << corpo;
        EXPECT_EQ(r.erros, std::nullopt) << corpo;
    }
    sandbox->programarFalha({.rota = "emitir", .tipo = "jsonMalformado", .status = 201});
    const EmissaoResult json = service->emitir("<DPS/>");
    EXPECT_FALSE(json.sucesso);
    EXPECT_TRUE(json.incerta);
    EXPECT_EQ(json.chaveAcesso, std::nullopt);
}

// "Not found" is believed only from the API itself: a proxy's 404 (an HTML page, "{}", an
// error without a code) says nothing of the DPS or the NFS-e.
TEST_F(SefinServiceTest, SoO404DaPropriaApiDizQueNaoExiste) {
    // The identifier is well formed, "DPS" and 42 digits, with number 9999, which the test has not
    // issued. The key of fifty ones likewise has the right length but belongs to no note.
    const std::string idDps = "DPS420540721122233300018100001000000000009999";
    const std::string chave = std::string(50, '1');
    struct Caso {
        std::string corpo;
        std::string contentType;
    };
    const std::vector<Caso> estranhos = {
        {"<html><body><h1>404 Not Found</h1></body></html>", "text/html"},
        {"{}", "application/json"},
        {R"({"message":"Not Found"})", "application/json"},
        {R"({"erro":{"descricao":"Não encontrado"}})", "application/json"},
        {"", "text/plain"},
    };
    for (const auto& caso : estranhos) {
        for (const std::string rota : {"consultarDps", "consultarNfse"}) {
            FalhaSandbox falha{.rota = rota, .tipo = "resposta", .status = 404};
            falha.corpo = caso.corpo;
            falha.contentType = caso.contentType;
            sandbox->programarFalha(falha);
            // The fault waits for one particular route, so the matching lookup has to be called;
            // the other would leave it pending for a later request.
            if (rota == "consultarDps") {
                EXPECT_THROW(service->consultarDps(idDps), NetworkException) << caso.corpo;
            } else {
                EXPECT_THROW(service->consultarNfse(chave), NetworkException) << caso.corpo;
            }
        }
    }
    // The API's own answer, in either key case.
    EXPECT_EQ(service->consultarDps(idDps), std::nullopt);
    // From here the sandbox writes its error members with capital initials, and the lookup must
    // still recognise the API's "not found".
    sandbox->definirErrosCapitalizados(true);
    EXPECT_EQ(service->consultarNfse(chave), std::nullopt);
}

// The API kept the NFS-e but the answer was lost: the DPS lookup recovers its key.
TEST_F(SefinServiceTest, RespostaPerdidaRecuperadaPelaConsultaDaDps) {
    // The data are kept because idDps is the one link left to the note once the answer with the
    // key is gone.
    const DpsDados dados = dpsDoTitular(13);
    sandbox->programarFalha({.rota = "emitir", .tipo = "aceitarESoltar"});
    EXPECT_THROW(service->emitir(dpsAssinada(dados)), NetworkException);

    const auto chave = service->consultarDps(dados.idDps);
    ASSERT_TRUE(chave);
    EXPECT_EQ(sandbox->documentos()[0]["chaveAcesso"], *chave);
    const auto nfse = service->consultarNfse(*chave);
    ASSERT_TRUE(nfse);
    EXPECT_NE(nfse->find("Id=\"NFS" + *chave + "\""), std::string::npos);

    EXPECT_EQ(service->consultarDps("DPS420540721122233300018100001000000000009999"), std::nullopt);
    EXPECT_EQ(service->consultarNfse(std::string(50, '1')), std::nullopt);
    // A failing lookup must raise and not return an empty value: empty means that the API does not
    // have the DPS, and a caller would take it as leave to issue again.
    sandbox->programarFalha({.rota = "consultarDps", .tipo = "vazio500"});
    EXPECT_THROW(service->consultarDps(dados.idDps), NetworkException);
}

// Uses two services. The inherited one issues the notes; cancelamento has a client nobody
// configured, so the certificate it presents has to come from the store, looked up by company.
class SefinCancelamentoTest : public SefinServiceTest {
  protected:
    // The order follows the dependencies: the company's id is needed to import the certificate,
    // and the repositories need the database.
    void SetUp() override {
        SefinServiceTest::SetUp();
        db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
        empresaId = EmpresaRepo(db)
                        .criar(EmpresasCompanion::insert(PkiTeste::cnpj(), "EMPRESA TESTE LTDA", "4205407",
                                                         "contato@empresateste.com.br"))
                        .id;
        certificados = std::make_shared<CertificadoService>(std::make_shared<CertificadoMetaRepo>(db),
                                                            std::make_shared<MemorySecretStore>());
        const auto& pki = PkiTeste::compartilhada();
        certificados->importar(pki.bytes("a1-aes.pfx"), PkiTeste::cnpj(), empresaId, pki.senha());
        cancelamento = std::make_unique<SefinService>(std::make_shared<SefinClient>(nullptr, temposDeTeste()),
                                                      certificados, nullptr, relogioFixo());
    }

    // The cancelling service goes first, while the sandbox is still running, for the same reason
    // as the issuing one.
    void TearDown() override {
        cancelamento.reset();
        SefinServiceTest::TearDown();
    }

    // Issues a note and returns its key. A failure is recorded but does not stop the test, which
    // then goes on with an empty key.
    std::string emitida(std::int64_t numero) {
        const EmissaoResult r = service->emitir(dpsAssinada(dpsDoTitular(numero)));
        EXPECT_TRUE(r.sucesso);
        return r.chaveAcesso.value_or("");
    }

    std::shared_ptr<AppDatabase> db;
    std::int64_t empresaId = 0;
    std::shared_ptr<CertificadoService> certificados;
    std::unique_ptr<SefinService> cancelamento;
};

TEST_F(SefinCancelamentoTest, CancelaUmaVezComOCertificadoGuardado) {
    const std::string chave = emitida(20);
    const std::string evento = cancelamentoAssinado(chave);

    const SefinCancelamentoResult aceito = cancelamento->cancelar(2, chave, empresaId, "motivo", evento);
    EXPECT_TRUE(aceito.sucesso);
    EXPECT_TRUE(aceito.erros.empty());
    ASSERT_TRUE(aceito.xmlEvento);
    EXPECT_NE(aceito.xmlEvento->find("<chNFSe>" + chave + "</chNFSe>"), std::string::npos);
    const auto requisicao = sandbox->ultimaRequisicao();
    EXPECT_EQ(requisicao["caminho"], "/SefinNacional/nfse/" + chave + "/eventos");
    // The subject seen by the sandbox holds the company's CNPJ, which proves that the stored
    // certificate was presented in the TLS handshake.
    EXPECT_NE(requisicao["certificadoCliente"]["assunto"].get<std::string>().find(PkiTeste::cnpj()),
              std::string::npos);
    const std::string corpo = requisicao["corpo"];
    // Rebuilding the body from its own parsed member shows that it has that member alone, with no
    // spaces and no escaped characters.
    EXPECT_EQ(corpo, std::string(R"({"pedidoRegistroEventoXmlGZipB64":")") +
                         nlohmann::json::parse(corpo)["pedidoRegistroEventoXmlGZipB64"].get<std::string>() +
                         "\"}");
    EXPECT_TRUE(sandbox->documentos()[0]["cancelada"].get<bool>());
    // The API's record of the event is the one the answer carried.
    EXPECT_EQ(cancelamento->consultarEvento(2, empresaId, chave), aceito.xmlEvento);

    const SefinCancelamentoResult segunda = cancelamento->cancelar(2, chave, empresaId, "motivo", evento);
    EXPECT_FALSE(segunda.sucesso);
    ASSERT_EQ(segunda.erros.size(), 1u);
    EXPECT_EQ(segunda.erros[0].codigo, "E0840");

    // Forty-nine ones and a zero have the length of a key but belong to no note, so the API
    // answers with E0801 instead of E0840.
    const std::string desconhecida = std::string(49, '1') + "0";
    const SefinCancelamentoResult semNota =
        cancelamento->cancelar(2, desconhecida, empresaId, "motivo", cancelamentoAssinado(desconhecida));
    ASSERT_EQ(semNota.erros.size(), 1u);
    EXPECT_EQ(semNota.erros[0].codigo, "E0801");
}

TEST_F(SefinCancelamentoTest, SemCertificadoGuardadoFalhaAntesDeEnviar) {
    certificados->remover(empresaId);
    try {
        cancelamento->cancelar(2, std::string(50, '1'), empresaId, "motivo", "<pedRegEvento/>");
        FAIL();
    } catch (const CertificateException& erro) {
        EXPECT_EQ(erro.message(),
                  "Certificado digital não encontrado. Importe um certificado A1 antes de comunicar com a "
                  "API nacional.");
    }
    // The sandbox throws when it has no request to show. This proves that nothing was sent, and it
    // holds only because the test issues no note beforehand.
    EXPECT_THROW(sandbox->ultimaRequisicao(), HttpException);
}

TEST_F(SefinCancelamentoTest, FalhaDeTransporteSemErrosDaApi) {
    const std::string chave = emitida(21);
    sandbox->programarFalha({.rota = "eventos", .tipo = "vazio500"});
    try {
        cancelamento->cancelar(2, chave, empresaId, "motivo", cancelamentoAssinado(chave));
        FAIL();
    } catch (const NetworkException& erro) {
        EXPECT_EQ(erro.message(), "Erro ao cancelar NFS-e.");
        EXPECT_EQ(erro.detail(), "HTTP 500");
    }
    // A key that would change the request's path or query is sent as one escaped segment.
    const SefinCancelamentoResult r = cancelamento->cancelar(2, "123?x=1#y", empresaId, "m", "<x/>");
    EXPECT_FALSE(r.sucesso);
    // The characters ?, = and # become %3F, %3D and %23. Left as they are, the question mark would
    // start a query and the rest would no longer belong to the path.
    EXPECT_EQ(sandbox->ultimaRequisicao()["alvo"], "/SefinNacional/nfse/123%3Fx%3D1%23y/eventos");
}

// The cancellation request of the layout's older draft (version 1.00, a request number in the Id) is
// refused as the API refuses it; the request as built now is accepted.
TEST_F(SefinCancelamentoTest, PedidoDoRascunhoAntigoEhRecusadoComE1235) {
    const std::string chave = emitida(21);
    const std::string pedido = cancelamentoMontado(chave);
    // Returns a copy of the request with the first occurrence replaced. When the text is missing
    // it records a failure and returns the request unchanged, so a renamed member shows up here
    // and not as a puzzling acceptance later.
    auto trocado = [&](const std::string& de, const std::string& para) {
        std::string texto = pedido;
        const auto pos = texto.find(de);
        EXPECT_NE(pos, std::string::npos) << de;
        return pos == std::string::npos ? texto : texto.replace(pos, de.size(), para);
    };
    for (const auto& antigo :
         {trocado("versao=\"1.01\"", "versao=\"1.00\""), trocado(chave + "101101\"", chave + "101001\"")}) {
        // The signature is made after the change, so it is valid for the altered text and the
        // refusal can only concern the layout.
        const auto recusado = cancelamento->cancelar(2, chave, empresaId, "motivo", assinarEvento(antigo));
        ASSERT_FALSE(recusado.erros.empty());
        EXPECT_EQ(recusado.erros.front().codigo, "E1235") << recusado.erros.front().complemento;
    }
    // The note could still be cancelled, so neither of the refused requests had any effect on it.
    EXPECT_TRUE(cancelamento->cancelar(2, chave, empresaId, "motivo", assinarEvento(pedido)).sucesso);
}

}  // namespace
}  // namespace quenora::teste
