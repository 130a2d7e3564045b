// From a shell, as a person would: create the company, import its certificate into a real
// keyring (gnome-keyring in a private D-Bus session, see keyring/com-keyring.sh), add a customer
// and a service, issue against sefin-sandbox, fetch the DANFSe, cancel, substitute, issue the
// substitute and export.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/libsecret_store.h"
#include "services/certificados/secure_storage_service.h"
#include "services/sefin/numero_dps_service.h"
#include "support/ambiente_teste.h"
#include "support/dps_exemplo.h"
#include "support/sandbox_fixture.h"

namespace quenora::teste {
namespace {

class EmissaoPelaLinhaDeComando : public TesteComDocumentos {
  protected:
    // The sandbox must exist before its address can be put into the settings, and both must happen
    // before the first command runs.
    void SetUp() override {
        TesteComDocumentos::SetUp();
        sandbox = std::make_unique<SandboxSefin>();
        sandbox->apontarConfiguracoes();  // the settings reach the CLI through the environment
    }
    // The sandbox goes before the base fixture cleans up, the reverse of SetUp.
    void TearDown() override {
        sandbox.reset();
        TesteComDocumentos::TearDown();
    }

    // The prefix sets variables for this one process, as in VAR=value program, and must end with a
    // space. Commands run as separate processes, so whatever a later one sees was stored by an
    // earlier one.
    ResultadoComando cli(const std::string& argumentos, const std::string& prefixo = "") {
        return executar(prefixo + aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }
    // For commands expected to succeed. A failed exit code is recorded with the command and its
    // stderr, and parse then throws if stdout holds no JSON. Tests that expect a refusal call cli
    // directly.
    nlohmann::json json(const std::string& argumentos) {
        const auto r = cli(argumentos);
        EXPECT_EQ(r.codigo, 0) << argumentos << "\n" << r.erro;
        return nlohmann::json::parse(r.saida);
    }

    // The cancellation events the sandbox received, decoded by the shell's base64 and gzip.
    std::vector<std::string> eventosRecebidos() {
        std::vector<std::string> eventos;
        for (const auto& requisicao : sandbox->requisicoes()) {
            // The sandbox records requests to other routes too, such as the issues, and those
            // carry no event.
            if (requisicao.at("rota") != "eventos") {
                continue;
            }
            const auto corpo = nlohmann::json::parse(requisicao.at("corpo").get<std::string>());
            // The same file is written again for each event. That works because it is decoded
            // before the loop moves on.
            gravarArquivo(documentos() / "evento.b64",
                          corpo.at("pedidoRegistroEventoXmlGZipB64").get<std::string>());
            // By default a pipeline reports the status of its last command, so the check below is
            // about gzip, which fails on damaged or cut input.
            const auto xml =
                executar("base64 -d " + aspas((documentos() / "evento.b64").string()) + " | gzip -dc");
            EXPECT_EQ(xml.codigo, 0) << xml.erro;
            eventos.push_back(xml.saida);
        }
        return eventos;
    }

    std::unique_ptr<SandboxSefin> sandbox;
};

// One long scenario in which the order matters: the ids, the DPS numbers and the count of
// documents in the sandbox all depend on the steps before. An issue added in the middle would
// shift the expected numbers further down.
TEST_F(EmissaoPelaLinhaDeComando, EmiteBaixaCancelaSubstituiEExporta) {
    const auto& pki = PkiTeste::compartilhada();
    json(
        "empresa criar --cnpj 11222333000181 --razao-social 'EMPRESA TESTE LTDA' "
        "--codigo-municipio-ibge 4205407 --email contato@empresateste.com.br --opcao-simples-nacional 3 "
        "--regime-apuracao-sn 1");
    // The password goes in the environment, quoted because it passes through a shell. The import
    // must succeed before the first issue, hence the fatal check.
    const auto importado =
        cli("certificado importar --empresa 1 --arquivo " + aspas((pki / "a1-rc2.pfx").string()),
            "QUENORA_CERT_SENHA=" + aspas(pki.senha()) + " ");
    ASSERT_EQ(importado.codigo, 0) << importado.erro;
    json(
        "tomador criar --documento 11444777000161 --nome 'COMERCIO EXEMPLO LTDA' --logradouro 'AVENIDA "
        "PAULISTA' "
        "--numero 1000 --bairro 'BELA VISTA' --codigo-municipio-ibge 3550308 --cep 01310100 --uf SP");
    json(
        "servico criar --descricao 'Desenvolvimento de sistema sob encomenda' --codigo-nbs 115021000 "
        "--codigo-tributacao-nacional-iss 010101 --valor-padrao-centavos 150000");

    // Calls cli and not json, because stderr has to be looked at as well.
    const auto semVerbose = cli("emitir --tomador 1 --servico 1");
    ASSERT_EQ(semVerbose.codigo, 0) << semVerbose.erro;
    const auto emitida = nlohmann::json::parse(semVerbose.saida);
    ASSERT_EQ(emitida["sucesso"], true) << emitida.dump();
    // No diagnostic lines, and never the signed DPS, unless asked for.
    EXPECT_EQ(semVerbose.erro, "");
    EXPECT_EQ(semVerbose.saida.find("<DPS"), std::string::npos);
    EXPECT_EQ(emitida["notaId"], 1);
    const std::string chave = emitida["chaveAcesso"];
    // The key printed by the CLI must be the one the sandbox holds for its first document.
    EXPECT_EQ(sandbox->documentos().at(0).at("chaveAcesso"), chave);
    // The counter went into the keyring.
    EXPECT_EQ(SecureStorageService(std::make_shared<LibsecretStore>())
                  .lerNumeroDps(NumeroDpsService::chaveContador(2, PkiTeste::cnpj(), "1")),
              1);

    // A new process shows the note, so these values come from what the issue stored.
    auto nota = json("nota mostrar 1");
    EXPECT_EQ(nota["statusRotulo"], "Autorizada");
    EXPECT_EQ(nota["chaveAcesso"], chave);
    EXPECT_EQ(nota["valorCentavos"], 150000);
    EXPECT_EQ(nota["tomador"]["nomeRazaoSocial"], "COMERCIO EXEMPLO LTDA");
    const auto pdf = documentos() / "copia.pdf";
    json("nota danfse 1 --saida " + aspas(pdf.string()));
    // The trailing dash makes pdftotext write to stdout. Finding the customer's name shows that
    // the PDF has real text and not just a valid header.
    const auto texto = executar("pdftotext " + aspas(pdf.string()) + " -");
    EXPECT_NE(texto.saida.find("COMERCIO EXEMPLO LTDA"), std::string::npos) << texto.erro;

    // An input as JSON, then a refusal by the API: JSON on stdout, the reason on stderr.
    gravarArquivo(documentos() / "entrada.json",
                  R"({"tomadorId":1,"competencia":")" + competenciaAtual() +
                      R"(","codigoNbs":"115021000","codigoTribIss":"010101","valorCentavos":98765,)"
                      R"("descricaoServico":"Suporte mensal","observacoes":null,"issRetido":false})");
    // A fraction of a centavo is refused and not rounded. The refusal also uses up no DPS number,
    // as the count further down shows.
    gravarArquivo(documentos() / "fracao.json", R"({"tomadorId":1,"valorCentavos":1.5})");
    const auto fracao = cli("emitir --json " + aspas((documentos() / "fracao.json").string()));
    EXPECT_EQ(fracao.codigo, 1);
    EXPECT_EQ(fracao.erro, "JSON inválido: o campo valorCentavos deve ser um número inteiro.\n");
    const auto porJson =
        json("emitir --json " + aspas((documentos() / "entrada.json").string()) + " --verbose");
    EXPECT_EQ(porJson["sucesso"], true) << porJson.dump();
    EXPECT_EQ(json("nota mostrar 2")["valorCentavos"], 98765);
    // The failure is set for the issue route and hits the next command. The issue of the
    // substitute later succeeds without its being cleared, so it is spent after one use.
    FalhaSandbox falha{.rota = "emitir", .tipo = "erro"};
    falha.codigo = "E0312";
    falha.descricao = "Código de tributação nacional inexistente.";
    sandbox->programarFalha(falha);
    const auto recusada = cli("emitir --tomador 1 --servico 1");
    // A refusal by the API still prints JSON, with sucesso false, and exits with 1. A script can
    // rely on either one.
    EXPECT_EQ(recusada.codigo, 1);
    EXPECT_EQ(nlohmann::json::parse(recusada.saida)["sucesso"], false);
    EXPECT_NE(recusada.erro.find("E0312: Código de tributação nacional inexistente."), std::string::npos);

