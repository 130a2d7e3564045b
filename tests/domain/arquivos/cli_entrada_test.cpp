// What quenora-cli reads from the user (files, standard input, the password line) is bounded,
// and refusals are Portuguese sentences with a non-zero exit code.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;
using teste::ResultadoComando;

const std::string kFixtures = std::string(QUENORA_SOURCE_DIR) + "/tests/fixtures/nfse/";
const std::string kChave = "35503082212345678000195000000000000007250400000002";

class CliEntradaTest : public teste::TesteComDocumentos {
  protected:
    // `timeout` turns a read that never ends into a failure instead of a stuck test.
    ResultadoComando cli(const std::string& argumentos, const std::string& entrada = "/dev/null") {
        return executar("timeout 60 " + aspas(QUENORA_CLI_PATH) + " " + argumentos + " < " + entrada);
    }
};

// /dev/zero never ends: given as standard input or as a file, it is refused at the limit.
TEST_F(CliEntradaTest, EntradasSemFimSaoRecusadasNoLimite) {
    ASSERT_EQ(cli("empresa criar --cnpj 11222333000181 --razao-social 'EMPRESA TESTE LTDA' "
                  "--codigo-municipio-ibge 4205407 --email contato@empresateste.com.br")
                  .codigo,
              0);
    struct Caso {
        std::string argumentos, entrada, mensagem;
    };
    const std::vector<Caso> casos = {
        {"dps montar --dados -", "/dev/zero",
         "A entrada padrão tem mais de 1024 KB para os dados da DPS. Confira o que foi enviado ao "
         "comando.\n"},
        {"emitir --json -", "/dev/zero",
         "A entrada padrão tem mais de 1024 KB para o JSON da emissão. Confira o que foi enviado ao "
         "comando.\n"},
        {"emitir --json /dev/zero", "/dev/null",
         "O caminho indicado para o JSON da emissão (/dev/zero) não é um arquivo comum. Escolha o arquivo em "
         "si.\n"},
        {"dps montar --dados /dev/zero", "/dev/null",
         "O caminho indicado para os dados da DPS (/dev/zero) não é um arquivo comum. Escolha o arquivo em "
         "si.\n"},
        {"sefin emitir --empresa 1 /dev/zero", "/dev/null",
         "O caminho indicado para a DPS assinada (/dev/zero) não é um arquivo comum. Escolha o arquivo em "
         "si.\n"},
        {"certificado importar --empresa 1 --arquivo " + aspas(kFixtures + "nfse_homologacao.xml"),
         "/dev/zero",
         "A entrada padrão tem mais de 1 KB para a senha do certificado. Confira o que foi enviado ao "
         "comando.\n"},
    };
    for (const auto& caso : casos) {
        const auto r = cli(caso.argumentos, caso.entrada);
        EXPECT_EQ(r.codigo, 1) << caso.argumentos;
        EXPECT_EQ(r.erro, caso.mensagem) << caso.argumentos;
    }
}

// The PDF never takes the place of the XML it is made from, under any spelling of the path.
TEST_F(CliEntradaTest, DanfseNaoGravaPorCimaDoProprioXml) {
    const auto xml = documentos() / "nota.xml";
    fs::copy_file(kFixtures + "nfse_producao_iss_retido.xml", xml);
    const std::string antes = teste::lerArquivo(xml);
    fs::create_directories(documentos() / "sub");
    for (const auto& saida : {xml.string(), (documentos() / "sub" / ".." / "nota.xml").string()}) {
        const auto r =
            cli("danfse --xml " + aspas(xml.string()) + " --chave " + kChave + " --saida " + aspas(saida));
        EXPECT_EQ(r.codigo, 1) << saida;
        EXPECT_EQ(r.erro,
                  "--saida indica o próprio XML da NFS-e; informe outro caminho para o arquivo PDF.\n");
    }
    EXPECT_EQ(teste::lerArquivo(xml), antes);

    // A malformed XML is reported as such, not as an unexpected error, nor as a key mismatch
    // when the damage took the key away.
    const auto quebrado = documentos() / "quebrado.xml";
    for (const auto& conteudo : {antes.substr(0, antes.size() / 2), std::string("PDF? não, XML")}) {
        teste::gravarArquivo(quebrado, conteudo);
        const auto r = cli("danfse --xml " + aspas(quebrado.string()) + " --chave " + kChave + " --saida " +
                           aspas((documentos() / "q.pdf").string()));
        EXPECT_EQ(r.codigo, 1);
        EXPECT_EQ(r.erro, "O XML da NFS-e está corrompido.\n") << conteudo;
    }
    EXPECT_FALSE(fs::exists(documentos() / "q.pdf"));
}

