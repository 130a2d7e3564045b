// The issuing pipeline against sefin-sandbox, with a real database, a real PKCS#12 and real
// files; the API's answers come from the sandbox's own rules or its fault injection.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <set>
#include <thread>

#include "cenario_emissao.h"
#include "core/formatters/data_formatter.h"
#include "core/validators/serie_dps_validator.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/fiscal/dps_builder.h"

namespace quenora::teste {
namespace {

// Text for failure messages: one error per line, and an empty string when there are none.
std::string juntas(const std::vector<std::string>& erros) {
    std::string texto;
    for (const auto& erro : erros) {
        texto += erro + "\n";
    }
    return texto;
}

// Makes the next `vezes` issuing requests fail with this code, after which the sandbox answers by
// its own rules again. With 3, the fourth send can succeed.
FalhaSandbox erroDaApi(const std::string& codigo, int vezes, const std::string& descricao) {
    FalhaSandbox falha{.rota = "emitir", .tipo = "erro", .vezes = vezes};
    falha.codigo = codigo;
    falha.descricao = descricao;
    return falha;
}

using Emissao = ComSandbox;

// Follows one issue to the end and compares the same facts in several places: the returned output,
// the stored note, the sandbox's document, the files on disk, the counter and the history.
TEST_F(Emissao, AutorizadaGuardaChaveValoresFinaisArquivosContadorEHistorico) {
    const auto tomador = prepararEmissao();
    const auto antes = std::chrono::system_clock::now();

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
    EXPECT_TRUE(saida.erros.empty());
    ASSERT_TRUE(saida.notaId.has_value());
    const auto emitidasNoSandbox = emitidas();
    ASSERT_EQ(emitidasNoSandbox.size(), 1u);
    const auto& documento = emitidasNoSandbox.front();
    EXPECT_EQ(saida.chaveAcesso, documento.at("chaveAcesso").get<std::string>());
    EXPECT_EQ(saida.numeroNfse, std::to_string(documento.at("nNfse").get<int>()));

    const Nota nota = cenario->nota(*saida.notaId);
    EXPECT_EQ(nota.status, 2);
    EXPECT_EQ(nota.chaveAcesso, saida.chaveAcesso);
    EXPECT_EQ(nota.numeroDps, 1);
    // The 45 characters are DPS, the municipality 4205407, a 2, the CNPJ 11222333000181, the
    // series padded to five digits (00001) and the number padded to fifteen.
    EXPECT_EQ(nota.idDps, "DPS420540721122233300018100001000000000000001");
    EXPECT_EQ(nota.idDps, documento.at("idDps").get<std::string>());
    ASSERT_TRUE(nota.emitidaEm.has_value());
    // The start is cut to whole seconds and the difference taken as absolute, so an issue time
    // slightly before `antes` passes as well.
    EXPECT_LT(std::chrono::abs(*nota.emitidaEm - std::chrono::floor<std::chrono::seconds>(antes)),
              std::chrono::minutes(2));
    // The final figures are the NFS-e's: the sandbox applied its default rate of 2 %.
    EXPECT_EQ(nota.issRetido, false);
    EXPECT_EQ(nota.baseIssCentavos, 150000);
    EXPECT_EQ(nota.aliquotaIssEscalada, 200);
    EXPECT_EQ(nota.issRetidoCentavos, 0);
    EXPECT_EQ(nota.valorLiquidoCentavos, 150000);
    EXPECT_EQ(nota.motivoRejeicaoCodigo, std::nullopt);
    EXPECT_EQ(nota.motivoRejeicaoMsg, std::nullopt);

    const auto pasta = documentos() / "notas" / std::to_string(nota.id);
    EXPECT_EQ(nota.xmlDpsPath, (pasta / "dps.xml").string());
    EXPECT_EQ(nota.xmlNfsePath, (pasta / "nfse.xml").string());
    EXPECT_EQ(nota.danfsePdfPath, (pasta / "danfse.pdf").string());
    // dps.xml is the document the API received, and its signature verifies independently.
    EXPECT_EQ(lerArquivo(pasta / "dps.xml"), dpsRecebidas().front());
    const auto& pki = PkiTeste::compartilhada();
    // xmlsec1 builds the chain from the intermediate up to the trusted root. Without a DTD it has
    // to be told that Id on infDPS is an identifier, or the signature's reference would not
    // resolve; the XPath picks the signature placed directly under DPS. Sending stderr to stdout
    // puts the reason into the failure message.
    const auto verificacao =
        executar("xmlsec1 --verify --trusted-pem " + aspas((pki / "ac-raiz.pem").string()) +
                 " --untrusted-pem " + aspas((pki / "ac-intermediaria.pem").string()) +
                 " --id-attr:Id http://www.sped.fazenda.gov.br/nfse:infDPS"
                 " --node-xpath \"/*[local-name()='DPS']/*[local-name()='Signature']\" " +
                 aspas((pasta / "dps.xml").string()) + " 2>&1");
    EXPECT_EQ(verificacao.codigo, 0) << verificacao.saida;
    EXPECT_EQ(elemento(lerArquivo(pasta / "nfse.xml"), "nNFSe"), saida.numeroNfse);
    // The dash makes pdftotext write the text to standard output, where the customer's name is
    // looked for.
    const auto pdf = executar("pdftotext " + aspas((pasta / "danfse.pdf").string()) + " - 2>&1");
    ASSERT_EQ(pdf.codigo, 0) << pdf.saida;
    EXPECT_NE(pdf.saida.find("COMERCIO EXEMPLO LTDA"), std::string::npos) << pdf.saida;

    EXPECT_EQ(cenario->contador(), 1);
    const auto registros = cenario->registros();
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros.front().acao, 1);
    EXPECT_EQ(registros.front().detalhe, "NFS-e emitida (nota #" + std::to_string(nota.id) + ").");
}

TEST_F(Emissao, IssRetidoGuardaOsValoresDaNfse) {
    auto entrada = cenario->entrada(prepararEmissao());
    entrada.issRetido = true;
    // The rate is stored in hundredths of a percent: 250 is 2.50 %. On a base of 150000 cents that
    // retains 3750, which leaves 146250 net.
    entrada.aliquotaIssEscalada = 250;

    const EmissaoOutput saida = cenario->emissao->emitir(entrada);

    ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
    EXPECT_EQ(elemento(dpsRecebidas().front(), "pAliq"), "2.50");
    const Nota nota = cenario->nota(*saida.notaId);
    EXPECT_EQ(nota.issRetido, true);
    EXPECT_EQ(nota.baseIssCentavos, 150000);
    EXPECT_EQ(nota.aliquotaIssEscalada, 250);
    EXPECT_EQ(nota.issRetidoCentavos, 3750);
    EXPECT_EQ(nota.valorLiquidoCentavos, 146250);
}

// Each case runs on its own database and DPS series against the same sandbox.
TEST_F(Emissao, InscricaoMunicipalAlternaUmaVezEGuardaOQueOMunicipioExige) {
    // `imEnviada` lists, request by request, whether the DPS carried an IM. `imExigidaAoFinal` has
    // three states: required, not required, and empty while the municipality's rule is unknown.
    struct Caso {
        std::string nome;
        std::optional<std::string> im;
        std::optional<bool> imExigida;
        bool municipioExigeIm;
        int errosE0116Programados;
        std::vector<bool> imEnviada;  // per request
        bool sucesso;
        std::optional<bool> imExigidaAoFinal;
    };
    // With no record the IM is sent first; with a recorded false it is left out first. A refusal
    // flips that once, and the second answer is final. In the third case both sends get a
    // programmed E0116, so the note is rejected after the flip and the record ends as true. A
    // company without an IM has nothing to switch to, and its record stays empty.
    const std::vector<Caso> casos = {
        {"IM sem registro, município recusa", "12345", std::nullopt, false, 0, {true, false}, true, false},
        {"IM não exigida, município exige", "12345", false, true, 0, {false, true}, true, true},
        {"segundo E0116 depois da troca rejeita", "12345", false, true, 2, {false, true}, false, true},
        {"sem IM nunca alterna", std::nullopt, std::nullopt, true, 0, {false}, false, std::nullopt},
        {"IM aceita na primeira vez fica registrada", "12345", std::nullopt, true, 0, {true}, true, true},
    };
    int serie = 1;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto pasta = documentos() / ("caso" + std::to_string(serie));
        std::filesystem::create_directories(pasta);
        // A new database starts numbering at 1 again for the same CNPJ, so the series has to
        // change from case to case; otherwise the shared sandbox would see the same DPS id twice.
        Cenario local(pasta);
        local.criarEmpresa(caso.im, caso.imExigida, std::to_string(serie++));
        local.importarCertificado();
        const auto tomador = local.criarTomador();
        // Set on each turn, also to an empty list, so that the previous case's rule does not carry
        // over.
        sandbox->definirMunicipiosExigemIm(caso.municipioExigeIm ? std::vector<std::string>{"4205407"}
                                                                 : std::vector<std::string>{});
        if (caso.errosE0116Programados > 0) {
            falhar(erroDaApi("E0116", caso.errosE0116Programados, "Inscrição municipal obrigatória."));
        }
        // The sandbox keeps the requests of earlier cases; only those from this position on belong
        // to the current one.
        const auto antes = dpsRecebidas().size();

        const EmissaoOutput saida = local.emissao->emitir(local.entrada(tomador));

        EXPECT_EQ(saida.sucesso, caso.sucesso) << juntas(saida.erros);
        const auto recebidas = dpsRecebidas();
        std::vector<bool> imEnviada;
        for (auto i = antes; i < recebidas.size(); ++i) {
            imEnviada.push_back(elemento(recebidas[i], "IM").has_value());
        }
        EXPECT_EQ(imEnviada, caso.imEnviada);
        // Reads the company again from the database, because the record is updated there and not
        // in the object criarEmpresa() returned.
        EXPECT_EQ(local.empresas->obterAtiva()->imExigidaMunicipio, caso.imExigidaAoFinal);
        if (!caso.sucesso) {
            ASSERT_EQ(saida.erros.size(), 1u);
            EXPECT_EQ(saida.erros.front().substr(0, 7), "E0116: ");
            EXPECT_EQ(local.nota(*saida.notaId).status, 3);
            EXPECT_EQ(local.nota(*saida.notaId).motivoRejeicaoCodigo, "E0116");
        }
    }
}