    // A reason code outside the layout's list is refused before anything is sent.
    for (const std::string codigo : {"3", "0", "um"}) {
        const auto recusa =
            cli("cancelar --nota 1 --motivo 'Emitida com o valor errado' --motivo-codigo " + codigo);
        EXPECT_EQ(recusa.codigo, 1) << codigo;
        EXPECT_EQ(recusa.erro, "Código do motivo de cancelamento inválido: " + codigo +
                                   ". Use 1 (Erro na Emissão), 2 (Serviço não Prestado) ou 9 (Outros).\n");
    }
    // Nothing reached the events route during the three refusals, so the single event expected
    // later can only come from the valid cancellation.
    EXPECT_EQ(eventosRecebidos().size(), 0u);
    // The code is followed from the option to the JSON answer and then to cMotivo in the event
    // sent. It comes from the option and not from the wording of the reason.
    const auto cancelada = json(
        "cancelar --nota 1 --motivo 'Serviço não prestado por desistência do tomador' --motivo-codigo 1");
    EXPECT_EQ(cancelada["sucesso"], true) << cancelada.dump();
    EXPECT_EQ(cancelada["codigoMotivo"], 1);
    const auto eventos = eventosRecebidos();
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_NE(eventos[0].find("<cMotivo>1</cMotivo>"), std::string::npos) << eventos[0];
    EXPECT_EQ(json("nota mostrar 1")["statusRotulo"], "Cancelada");
    // The note is already cancelled, so a second attempt is refused because of its status.
    const auto outraVez = cli("cancelar --nota 1 --motivo 'Serviço não prestado por desistência do tomador'");
    EXPECT_EQ(outraVez.codigo, 1);
    EXPECT_NE(outraVez.erro.find("Apenas notas autorizadas podem ser canceladas."), std::string::npos);

