/*
 * Runs the command line program as a separate process and checks its exit code, its JSON on
 * standard output and its messages on standard error. Commands in one test share a database file
 * in the test's folder, so later commands see what earlier ones stored. The tests count on ids
 * being handed out from 1 in creation order, which makes the order of the commands part of each
 * test. The last test also opens that file in process, to write notes and a log entry that the
 * commands then read.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "data/repositories/nota_repo.h"
#include "services/log_service.h"
#include "support/ambiente_teste.h"

namespace quenora::teste {
namespace {

using Json = nlohmann::json;

class CliCadastroTest : public TesteComDocumentos {
  protected:
    // Only the program path is quoted here. The arguments reach the shell as written, so a caller
    // must quote values with spaces or accents.
    ResultadoComando cli(const std::string& argumentos) {
        return executar(aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }

    // For commands that must succeed. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value. After a failed command the parse of an empty output throws
    // and ends the test.
    Json ok(const std::string& argumentos) {
        const auto r = cli(argumentos);
        EXPECT_EQ(r.codigo, 0) << argumentos << "\n" << r.erro;
        // A successful command must also keep standard error empty, so a stray warning fails the
        // test.
        EXPECT_EQ(r.erro, "");
        return Json::parse(r.saida);
    }

    // Builds the arguments without running them, so tests can append options and then choose
    // between ok and cli.
    std::string criarEmpresa(const std::string& cnpj, const std::string& nome) {
        return "empresa criar --cnpj " + cnpj + " --razao-social " + aspas(nome) +
               " --codigo-municipio-ibge 3550308 --email contato@empresa.com.br";
    }
};

TEST_F(CliCadastroTest, EmpresasCriarUsarRemover) {
    const auto a = ok(criarEmpresa("11222333000181", "ACME LTDA") +
                      " --inscricao-municipal 12345 --opcao-simples-nacional 3 --p-tot-trib-sn-escalada 600"
                      " --ambiente 1 --serie-dps 900 --ultima-nfse-emitida 41 --im-exigida-municipio true"
                      " --telefone 11999990000 --regime-especial-tributacao 1 --regime-apuracao-sn 2");
    EXPECT_EQ(a["id"], 1);
    // The first company becomes active without asking for it. The second one below does not.
    EXPECT_EQ(a["ativa"], true);
    EXPECT_EQ(a["inscricaoMunicipal"], "12345");
    EXPECT_EQ(a["opcaoSimplesNacional"], 3);
    EXPECT_EQ(a["pTotTribSnEscalada"], 600);
    EXPECT_EQ(a["ambienteAtivo"], 1);
    EXPECT_EQ(a["serieDps"], "900");
    EXPECT_EQ(a["ultimaNfseEmitida"], 41);
    EXPECT_EQ(a["imExigidaMunicipio"], true);
    EXPECT_EQ(a["regimeEspecialTributacao"], 1);
    EXPECT_EQ(a["regimeApuracaoSimplesNacional"], 2);

    const auto b = ok(criarEmpresa("22333444000181", "ACAI SA"));
    EXPECT_EQ(b["ativa"], false);
    // Options left out come back as JSON null, while the environment falls back to 2.
    EXPECT_EQ(b["inscricaoMunicipal"], nullptr);
    EXPECT_EQ(b["ambienteAtivo"], 2);
    EXPECT_EQ(b["regimeApuracaoSimplesNacional"], nullptr);

    const auto duplicada = cli(criarEmpresa("11222333000181", "OUTRA"));
    EXPECT_EQ(duplicada.codigo, 1);
    EXPECT_EQ(duplicada.saida, "");
    // The message names the company that already holds the CNPJ, not the rejected one, and ends
    // with a line break.
    EXPECT_EQ(duplicada.erro, "CNPJ já cadastrado para ACME LTDA (id 1).\n");

    const auto lista = ok("empresa listar");
    ASSERT_EQ(lista.size(), 2u);
    // The list is sorted by name: ACAI comes before ACME although it was created later.
    EXPECT_EQ(lista[0]["razaoSocial"], "ACAI SA");

    EXPECT_EQ(ok("empresa usar 2")["id"], 2);
    const auto inexistente = cli("empresa usar 9");
    EXPECT_EQ(inexistente.codigo, 1);
    EXPECT_EQ(inexistente.erro, "Empresa não encontrada (id 9).\n");

    const auto removida = ok("empresa remover 2");
    // Company 2 was the active one, so company 1 takes over. In this reply "ativa" holds the
    // company that is now active, while in a company object it is a boolean.
    EXPECT_EQ(removida["ativa"]["id"], 1);
    // Removing the same id again is an error here, although EmpresaRepo::remover accepts a missing
    // id.
    EXPECT_EQ(cli("empresa remover 2").codigo, 1);
}

// The regime de apuração of the Simples Nacional: required for an ME/EPP, refused for any other
// option, and the combinations the API refuses (E0174, E0175) refused by the same rule as the
// configuration screen, on creating and on editing.
TEST_F(CliCadastroTest, EmpresaRegimeDeApuracaoECombinacoesRecusadas) {
    const std::string obrigatorio =
        "Escolha o regime de apuração do Simples Nacional: é obrigatório quando a opção pelo Simples "
        "Nacional é \"Optante - Microempresa ou Empresa de Pequeno Porte\" (ME/EPP).\n";
    const std::string mei =
        "Com a opção pelo Simples Nacional MEI, o regime especial de tributação deve ser \"Nenhum\".\n";
    const std::string tudoPeloSn =
        "Quando o regime de apuração do Simples Nacional é o dos tributos federais e municipal pelo SN, o "
        "regime especial de tributação deve ser \"Nenhum\".\n";
    // Pairs the options with the exact message. In order: ME/EPP without a regime, MEI with a
    // special regime, regime 1 with a special regime, a regime without ME/EPP, and a regime
    // outside 1 to 3.
    const std::pair<std::string, std::string> recusas[] = {
        {"--opcao-simples-nacional 3", obrigatorio},
        {"--opcao-simples-nacional 2 --regime-especial-tributacao 5", mei},
        {"--opcao-simples-nacional 3 --regime-apuracao-sn 1 --regime-especial-tributacao 6", tudoPeloSn},
        {"--opcao-simples-nacional 1 --regime-apuracao-sn 1",
         "O regime de apuração do Simples Nacional só se informa quando a opção pelo Simples Nacional é "
         "\"Optante - Microempresa ou Empresa de Pequeno Porte\" (ME/EPP).\n"},
        {"--opcao-simples-nacional 3 --regime-apuracao-sn 4",
         "Escolha um dos regimes de apuração do Simples Nacional da lista (1, 2 ou 3).\n"},
    };
    for (const auto& [opcoes, mensagem] : recusas) {
        const auto r = cli(criarEmpresa("11222333000181", "ACME LTDA") + " " + opcoes);
        EXPECT_EQ(r.codigo, 1) << opcoes;
        EXPECT_EQ(r.saida, "") << opcoes;
        EXPECT_EQ(r.erro, mensagem) << opcoes;
    }
    // None of the refused commands may leave a row behind. The company created next is then
    // addressed as id 1.
    EXPECT_EQ(ok("empresa listar"), Json::array());

    // The accepted counterpart of the third refusal: the same option 3 and regime 1, but with
    // special regime 0.
    const auto criada =
        ok(criarEmpresa("11222333000181", "ACME LTDA") +
           " --opcao-simples-nacional 3 --regime-apuracao-sn 1 --regime-especial-tributacao 0");
    EXPECT_EQ(criada["regimeApuracaoSimplesNacional"], 1);

    // Editing checks the values as they will be stored: the stored ones fill what is not given.
    const auto recusada = cli("empresa editar 1 --regime-especial-tributacao 6");
    // The command gives just the special regime 6. Joined with the stored option 3 and regime 1,
    // it forms the refused combination.
    EXPECT_EQ(recusada.codigo, 1);
    EXPECT_EQ(recusada.erro, tudoPeloSn);
    // Both values change in one command, because 6 is refused while regime 1 is stored. With
    // regime 2 it is accepted.
    const auto dois = ok("empresa editar 1 --regime-apuracao-sn 2 --regime-especial-tributacao 6");
    EXPECT_EQ(dois["regimeApuracaoSimplesNacional"], 2);
    EXPECT_EQ(dois["regimeEspecialTributacao"], 6);
    EXPECT_EQ(dois["razaoSocial"], "ACME LTDA");
    // Another option drops the regime; coming back to ME/EPP asks for it again.
    const auto naoOptante = ok("empresa editar 1 --opcao-simples-nacional 1");
    EXPECT_EQ(naoOptante["regimeApuracaoSimplesNacional"], nullptr);
    // Leaving ME/EPP clears the regime de apuração but keeps the special regime at 6. The commands
    // that follow depend on that leftover.
    EXPECT_EQ(naoOptante["regimeEspecialTributacao"], 6);
    EXPECT_EQ(cli("empresa editar 1 --opcao-simples-nacional 3").erro, obrigatorio);
    // The stored special regime 6 clashes with MEI, even though the command does not mention it.
    EXPECT_EQ(cli("empresa editar 1 --opcao-simples-nacional 2").erro, mei);
    EXPECT_EQ(ok("empresa editar 1 --opcao-simples-nacional 3 --regime-apuracao-sn 3")
                  ["regimeApuracaoSimplesNacional"],
              3);
}

// quenora-cli gets the domain's refusal, with the same message as the screens, and stores nothing.
TEST_F(CliCadastroTest, DadosQueOLeiauteRecusaNaoSaoGravados) {
    struct Caso {
        std::string opcao, valor, mensagem;
    };
    // The second CNPJ differs from the valid one in its last check digit. Fourteen zeros satisfy
    // the check digit arithmetic and must still be refused. The value for the last emitted note is
    // the largest signed 64-bit integer, so it parses as a number and fails on the 15 digit limit.
    // In the Latin-1 case the shell's printf emits the byte C3 followed by a plain O, which is not
    // valid UTF-8.
    const Caso casos[] = {
        {"--cnpj", "00000000000000", "CNPJ inválido"},
        {"--cnpj", "11222333000182", "CNPJ inválido"},
        {"--codigo-municipio-ibge", "9999999", "Código IBGE não encontrado na tabela de municípios."},
        {"--ambiente", "99", "Escolha o ambiente: 1 (produção) ou 2 (homologação)."},
        {"--serie-dps", "abc", "Use uma série entre 1 e 49999"},
        {"--opcao-simples-nacional", "99", "Escolha a opção pelo Simples Nacional."},
        {"--p-tot-trib-sn-escalada", "-1", "Informe um percentual entre 0,01 e 99,99."},
        {"--email", "contato.acme.com.br", "E-mail inválido"},
        {"--ultima-nfse-emitida", "9223372036854775807", "Informe só o número da nota, até 15 dígitos."},
        // "JOÃO" typed in Latin-1.
        {"--razao-social", "\"$(printf 'EMPRESA JO\\303O LTDA')\"",
         "Razão social contém caracteres fora do padrão UTF-8 (texto copiado de um arquivo ou terminal em "
         "outra "
         "codificação). Digite o texto novamente."},
    };
    // Starts from four valid options and replaces or adds one per case, so the message can be
    // traced to that value.
    for (const auto& caso : casos) {
        // Being keyed by option name, the map replaces an existing value instead of passing the
        // option twice.
        std::map<std::string, std::string> opcoes{{"--cnpj", "11222333000181"},
                                                  {"--razao-social", "ACME"},
                                                  {"--codigo-municipio-ibge", "3550308"},
                                                  {"--email", "contato@acme.com.br"}};
        opcoes[caso.opcao] = caso.valor;
        std::string linha = "empresa criar";
        for (const auto& [opcao, valor] : opcoes) {
            // A value that starts with a dash is joined with "=", as in
            // --p-tot-trib-sn-escalada=-1, so that it is not taken for another option. Values go
            // in unquoted, which is why the one with spaces carries its own quotes.
            linha += " " + opcao + (valor.starts_with('-') ? "=" : " ") + valor;
        }
        const auto r = cli(linha);
        EXPECT_EQ(r.codigo, 1) << linha;
        EXPECT_EQ(r.erro, caso.mensagem + "\n") << linha;
    }
    EXPECT_EQ(ok("empresa listar"), Json::array());
}

TEST_F(CliCadastroTest, EmpresaEditarSoOQueFoiInformado) {
    // The telephone and the registration flag are set here so that the edit below can show that
    // they survive.
    ok(criarEmpresa("11222333000181", "ACME LTDA") + " --im-exigida-municipio true --telefone 11999990000");
    ok(criarEmpresa("22333444000181", "ACAI SA"));

    const auto editada = ok("empresa editar 1 --razao-social 'ACME SERVIÇOS LTDA' --serie-dps 2");
    EXPECT_EQ(editada["razaoSocial"], "ACME SERVIÇOS LTDA");
    EXPECT_EQ(editada["serieDps"], "2");
    EXPECT_EQ(editada["telefone"], "11999990000");
    EXPECT_EQ(editada["imExigidaMunicipio"], true);
    EXPECT_EQ(editada["ativa"], true);
    // Another municipality may or may not require the registration: unknown again.
    EXPECT_EQ(ok("empresa editar 1 --codigo-municipio-ibge 3304557")["imExigidaMunicipio"], nullptr);

    const auto duplicada = cli("empresa editar 2 --cnpj 11222333000181");
    EXPECT_EQ(duplicada.codigo, 1);
    // The message shows the name given by the edit above, so it is built from the stored row.
    EXPECT_EQ(duplicada.erro, "CNPJ já cadastrado para ACME SERVIÇOS LTDA (id 1).\n");
    const auto inexistente = cli("empresa editar 9 --razao-social X");
    EXPECT_EQ(inexistente.codigo, 1);
    EXPECT_EQ(inexistente.erro, "Empresa não encontrada (id 9).\n");
    // The refused edit left company 2 with its own CNPJ. It is first in the list because ACAI
    // sorts before ACME.
    EXPECT_EQ(ok("empresa listar")[0]["cnpj"], "22333444000181");
}

TEST_F(CliCadastroTest, CatalogosNotasELog) {
    const auto semEmpresa =
        cli("tomador criar --documento 12345678901 --nome Ana --logradouro 'Rua A' --numero 1 --bairro Centro"
            " --codigo-municipio-ibge 3550308 --cep 01001000 --uf SP");
    EXPECT_EQ(semEmpresa.codigo, 1);
    // The check digits of 12345678901 are wrong too, yet the message is about the company, so that
    // check comes first.
    EXPECT_EQ(semEmpresa.erro, "Cadastre uma empresa antes de adicionar tomadores.\n");

    ok(criarEmpresa("11222333000181", "ACME LTDA"));
    const auto tomador =
        ok("tomador criar --documento 11222333000181 --nome 'Beta Compras' --logradouro 'Rua A' --numero 1"
           " --bairro Centro --codigo-municipio-ibge 3550308 --cep 01001000 --uf SP --email b@b.com");
    // The type is derived from the document: 14 digits make it 2, and no option states it.
    EXPECT_EQ(tomador["tipoDocumento"], 2);
    EXPECT_EQ(tomador["complemento"], nullptr);
    ok("tomador criar --documento 12345678909 --nome alfa --logradouro 'Rua A' --numero 1 --bairro Centro"
       " --codigo-municipio-ibge 3550308 --cep 01001000 --uf SP");
    const auto tomadores = ok("tomador listar");
    ASSERT_EQ(tomadores.size(), 2u);
    // Byte order puts the upper case B before the lower case a of "alfa".
    EXPECT_EQ(tomadores[0]["nomeRazaoSocial"], "Beta Compras");
    // The digits occur in the document of "alfa", 12345678909, and not in the CNPJ of the other
    // customer.
    EXPECT_EQ(ok("tomador listar --busca 12345").size(), 1u);
    EXPECT_EQ(ok("tomador remover 2")["removidos"], 1);
    EXPECT_EQ(ok("tomador listar").size(), 1u);

    const auto curto =
        cli("tomador criar --documento 123 --nome X --logradouro R --numero 1 --bairro B"
            " --codigo-municipio-ibge 3550308 --cep 01001000 --uf SP");
    EXPECT_EQ(curto.codigo, 1);
    // A document of three digits is reported as a wrong CPF, not as a CNPJ.
    EXPECT_EQ(curto.erro, "CPF inválido\n");

    const auto servico =
        ok("servico criar --descricao Consultoria --codigo-nbs 115011000"
           " --codigo-tributacao-nacional-iss 010101 --valor-padrao-centavos 150000");
    EXPECT_EQ(servico["valorPadraoCentavos"], 150000);
    EXPECT_EQ(ok("servico listar").size(), 1u);
    EXPECT_EQ(ok("servico remover 1")["removidos"], 1);
    EXPECT_EQ(ok("servico listar").size(), 0u);

    EXPECT_EQ(ok("notas listar"), Json::array());
    EXPECT_EQ(ok("log listar"), Json::array());
    {
        // The block releases the test's own handles to the database before the next command opens
        // the file from its process.
        auto db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
        NotaRepo notas(db);
        // Customer 2 and service 1 were removed above, but removal just hides them, so notes can
        // still refer to their rows.
        auto nota = NotasCompanion::insert(1, 2, "2025-03", 1, "Consultoria", "115011000", "010101", 150000);
        auto comServico = nota;
        // Only this copy gets the service. The three notes are then: March 2025 for customer 1
        // with service 1, March 2025 for customer 2, and December 2024 for customer 1.
        comServico.servicoId = std::int64_t{1};
        notas.inserir(comServico);
        nota.numeroDps = 2;
        nota.tomadorId = 2;
        notas.inserir(nota);
        nota.numeroDps = 3;
        nota.competencia = "2024-12";
        nota.tomadorId = 1;
        notas.inserir(nota);
        LogService(db).registrarEmissao("NFS-e emitida (nota #1).");
    }
    const auto filtradas = ok("notas listar --competencia 2025 --tomador beta");
    // The year 2025 keeps notes 1 and 2, and "beta" then drops note 2, which belongs to "alfa".
    ASSERT_EQ(filtradas.size(), 1u);
    EXPECT_EQ(filtradas[0]["id"], 1);
    EXPECT_EQ(filtradas[0]["tomadorNome"], "Beta Compras");
    EXPECT_EQ(filtradas[0]["statusRotulo"], "Rascunho");
    EXPECT_EQ(ok("notas listar").size(), 3u);
    // The screens' rule holds here too: the notes keep their customer and service.
    for (const auto& [comando, erro] :
         {std::pair{"tomador remover 1", "\"Beta Compras\" possui 2 nota(s) associada(s).\n"},
          std::pair{"servico remover 1", "\"Consultoria\" possui 1 nota(s) associada(s).\n"}}) {
        const auto recusada = cli(comando);
        EXPECT_EQ(recusada.codigo, 1) << comando;
        EXPECT_EQ(recusada.saida, "") << comando;
        EXPECT_EQ(recusada.erro, erro) << comando;
    }
    EXPECT_EQ(ok("tomador listar").size(), 1u);
    const auto log = ok("log listar");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["detalhe"], "NFS-e emitida (nota #1).");
    // The log entry was registered with a text alone. Mentioning a note number in the text does
    // not link the entry to that note.
    EXPECT_EQ(log[0]["notaId"], nullptr);
}

}  // namespace
}  // namespace quenora::teste