// The programmed faults refuse numbers 1 to 3 although the sandbox issued nothing under them, so
// each E0014 moves the note to the next number and the fourth send is accepted. The counter ends
// on the number that was issued.
TEST_F(Emissao, E0014TresVezesConfirmaOsNumerosEAQuartaTentativaFicaComAQuarto) {
    const auto tomador = prepararEmissao();
    falhar(erroDaApi("E0014", 3, "DPS já utilizada para a emissão de uma NFS-e."));

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
    std::vector<std::string> numeros;
    for (const auto& dps : dpsRecebidas()) {
        numeros.push_back(elemento(dps, "nDPS").value_or("?"));
    }
    EXPECT_EQ(numeros, (std::vector<std::string>{"1", "2", "3", "4"}));
    const Nota nota = cenario->nota(*saida.notaId);
    EXPECT_EQ(nota.numeroDps, 4);
    EXPECT_EQ(nota.idDps, "DPS420540721122233300018100001000000000000004");
    EXPECT_EQ(cenario->contador(), 4);
    // Each E0014 was checked with the API before the number moved on.
    int consultas = 0;
    for (const auto& requisicao : sandbox->requisicoes()) {
        consultas += requisicao.at("rota") == "consultarDps" ? 1 : 0;
    }
    EXPECT_EQ(consultas, 3);
}