    // Substituting here makes a draft linked to note 1 and sends nothing yet. The emitir command
    // with --nota issues it.
    const auto substituta = json("substituir --nota 1");
    // The id is taken from the answer and not assumed, since a rejected issue came in between.
    const std::int64_t id = substituta["notaId"];
    nota = json("nota mostrar " + std::to_string(id));
    EXPECT_EQ(nota["statusRotulo"], "Rascunho");
    EXPECT_EQ(nota["notaOriginalId"], 1);
    // The rejected issue used number 3 and it is not given out again. The refused JSON with the
    // fraction took none.
    EXPECT_EQ(nota["numeroDps"], 4);  // 1 issued, 2 issued, 3 rejected
    const auto reenviada = json("emitir --nota " + std::to_string(id) + " --tomador 1 --servico 1");
    EXPECT_EQ(reenviada["sucesso"], true) << reenviada.dump();
    // Three documents: the first note, the one from JSON and the substitute. The rejected issue
    // left none in the sandbox.
    EXPECT_EQ(sandbox->documentos().size(), 3u);

    // The issue from JSON used this same month, from competenciaAtual. The archive's path is read
    // from the answer, and unzip -l lists its entries without extracting them.
    const auto exportacao = json("exportar --competencia " + competenciaAtual());
    const auto lista = executar("unzip -l " + aspas(exportacao["arquivo"].get<std::string>()));
    EXPECT_EQ(lista.codigo, 0) << lista.erro;
    EXPECT_NE(lista.saida.find("resumo.csv"), std::string::npos) << lista.saida;
}

// The documented JSON examples: an export of services to a customer abroad, a note with federal
// withholdings and discounts, and the national substitution of the first note.
TEST_F(EmissaoPelaLinhaDeComando, ExportacaoRetencoesESubstituicaoPorJson) {
    // The sandbox is new for this test, so company and certificate are set up again and the notes
    // are numbered from 1.
    const auto& pki = PkiTeste::compartilhada();
    json(
        "empresa criar --cnpj 11222333000181 --razao-social 'EMPRESA TESTE LTDA' "
        "--codigo-municipio-ibge 4205407 --email contato@empresateste.com.br --opcao-simples-nacional 3 "
        "--regime-apuracao-sn 1");
    const auto importado =
        cli("certificado importar --empresa 1 --arquivo " + aspas((pki / "a1-rc2.pfx").string()),
            "QUENORA_CERT_SENHA=" + aspas(pki.senha()) + " ");
    ASSERT_EQ(importado.codigo, 0) << importado.erro;
    // A customer abroad is registered with a country and a reason for having no NIF in place of a
    // document number. The address takes a free postal code, city and state, not a municipality
    // code and UF.
    const auto tomador = json(
        "tomador criar --pais US --motivo-sem-nif 2 --nome 'Acme Software Inc.' --logradouro 'Market Street' "
        "--numero 500 --bairro SoMa --codigo-postal 94105 --cidade 'San Francisco' --estado-provincia "
        "California");
    EXPECT_EQ(tomador["tipoDocumento"], 3);
    EXPECT_EQ(tomador["paisIso"], "US");
    EXPECT_EQ(tomador["cep"], "");

    // Ends with a comma and has no braces, so each use must wrap it in braces and add at least one
    // field after it. It gives no competencia, and the issues below succeed without one.
    const std::string comum = R"("tomadorId":1,"codigoNbs":"115021000","codigoTribIss":"010101",)"
                              R"("descricaoServico":"Desenvolvimento de sistema sob encomenda",)";
    // The amount is in centavos, so 500000 is R$ 5.000,00. The two tax fields given here are read
    // back from the stored note.
    gravarArquivo(documentos() / "exportacao.json",
                  "{" + comum + R"("valorCentavos":500000,"tribIssqn":3,"paisResultado":"US"})");
    const auto exportada = json("emitir --json " + aspas((documentos() / "exportacao.json").string()));
    ASSERT_EQ(exportada["sucesso"], true) << exportada.dump();
    auto nota = json("nota mostrar 1");
    EXPECT_EQ(nota["tributacao"]["tribIssqn"], 3);
    EXPECT_EQ(nota["tributacao"]["paisResultado"], "US");

    // The two rates are in hundredths of a percent: 65 is 0,65% and 300 is 3,00%. They apply to
    // the amount after the unconditional discount, 500000 - 50000 = 450000, which gives 2925 of
    // PIS and 13500 of COFINS. IRRF and CSLL are given directly as amounts.
    gravarArquivo(
        documentos() / "retencoes.json",
        "{" + comum +
            R"("valorCentavos":500000,"descontoIncondicionadoCentavos":50000,"retencaoIrrfCentavos":6750,)"
            R"("retencaoCsllCentavos":4500,"cstPisCofins":"01","aliquotaPisEscalada":65,)"
            R"("aliquotaCofinsEscalada":300,"pisCofinsRetido":true})");
    const auto retida = json("emitir --json " + aspas((documentos() / "retencoes.json").string()));
    ASSERT_EQ(retida["sucesso"], true) << retida.dump();
    // 5.000,00 - 500,00 - 67,50 - 45,00 - 29,25 (PIS) - 135,00 (COFINS)
    EXPECT_EQ(json("nota mostrar 2")["valorLiquidoCentavos"], 500000 - 50000 - 6750 - 4500 - 2925 - 13500);

    // The substitution is done in one issue: the new note names note 1 and gives the reason. The
    // first test instead starts from a cancelled note and goes through a draft.
    gravarArquivo(documentos() / "substituta.json",
                  "{" + comum +
                      R"("valorCentavos":520000,"tribIssqn":3,"paisResultado":"US","notaSubstituidaId":1,)"
                      R"("motivoSubstituicao":1,"justificativaSubstituicao":"Valor do contrato corrigido"})");
    const auto substituta = json("emitir --json " + aspas((documentos() / "substituta.json").string()));
    ASSERT_EQ(substituta["sucesso"], true) << substituta.dump();
    // Issuing the new note changes the old one's status as well. It becomes Substituída, not
    // Cancelada.
    EXPECT_EQ(json("nota mostrar 1")["statusRotulo"], "Substituída");
    nota = json("nota mostrar 3");
    EXPECT_EQ(nota["notaOriginalId"], 1);
    EXPECT_EQ(nota["substMotivo"], 1);
}

}  // namespace
}  // namespace quenora::teste
