/*
 * Runs the built command-line program as a separate process and checks its exit code, standard
 * output and standard error. The tests go from validating single values to assembling a DPS from a
 * JSON file, and then to refusing repeated keys. The JSON inputs are written to a temporary
 * folder, and most of them are made by editing the text of one valid document. The failures
 * checked share one contract: exit code 1, a message on standard error and, where it is checked,
 * nothing on standard output.
 */
#include <gtest/gtest.h>

#include "support/ambiente_teste.h"
#include "support/esquema_teste.h"

namespace quenora {
namespace {

using teste::aspas;
using teste::executar;

// Only the program's path is quoted here. The arguments go to the shell as written, so a case can
// pass an empty value as '' and callers must quote their own file paths.
std::string cli(const std::string& argumentos) {
    return aspas(QUENORA_CLI_PATH) + " " + argumentos;
}

TEST(CliValidarTest, ImprimeOkOuAMensagem) {
    struct Caso {
        const char* argumentos;
        int codigo;
        const char* saida;
        const char* erro;
    };
    // The limits are chosen to hold on any day: 9999-12 is in the future whatever the clock says,
    // and 2024-01 is past. The series 50000 is one above the highest accepted, 49999.
    const Caso casos[] = {
        {"cnpj 11.222.333/0001-81", 0, "ok\n", ""},
        {"cnpj 11.111.111/1111-11", 1, "", "CNPJ inválido\n"},
        {"cnpj ''", 1, "", "CNPJ é obrigatório\n"},
        {"cpf 529.982.247-25", 0, "ok\n", ""},
        {"nbs 1.1501.10.00", 1, "", "Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)\n"},
        {"ctribnac 010601", 0, "ok\n", ""},
        {"competencia 2024-13", 1, "", "Competência deve estar no formato AAAA-MM\n"},
        {"competencia 9999-12", 1, "", "Competência não pode ser futura\n"},
        {"competencia 2024-01", 0, "ok\n", ""},
        {"serie 00001", 0, "ok\n", ""},
        {"serie 50000", 1, "", "Use uma série entre 1 e 49999\n"},
    };
    for (const auto& caso : casos) {
        const auto r = executar(cli(std::string("validar ") + caso.argumentos));
        EXPECT_EQ(r.codigo, caso.codigo) << caso.argumentos;
        EXPECT_EQ(r.saida, caso.saida) << caso.argumentos;
        EXPECT_EQ(r.erro, caso.erro) << caso.argumentos;
    }
}

// The valid base for the tests below, which find and replace exact pieces of this text, spaces
// included. If a piece is reworded here, find returns npos and replace throws std::out_of_range.
constexpr const char* kDados = R"({
  "ambiente": 2, "cnpjPrestador": "11222333000181", "codigoMunicipioIbgePrestador": "4205407",
  "codigoMunicipioIbgePrestacao": "4205407", "opcaoSimplesNacional": 3, "regimeApuracaoSimplesNacional": 2,
  "codigoNbs": "115021000",
  "codigoTributacaoIss": "010101", "competencia": "2025-03", "valorCentavos": 150000,
  "descricaoServico": "Suporte & manutenção", "tomadorDocumento": "52998224725", "tomadorTipoDocumento": 1,
  "tomadorNome": "Maria", "tomadorMunicipioIbge": "3550308", "tomadorCep": "01310100",
  "tomadorLogradouro": "Av. Paulista", "tomadorNumero": "1000", "tomadorBairro": "Bela Vista",
  "tomadorEmail": null, "serie": "00001", "numeroDps": 57
})";

TEST(CliDpsMontarTest, EscreveADpsBemFormadaComOIdCalculado) {
    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "dados.json", kDados);
    const auto r = executar(cli("dps montar --dados " + aspas((pasta / "dados.json").string())));
    ASSERT_EQ(r.codigo, 0) << r.erro;
    // The Id joins 4205407, 2, 11222333000181, 00001 and the number 57 padded to 15 digits, 42
    // digits after "DPS". The comparison stops at dhEmi because its value does not come from the
    // input.
    EXPECT_TRUE(r.saida.starts_with(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DPS versao=\"1.01\" "
        "xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
        "<infDPS Id=\"DPS420540721122233300018100001000000000000057\"><tpAmb>2</tpAmb><dhEmi>"))
        << r.saida;
    EXPECT_TRUE(r.saida.ends_with("</infDPS></DPS>")) << r.saida;
    EXPECT_NE(r.saida.find("<xDescServ>Suporte &amp; manutenção</xDescServ>"), std::string::npos);
    EXPECT_NE(r.saida.find("<regApTribSN>2</regApTribSN>"), std::string::npos);
    EXPECT_TRUE(teste::segueOLeiaute(r.saida));
}