// Ten sends are the limit. The first nine refusals each advance the number, and the tenth has no
// send after it: the note stays at 10 while the counter stops at 9.
TEST_F(Emissao, E0014DezVezesRejeitaComOTextoDaApi) {
    const auto tomador = prepararEmissao();
    falhar(erroDaApi("E0014", 10, "DPS já utilizada para a emissão de uma NFS-e."));

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    EXPECT_FALSE(saida.sucesso);
    // The caller gets code and text joined as one line; the note keeps them in separate fields,
    // checked below.
    EXPECT_EQ(saida.erros, std::vector<std::string>{"E0014: DPS já utilizada para a emissão de uma NFS-e."});
    const Nota nota = cenario->nota(*saida.notaId);
    EXPECT_EQ(nota.status, 3);
    EXPECT_EQ(nota.numeroDps, 10);
    EXPECT_EQ(nota.motivoRejeicaoCodigo, "E0014");
    EXPECT_EQ(nota.motivoRejeicaoMsg, "DPS já utilizada para a emissão de uma NFS-e.");
    EXPECT_EQ(cenario->contador(), 9);
    EXPECT_EQ(dpsRecebidas().size(), 10u);
    EXPECT_EQ(cenario->registros().front().detalhe,
              "Falha na emissão (nota #" + std::to_string(nota.id) +
                  "): E0014: DPS já utilizada para a emissão de uma NFS-e.");
}

