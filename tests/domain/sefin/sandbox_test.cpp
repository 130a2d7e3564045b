// The sandbox itself: what it keeps across a restart, the NFS-e it issues, the CNPJ lookup it
// serves, and the support commands of quenora-cli that talk to it.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>

#include "contexto_sefin.h"
#include "dps_assinada.h"
#include "services/arquivos/nfse_xml_parser.h"
#include "services/sefin/sefin_service.h"

namespace quenora::teste {
namespace {

// Modulo 11 over the first 49 digits, weights 2..9 from the right; 10 and 11 give 0.
int digitoEsperado(const std::string& chave) {
    int soma = 0;
    int peso = 2;
    // Index 48 is the last of the 49 digits covered; the 50th character is the check digit itself
    // and stays out of the sum.
    for (int i = 48; i >= 0; --i) {
        soma += (chave[static_cast<std::size_t>(i)] - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    // A remainder of 5 gives 6. Remainders 0 and 1 give 11 and 10, which do not fit in one digit
    // and become 0.
    const int digito = 11 - soma % 11;
    return digito >= 10 ? 0 : digito;
}

using SandboxTest = ComSandbox;

TEST_F(SandboxTest, NfseTrazDadosDoCadastroEValoresCalculadosDaDps) {
    configurarTitular();
    SefinService service(client, nullptr);
    const EmissaoResult r = service.emitir(dpsAssinada(dpsDoTitular(30)));
    ASSERT_TRUE(r.sucesso);

    const std::string& chave = *r.chaveAcesso;
    ASSERT_EQ(chave.size(), 50u);
    // In the 50-character key the municipality code fills the first 7 positions, the issuer's CNPJ
    // fills 14 starting at index 9, and the check digit comes last.
    EXPECT_EQ(chave.substr(0, 7), "4205407");
    EXPECT_EQ(chave.substr(9, 14), PkiTeste::cnpj());
    EXPECT_EQ(chave.back() - '0', digitoEsperado(chave));

    const NfseXmlParser parser;
    const auto valores = parser.extrairValoresIss(*r.xmlNfse);
    EXPECT_EQ(valores.baseIssCentavos, 150000);
    EXPECT_EQ(valores.aliquotaIssEscalada, 200);  // the sandbox's default rate
    EXPECT_EQ(valores.issRetidoCentavos, 0);
    // With no ISS withheld, the net value equals the base.
    EXPECT_EQ(valores.valorLiquidoCentavos, 150000);
    const auto prestador = parser.extrairPrestador(*r.xmlNfse, "nfse.xml");
    EXPECT_EQ(prestador.razaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_EQ(prestador.codigoMunicipioIbge, "4205407");
    EXPECT_EQ(prestador.inscricaoMunicipal, "12345");
    for (const char* trecho : {"<xLocEmi>Florianópolis</xLocEmi>", "<cLocIncid>4205407</cLocIncid>",
                               "<xTribNac>Análise e desenvolvimento de sistemas.</xTribNac>", "<dhProc>"}) {
        EXPECT_NE(r.xmlNfse->find(trecho), std::string::npos) << trecho;
    }
}

TEST_F(SandboxTest, EmissoesSimultaneasRecebemNumerosDistintos) {
    configurarTitular();
    SefinService service(client, nullptr);
    constexpr int kThreads = 6;
    constexpr int kPorThread = 3;
    std::vector<std::string> documentos;
    for (int i = 0; i < kThreads * kPorThread; ++i) {
        // Signing happens before the threads start, so only the issuing itself runs concurrently.
        // The DPS numbers run from 100 to 117, all different, so none is refused as a repeat.
        documentos.push_back(dpsAssinada(dpsDoTitular(100 + i)));
    }
    std::vector<std::future<std::vector<std::string>>> lotes;
    for (int t = 0; t < kThreads; ++t) {
        lotes.push_back(std::async(std::launch::async, [&, t] {
            std::vector<std::string> chaves;
            for (int i = 0; i < kPorThread; ++i) {
                // Each thread takes its own slice: thread 2 sends documents 6, 7 and 8. A refusal
                // is stored as a marker text, which the later checks on the set detect.
                chaves.push_back(service.emitir(documentos[static_cast<std::size_t>(t * kPorThread + i)])
                                     .chaveAcesso.value_or("recusada"));
            }
            return chaves;
        }));
    }
    std::set<std::string> chaves;
    for (auto& lote : lotes) {
        // The bounded wait reports a stuck issue as a failure of this assertion.
        ASSERT_EQ(lote.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        for (const auto& chave : lote.get()) {
            chaves.insert(chave);
        }
    }
    // A set drops duplicates, so 18 entries mean 18 different keys. The numbers are checked
    // separately below because keys could differ in other digits while sharing an NFS-e number.
    EXPECT_EQ(chaves.size(), static_cast<std::size_t>(kThreads * kPorThread));
    EXPECT_EQ(chaves.count("recusada"), 0u);
    std::set<std::int64_t> numeros;
    for (const auto& documento : sandbox->documentos()) {
        numeros.insert(documento["nNfse"].get<std::int64_t>());
    }
    EXPECT_EQ(numeros.size(), static_cast<std::size_t>(kThreads * kPorThread));
}

TEST_F(SandboxTest, ReinicioMantemOsDocumentosEmitidos) {
    const auto banco = documentos() / "sandbox.sqlite";
    auto reiniciar = [&] {
        // The old sandbox is destroyed before the new one opens the same database file. The
        // settings must then point at the new instance before the client is configured, since
        // configuring reads the address from them.
        sandbox.reset();
        sandbox = std::make_unique<SandboxSefin>(OpcoesSandbox{.banco = banco});
        sandbox->apontarConfiguracoes();
        configurarTitular();
    };
    // Swaps the fixture's sandbox for one backed by the file, so the first issue is already
    // written there.
    reiniciar();
    const DpsDados dados = dpsDoTitular(31);
    const std::string xml = dpsAssinada(dados);
    std::string chave;
    {
        SefinService service(client, nullptr);
        chave = service.emitir(xml).chaveAcesso.value_or("");
    }
    reiniciar();

    SefinService service(client, nullptr);
    // The restarted sandbox finds the key by DPS id and still refuses the same DPS, so the used
    // numbers survive along with the documents.
    EXPECT_EQ(service.consultarDps(dados.idDps), chave);
    const EmissaoResult repetida = service.emitir(xml);
    ASSERT_TRUE(repetida.erros);
    EXPECT_EQ(repetida.erros->front().codigo, "E0014");
}

TEST_F(SandboxTest, ConsultaDeCnpjSemCertificadoDeCliente) {
    ConfiguracaoHttp configuracao;
    configuracao.urlBase = sandbox->urlCnpj();
    // Only the trusted root is set and no client certificate, which this lookup address accepts,
    // unlike the SEFIN one.
    configuracao.pemsConfiaveis = lerArquivo(PkiTeste::compartilhada() / "ac-raiz.pem");
    configuracao.tempos = temposDeTeste();
    const HttpClient cliente(std::move(configuracao));

    RequisicaoHttp requisicao;
    requisicao.caminho = "/11444777000161";
    const auto resposta = nlohmann::json::parse(cliente.enviar(requisicao).corpo);
    EXPECT_EQ(resposta["razao_social"], "COMERCIO EXEMPLO LTDA");
    const auto& estabelecimento = resposta["estabelecimento"];
    EXPECT_EQ(estabelecimento["cnpj"], "11444777000161");
    EXPECT_EQ(estabelecimento["cep"], "01310-100");
    // A missing street number arrives as JSON null, not as an empty string.
    EXPECT_TRUE(estabelecimento["numero"].is_null());
    EXPECT_EQ(estabelecimento["estado"]["sigla"], "SP");
    EXPECT_EQ(estabelecimento["cidade"]["ibge_id"], 3550308);

    requisicao.caminho = "/99999999000191";
    try {
        cliente.enviar(requisicao);
        FAIL();
    } catch (const HttpException& erro) {
        // An error status is thrown with its response attached. The assertion guards the
        // dereference below, as a connection failure carries no response.
        ASSERT_TRUE(erro.resposta());
        EXPECT_EQ(erro.resposta()->status, 404);
    }
}

// quenora-cli sefin, with the company's certificate in a throwaway keyring.
TEST_F(SandboxTest, ComandosDeSuporteDaCli) {
    const DpsDados dados = dpsDoTitular(32);
    const auto pasta = documentos();
    gravarArquivo(pasta / "dps.xml", dpsAssinada(dados));
    const std::string cli = aspas(QUENORA_CLI_PATH);
    // One shell script, so that all commands share the same keyring session. "set -e" stops at the
    // first failing command; the repeated issue sits inside an "if", which is exempt, and exits
    // with 7 should it succeed. Every earlier command sends its standard output elsewhere, so the
    // output left for the test is only the JSON of consultar-dps.
    const std::string roteiro =
        "set -e; " + cli +
        " empresa criar --cnpj 11222333000181 --razao-social 'EMPRESA TESTE LTDA' --codigo-municipio-ibge "
        "4205407"
        " --email contato@empresateste.com.br >/dev/null; "
        "QUENORA_CERT_SENHA=" +
        aspas(PkiTeste::compartilhada().senha()) + " " + cli +
        " certificado importar --empresa 1 --arquivo " +
        aspas((PkiTeste::compartilhada() / "a1-3des.pfx").string()) + " >/dev/null; " + cli +
        " sefin emitir --empresa 1 --saida-nfse " + aspas((pasta / "nfse.xml").string()) + " " +
        aspas((pasta / "dps.xml").string()) + " > " + aspas((pasta / "emitir.json").string()) + "; " +
        // The same DPS again is refused (number in use): the answer is printed and the exit code says so.
        "if " + cli + " sefin emitir --empresa 1 " + aspas((pasta / "dps.xml").string()) + " > " +
        aspas((pasta / "recusa.json").string()) + " 2> " + aspas((pasta / "recusa.txt").string()) +
        "; then exit 7; fi; " + cli + " sefin consultar-dps --empresa 1 " + dados.idDps;
    // The script is quoted a second time as a whole, because it contains arguments already quoted
    // for the inner shell.
    const auto resultado =
        executar(aspas(std::string(QUENORA_SOURCE_DIR) + "/tests/integration/keyring/com-keyring.sh") +
                 " bash -c " + aspas(roteiro));
    ASSERT_EQ(resultado.codigo, 0) << resultado.erro;

    const auto emissao = nlohmann::json::parse(lerArquivo(pasta / "emitir.json"));
    EXPECT_TRUE(emissao["sucesso"].get<bool>());
    EXPECT_EQ(emissao["ambiente"], 2);
    const auto recusa = nlohmann::json::parse(lerArquivo(pasta / "recusa.json"));
    EXPECT_FALSE(recusa["sucesso"].get<bool>());
    ASSERT_FALSE(recusa["erros"].empty());
    // rfind limited to position 0 works as a "starts with" test: the error text opens with the
    // fixed sentence, then the same code that the JSON answer carries.
    EXPECT_EQ(
        lerArquivo(pasta / "recusa.txt")
            .rfind("A API nacional recusou a DPS.\n" + recusa["erros"][0]["codigo"].get<std::string>() + ": ",
                   0),
        0u);
    const auto consulta = nlohmann::json::parse(resultado.saida);
    EXPECT_TRUE(consulta["encontrada"].get<bool>());
    EXPECT_EQ(consulta["chaveAcesso"], emissao["chaveAcesso"]);
    // The saved XML must hold the key returned by the later lookup, preceded by "NFS", which ties
    // the file to the same document.
    EXPECT_NE(lerArquivo(pasta / "nfse.xml").find("NFS" + consulta["chaveAcesso"].get<std::string>()),
              std::string::npos);
}

}  // namespace
}  // namespace quenora::teste