TEST(CliDpsMontarTest, DadosInvalidosDaoAMensagemDaValidacao) {
    teste::PastaTemporaria pasta;
    std::string dados = kDados;
    // 23 is the exact length of the text being replaced, from the opening quote to the last zero
    // of 150000. A wrong count would leave stray characters and test broken JSON instead of a zero
    // value.
    dados.replace(dados.find("\"valorCentavos\": 150000"), 23, "\"valorCentavos\": 0");
    teste::gravarArquivo(pasta / "dados.json", dados);
    auto r = executar(cli("dps montar --dados " + aspas((pasta / "dados.json").string())));
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(r.erro, "Valor do serviço deve ser maior que zero.\n");

    // What only the layout's schema sees (an Id given by hand) is refused too: nothing printed.
    dados = kDados;
    dados.replace(dados.find("\"numeroDps\": 57"), 15, "\"numeroDps\": 57, \"idDps\": \"DPS1\"");
    teste::gravarArquivo(pasta / "id_errado.json", dados);
    r = executar(cli("dps montar --dados " + aspas((pasta / "id_errado.json").string())));
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.saida, "");
    EXPECT_TRUE(r.erro.starts_with("A DPS montada não segue o leiaute nacional da NFS-e: ")) << r.erro;

    // An alphanumeric CNPJ is valid, but the layout does not take it yet: the customer is named.
    dados = kDados;
    // The document and its type are replaced together (60 characters), because a CNPJ left with
    // type 1 would be a different error from the one tested here.
    dados.replace(dados.find("\"tomadorDocumento\": \"52998224725\", \"tomadorTipoDocumento\": 1"), 60,
                  "\"tomadorDocumento\": \"12ABC34501DE35\", \"tomadorTipoDocumento\": 2");
    teste::gravarArquivo(pasta / "alfanumerico.json", dados);
    r = executar(cli("dps montar --dados " + aspas((pasta / "alfanumerico.json").string())));
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(
        r.erro,
        "O tomador Maria tem CNPJ alfanumérico (12.ABC.345/01DE-35), que o leiaute nacional da NFS-e ainda "
        "não aceita. A nota não foi enviada.\n");

    // Nearly every field is missing, yet the message names just one, cnpjPrestador, so the reader
    // stops at the first it misses.
    teste::gravarArquivo(pasta / "sem_serie.json", R"({"ambiente": 2})");
    r = executar(cli("dps montar --dados " + aspas((pasta / "sem_serie.json").string())));
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.erro, "Campo obrigatório ausente nos dados da DPS: cnpjPrestador.\n");
}

// A JSON reader that kept the last of two "valorCentavos" would issue R$ 50.000,00 for an input
// that also says R$ 1.500,00: both readers of input data refuse a repeated key, naming it.
TEST(CliJsonTest, ChaveRepetidaERecusadaNomeandoAChave) {
    teste::PastaTemporaria pasta;
    std::string dps = kDados;
    // Placed right after the brace, so here the larger amount comes before the original 150000,
    // while in the first emitir case it comes last. Keeping the first or keeping the last would
    // both be caught.
    dps.insert(dps.find('{') + 1, R"("valorCentavos": 5000000, )");
    struct Caso {
        std::string comando;
        std::string dados;
        std::string chave;
    };
    const std::vector<Caso> casos = {
        {"dps montar --dados", dps, "valorCentavos"},
        {"emitir --json", R"({"tomadorId": 1, "valorCentavos": 150000, "valorCentavos": 5000000})",
         "valorCentavos"},
        {"emitir --json", R"({"competencia": "2025-03", "tomadorId": 1, "competencia": "2025-04"})",
         "competencia"},
    };
    for (const auto& caso : casos) {
        teste::gravarArquivo(pasta / "dados.json", caso.dados);
        // The variable applies to this one command and points the program at the temporary folder,
        // so emitir does not work on the data of whoever runs the tests.
        const auto r = executar("QUENORA_DOCUMENTS_DIR=" + aspas(pasta.caminho().string()) + " " +
                                cli(caso.comando + " " + aspas((pasta / "dados.json").string())));
        EXPECT_EQ(r.codigo, 1) << caso.comando;
        EXPECT_EQ(r.saida, "") << caso.comando;
        EXPECT_EQ(r.erro,
                  "JSON inválido: a chave \"" + caso.chave + "\" aparece mais de uma vez no mesmo objeto.\n")
            << caso.comando;
    }
    // The refusal must come before the database is opened: even the emitir cases leave no file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(pasta / "quenora.sqlite"));
}

}  // namespace
}  // namespace quenora