TEST_F(Emissao, DecimaTentativaQueAindaPedeOutroEnvioEsgotaAsTentativas) {
    // Nine E0014, then the municipality refuses the IM: the tenth attempt would go on.
    const auto tomador = prepararEmissao("12345");
    falhar(erroDaApi("E0014", 9, "DPS já utilizada para a emissão de uma NFS-e."));

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    EXPECT_FALSE(saida.sucesso);
    // The tenth answer asks for a resend without the IM rather than giving a final refusal, so the
    // general message is expected instead of the API's text.
    EXPECT_EQ(saida.erros, std::vector<std::string>{"Máximo de tentativas excedido para E0014."});
    EXPECT_EQ(cenario->nota(*saida.notaId).status, 3);
    EXPECT_EQ(cenario->nota(*saida.notaId).numeroDps, 10);
    // One more than in the test with ten E0014, though the note holds number 10 in both.
    EXPECT_EQ(cenario->contador(), 10);
    // What the last answer taught about the municipality is kept even though the note was
    // rejected.
    EXPECT_EQ(cenario->empresas->obterAtiva()->imExigidaMunicipio, false);
}

TEST_F(Emissao, E0014DeOutraDpsComOMesmoNumeroAvancaONumero) {
    const auto tomador = prepararEmissao();
    // Another installation of the same company already used number 1, for another customer.
    DpsDados outra = DpsExemplo().competenciaAtual().numero(1);
    outra.valorCentavos = 99000;
    outra.descricaoServico = "Outro serviço";
    const auto& pki = PkiTeste::compartilhada();
    const KeyMaterial material = Pkcs12Parser().extrairKeyMaterial(pki.bytes("a1-3des.pfx"), pki.senha());
    // The pipeline has not run yet, so the client still has no certificate. Sending through
    // `sefin` directly also bypasses the notes table and the counter, so the scenario does not
    // know that number 1 is taken.
    cenario->client->configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    const auto daOutra = cenario->sefin->emitir(
        XmlSigner().sign(material.certificateDer, material.privateKeyPem.texto(), DpsBuilder().build(outra)));
    ASSERT_TRUE(daOutra.sucesso);

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
    // The NFS-e found under number 1 belongs to the other DPS; taking over its key would record a
    // note this customer never received.
    EXPECT_NE(saida.chaveAcesso, daOutra.chaveAcesso);
    EXPECT_EQ(cenario->nota(*saida.notaId).numeroDps, 2);
    EXPECT_EQ(emitidas().size(), 2u);
}