// The parser's own errors, the database's and the JSON reader's reach the user as Portuguese
// sentences; the English texts of the libraries go to the log only.
TEST_F(CliEntradaTest, ErrosDeUsoEDeBibliotecasSaoFrasesEmPortugues) {
    teste::gravarArquivo(documentos() / "dados.json", "{\"ambiente\": 2,");
    teste::gravarArquivo(documentos() / "numero.json", "{\"ambiente\": 2e4967298}");
    const std::string ajuda = " Use --help para ver as opções.\n";
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"", "Informe um subcomando. Use --help para ver os disponíveis.\n"},
        {"empresa", "Informe um subcomando de \"empresa\". Use --help para ver os disponíveis.\n"},
        {"empresa criar --cnpj 11222333000181", "A opção --razao-social é obrigatória." + ajuda},
        {"certificado estado --empresa abc", "Valor inválido para a opção --empresa: \"abc\"." + ajuda},
        {"db migrate --xyz", "Argumento não reconhecido: --xyz." + ajuda},
        {"danfse --chave 1 --saida a.pdf --xml",
         "Quantidade de valores incorreta para a opção --xml." + ajuda},
        {"sefin emitir --empresa 1", "O argumento arquivo é obrigatório." + ajuda},
        {"dps montar --dados " + aspas((documentos() / "dados.json").string()),
         "Os dados da DPS não são um JSON válido (erro perto do caractere 16).\n"},
        {"dps montar --dados " + aspas((documentos() / "numero.json").string()),
         "Os dados da DPS trazem um número fora do intervalo aceito.\n"},
        {"dps montar --dados " +
             aspas((fs::path(QUENORA_SOURCE_DIR) / "fuzz/corpus/entrada_json/id_dps_com_partes_grandes.json")
                       .string()),
         "Não foi possível calcular o Id da DPS: confira codigoMunicipioIbgePrestador (7 dígitos), "
         "cnpjPrestador (14), serie (até 5) e numeroDps (até 15 dígitos).\n"},
    };
    for (const auto& [argumentos, mensagem] : casos) {
        const auto r = cli(argumentos);
        EXPECT_NE(r.codigo, 0) << argumentos;
        EXPECT_EQ(r.erro, mensagem) << argumentos;
    }

    const auto ajudaGeral = cli("--help");
    EXPECT_EQ(ajudaGeral.codigo, 0);
    for (const auto* trecho : {"Uso:", "Opções:", "Subcomandos:", "Mostra esta ajuda e sai"}) {
        EXPECT_NE(ajudaGeral.saida.find(trecho), std::string::npos) << trecho << "\n" << ajudaGeral.saida;
    }
    const auto ajudaDeComando = cli("empresa criar --help");
    for (const auto* ingles :
         {"Usage", "Options", "Subcommands", "REQUIRED", "TEXT ", "INT ", "Print this help"}) {
        EXPECT_EQ(ajudaGeral.saida.find(ingles), std::string::npos) << ingles;
        EXPECT_EQ(ajudaDeComando.saida.find(ingles), std::string::npos) << ingles << "\n"
                                                                        << ajudaDeComando.saida;
    }

    // A file in the database's place that is no SQLite database.
    teste::gravarArquivo(documentos() / "quenora.sqlite", std::string(4096, 'x'));
    const auto banco = cli("db migrate");
    EXPECT_EQ(banco.codigo, 1);
    EXPECT_EQ(banco.erro, "Não foi possível abrir o banco de dados " +
                              (documentos() / "quenora.sqlite").string() +
                              ": o arquivo não é um banco do Quenora ou está danificado.\n");
}

}  // namespace
}  // namespace quenora