TEST_F(Emissao, E0014AoReenviarNotaAntigaPulaOsNumerosDeOutrasNotas) {
    const auto tomador = prepararEmissao();
    // Both notes are rejected but keep their numbers, 1 and 2, which sets up the collision below.
    falhar(erroDaApi("E0312", 2, "Código de tributação nacional inexistente."));
    auto entrada = cenario->entrada(tomador);
    const EmissaoOutput antiga = cenario->emissao->emitir(entrada);
    const EmissaoOutput outra = cenario->emissao->emitir(entrada);
    ASSERT_EQ(cenario->nota(*antiga.notaId).numeroDps, 1);
    ASSERT_EQ(cenario->nota(*outra.notaId).numeroDps, 2);  // rejected, still holds its number

    // On the resend, number 1 is refused once. The next one, 2, is held by the other note, so the
    // resent note has to land on 3.
    falhar(erroDaApi("E0014", 1, "DPS já utilizada para a emissão de uma NFS-e."));
    entrada.notaId = antiga.notaId;
    const EmissaoOutput saida = cenario->emissao->emitir(entrada);

    ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
    EXPECT_EQ(cenario->nota(*antiga.notaId).numeroDps, 3);
    EXPECT_EQ(cenario->nota(*outra.notaId).numeroDps, 2);
}

TEST_F(Emissao, E0008EmTodasAsTentativasEsperaNoveVezesERejeita) {
    const auto tomador = prepararEmissao();
    falhar(erroDaApi("E0008", 10, "A data e hora de emissão da DPS não pode ser posterior ao recebimento."));

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    EXPECT_FALSE(saida.sucesso);
    EXPECT_EQ(saida.erros,
              std::vector<std::string>{
                  "E0008: A data e hora de emissão da DPS não pode ser posterior ao recebimento."});
    // Ten sends have nine gaps of one second between them, and nothing is waited for after the
    // last. The scenario records the waits, so the test does not take nine seconds.
    EXPECT_EQ(cenario->esperas, std::vector<std::chrono::milliseconds>(9, std::chrono::milliseconds(1000)));
    std::set<std::string> numeros;
    for (const auto& dps : dpsRecebidas()) {
        numeros.insert(elemento(dps, "nDPS").value_or("?"));
    }
    // A set with a single element: E0008 is about the time, so the ten sends repeat number 1.
    EXPECT_EQ(numeros, std::set<std::string>{"1"});
    EXPECT_EQ(cenario->nota(*saida.notaId).status, 3);
    // No number was used up, so the store has no counter at all, which is different from a counter
    // of zero.
    EXPECT_EQ(cenario->contador(), std::nullopt);
}

// A key without the NFS-e document proves nothing: the API, asked, holds no NFS-e for the DPS.
TEST_F(Emissao, SucessoSemXmlDaNfseNaoAutorizaSemODocumentoDaApi) {
    const auto tomador = prepararEmissao();
    const std::string chave = "42054072211222333000181000000000077250312345678901";
    FalhaSandbox falha{.rota = "emitir", .tipo = "resposta"};
    falha.status = 201;
    // The status reports success and the body has a key and a number, but no field with the NFS-e
    // document.
    falha.corpo = R"({"chaveAcesso":")" + chave + R"(","nNFSe":"77"})";
    falhar(falha);

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    EXPECT_FALSE(saida.sucesso);
    const Nota nota = cenario->nota(*saida.notaId);
    EXPECT_EQ(nota.status, 0);
    // Status 0 alone would be a plain draft; this code marks a send whose outcome is unknown. The
    // key from the answer must not be stored either.
    EXPECT_EQ(nota.motivoRejeicaoCodigo, std::string(EmissaoService::kCodigoNaoConfirmado));
    EXPECT_EQ(nota.chaveAcesso, std::nullopt);
    EXPECT_EQ(nota.xmlNfsePath, std::nullopt);
    EXPECT_EQ(nota.danfsePdfPath, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(documentos() / "notas" / std::to_string(nota.id) / "nfse.xml"));
}

TEST_F(Emissao, NotaRejeitadaEditadaMantemONumeroELimpaOMotivo) {
    const auto tomador = prepararEmissao();
    falhar(erroDaApi("E0312", 1, "Código de tributação nacional inexistente."));
    auto entrada = cenario->entrada(tomador);
    const EmissaoOutput rejeitada = cenario->emissao->emitir(entrada);
    ASSERT_FALSE(rejeitada.sucesso);
    const Nota antes = cenario->nota(*rejeitada.notaId);
    ASSERT_EQ(antes.status, 3);
    EXPECT_EQ(antes.motivoRejeicaoCodigo, "E0312");
    EXPECT_EQ(antes.motivoRejeicaoMsg, "Código de tributação nacional inexistente.");

    // The id turns the input into an edit of the rejected row, so the corrected value goes out
    // under the number already reserved.
    entrada.notaId = antes.id;
    entrada.valorCentavos = 160000;
    const EmissaoOutput saida = cenario->emissao->emitir(entrada);

    ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
    EXPECT_EQ(saida.notaId, antes.id);
    const Nota depois = cenario->nota(antes.id);
    EXPECT_EQ(depois.status, 2);
    EXPECT_EQ(depois.numeroDps, antes.numeroDps);
    EXPECT_EQ(depois.valorCentavos, 160000);
    EXPECT_EQ(depois.motivoRejeicaoCodigo, std::nullopt);
    EXPECT_EQ(depois.motivoRejeicaoMsg, std::nullopt);
    // Number 1 was reused and not replaced, so the next free one is still 2.
    EXPECT_EQ(cenario->notas->proximoNumeroDps("1", 2, depois.empresaId), 2);
    EXPECT_EQ(elemento(dpsRecebidas().back(), "vServ"), "1600.00");
}

TEST_F(Emissao, LocalDaPrestacaoAparadoOuOMunicipioDaEmpresa) {
    const auto tomador = prepararEmissao();
    // Spaces around the code are removed, and an empty field falls back to the company's
    // municipality, 4205407. The loop checks both the DPS sent and the stored note, which have to
    // agree.
    const std::vector<std::pair<std::string, std::string>> casos = {{" 3550308 ", "3550308"},
                                                                    {"", "4205407"}};
    for (const auto& [digitado, enviado] : casos) {
        SCOPED_TRACE("local \"" + digitado + "\"");
        auto entrada = cenario->entrada(tomador);
        entrada.codigoMunicipioIbgePrestacao = digitado;
        const EmissaoOutput saida = cenario->emissao->emitir(entrada);
        ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
        EXPECT_EQ(elemento(dpsRecebidas().back(), "cLocPrestacao"), enviado);
        EXPECT_EQ(cenario->nota(*saida.notaId).codigoMunicipioIbgePrestacao, enviado);
    }
}

TEST_F(Emissao, DuasEmissoesAoMesmoTempoRecebemNumerosConsecutivos) {
    const auto tomador = prepararEmissao();
    // Holds each thread until both have arrived, so the two issues really compete for a number.
    // The count has to equal the number of threads, or they would wait forever.
    std::latch largada(2);
    EmissaoOutput saidas[2];
    // Each thread writes only its own slot of `saidas`, and the slots are read after both joins,
    // so no lock is needed.
    auto emitir = [&](int i) {
        largada.arrive_and_wait();
        saidas[i] = cenario->emissao->emitir(cenario->entrada(tomador));
    };
    std::thread primeira(emitir, 0);
    std::thread segunda(emitir, 1);
    primeira.join();
    segunda.join();

    std::set<std::int64_t> numeros;
    for (const auto& saida : saidas) {
        ASSERT_TRUE(saida.sucesso) << juntas(saida.erros);
        numeros.insert(cenario->nota(*saida.notaId).numeroDps);
    }
    // A set, because either thread may get number 1. A shared number would leave one element and
    // fail here.
    EXPECT_EQ(numeros, (std::set<std::int64_t>{1, 2}));
    EXPECT_EQ(emitidas().size(), 2u);
    EXPECT_EQ(cenario->contador(), 2);
}

TEST_F(Emissao, SemCertificadoNoArmazenamentoRejeitaENaoEnvia) {
    const auto tomador = prepararEmissao();
    // Removes only the file's bytes; the certificate's record stays in the database. The checks
    // before the draft therefore pass, and the failure comes once a note exists, which is why it
    // ends up rejected. The 1 is the id of the first company in a new database.
    cenario->store->apagar("cert_a1_bytes_" + cenario->certificados->chaveDaEmpresa(1));

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    EXPECT_FALSE(saida.sucesso);
    EXPECT_EQ(saida.erros, std::vector<std::string>{"Certificado não encontrado no armazenamento seguro."});
    EXPECT_EQ(cenario->nota(*saida.notaId).status, 3);
    EXPECT_TRUE(sandbox->requisicoes().empty());
}

TEST_F(Emissao, SenhaQueOClienteTlsRecusaChegaAoChamadorEDeixaORascunho) {
    const auto tomador = prepararEmissao();
    const auto chave = cenario->certificados->chaveDaEmpresa(1);
    // Replaces the password after a valid import, so the mistake is found only when the stored
    // certificate is used.
    cenario->store->gravar("cert_a1_senha_" + chave, "senha-errada");

    EXPECT_THROW(cenario->emissao->emitir(cenario->entrada(tomador)), CertificateException);

    // The exception leaves no output to read the note's id from, so the draft is found by listing
    // environment 2 of company 1.
    const auto notas = cenario->notas->listarPorAmbienteComTomador(2, 1);
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(notas.front().nota.status, 0);
    EXPECT_TRUE(sandbox->requisicoes().empty());
}

// Checks before the draft: nothing is created, nothing is sent.
class EmissaoSemEnvio : public TesteComDocumentos {};

// Runs without a sandbox, since each case has to be refused before any connection. Every case has
// its own folder and therefore an empty database.
TEST_F(EmissaoSemEnvio, ConferenciasAntesDoRascunho) {
    // `preparar` fills the database first and gives the customer's id; `ajustar` then changes the
    // input built from it. The case without a company returns an id that does not exist, because
    // the company is checked first.
    struct Caso {
        std::string nome;
        std::function<std::int64_t(Cenario&)> preparar;  // returns the customer's id
        std::function<void(EmissaoInput&)> ajustar;
        std::string mensagem;
    };
    auto completa = [](Cenario& c) {
        c.criarEmpresa();
        c.importarCertificado();
        return c.criarTomador();
    };
    auto nada = [](EmissaoInput&) {};
    const std::vector<Caso> casos = {
        {"sem empresa", [](Cenario&) { return std::int64_t{1}; }, nada,
         "Nenhuma empresa cadastrada. Configure a empresa primeiro."},
        {"sem certificado",
         [](Cenario& c) {
             c.criarEmpresa();
             return c.criarTomador();
         },
         nada, "Nenhum certificado digital cadastrado."},
        {"certificado expirado",
         [](Cenario& c) {
             c.criarEmpresa();
             // An expired file is refused at import: this one expired after it was imported.
             c.importarCertificado();
             c.db->execute("UPDATE certificado_meta SET valido_de = 1577836800, valido_ate = 1609459200");
             return c.criarTomador();
         },
         nada, "Certificado digital expirado. Renove para emitir notas."},
        {"certificado ainda não válido",
         [](Cenario& c) {
             c.criarEmpresa();
             c.importarCertificado();
             // Moves the validity into the future. The expected message formats this same start,
             // so the two values have to change together.
             c.db->execute("UPDATE certificado_meta SET valido_de = 4102455600, valido_ate = 4133991600");
             return c.criarTomador();
         },
         nada,
         "Seu certificado digital só passa a valer em " +
             DataFormatter::formatDateTimeWithSeconds(
                 std::chrono::sys_seconds{std::chrono::seconds{4102455600}}) +
             ". Até lá não é possível emitir notas."},
        // Stored before the repository checked series: an old database may still hold one.
        {"série inválida",
         [](Cenario& c) {
             // The id is kept for the direct update below, which writes the series without going
             // through the repository.
             const auto id = c.criarEmpresa().id;
             EmpresasCompanion serieZero;
             serieZero.serieDps = "0";
             c.db->update(c.db->empresas(), serieZero.valores(), "\"id\" = ?", {id});
             c.importarCertificado();
             return c.criarTomador();
         },
         nada, SerieDpsValidator::validate("0").value()},
        {"tomador inexistente", completa, [](EmissaoInput& e) { e.tomadorId = 999; },
         "Tomador não encontrado."},
        {"local com seis dígitos", completa,
         [](EmissaoInput& e) { e.codigoMunicipioIbgePrestacao = " 420540 "; },
         "Código IBGE deve ter 7 dígitos"},
        {"retenção sem alíquota", completa, [](EmissaoInput& e) { e.issRetido = true; },
         "Informe a alíquota do ISS para calcular a retenção."},
        {"retenção com alíquota fora da faixa", completa,
         [](EmissaoInput& e) {
             e.issRetido = true;
             // In hundredths of a percent this is 10.00 %. The rate is present, so the case gets
             // past the missing-rate check and reaches the one for the range.
             e.aliquotaIssEscalada = 1000;
         },
         "Confira a base, a alíquota e o valor da nota."},
    };
    int i = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto pasta = documentos() / ("caso" + std::to_string(i++));
        std::filesystem::create_directories(pasta);
        Cenario cenario(pasta);
        auto entrada = cenario.entrada(caso.preparar(cenario));
        caso.ajustar(entrada);

        const EmissaoOutput saida = cenario.emissao->emitir(entrada);

        EXPECT_FALSE(saida.sucesso);
        EXPECT_EQ(saida.erros, std::vector<std::string>{caso.mensagem});
        EXPECT_EQ(saida.notaId, std::nullopt);
        // An empty notaId shows only what was reported; the count proves that no row was left
        // behind.
        EXPECT_EQ(cenario.db->selectUm("SELECT COUNT(*) FROM notas", {})->ler<std::int64_t>(0), 0);
    }
}

TEST_F(EmissaoSemEnvio, NotaEditadaDeOutroAmbienteNaoEhEnviada) {
    Cenario cenario(documentos());
    cenario.criarEmpresa();
    cenario.importarCertificado();
    auto entrada = cenario.entrada(cenario.criarTomador());
    // The draft belongs to environment 1, while criarEmpresa() sets the company to 2.
    auto rascunho = NotasCompanion::insert(1, 1, entrada.competencia, entrada.tomadorId, "Serviço",
                                           "115021000", "010101", 1000);
    rascunho.numeroDps = 7;
    entrada.notaId = cenario.notas->inserir(rascunho);

    const EmissaoOutput saida = cenario.emissao->emitir(entrada);

    EXPECT_FALSE(saida.sucesso);
    EXPECT_EQ(saida.erros,
              std::vector<std::string>{"Esta nota foi criada no ambiente Produção. Mude a empresa "
                                       "para esse ambiente para enviá-la."});
    // The input asks for 150000 cents, so the old 1000 shows that the refusal came before the edit
    // was written.
    EXPECT_EQ(cenario.nota(*entrada.notaId).valorCentavos, 1000);
    entrada.notaId = 999;
    EXPECT_EQ(cenario.emissao->emitir(entrada).erros,
              std::vector<std::string>{"Nota não encontrada para edição."});
}

TEST(EmissaoServiceId, GeraOIdDaDpsDe45Caracteres) {
    // The number 57 is padded with zeros to fifteen digits and the series 1 to five, which keeps
    // the length at 45.
    EXPECT_EQ(EmissaoService::_gerarIdDps("11222333000181", "4205407", 57, "1"),
              "DPS420540721122233300018100001000000000000057");
    // A CNPJ with fifteen digits would make the id 46 characters long, and this is refused instead
    // of being cut.
    EXPECT_THROW(EmissaoService::_gerarIdDps("112223330001810", "4205407", 57, "1"), std::logic_error);
}

}  // namespace
}  // namespace quenora::teste
