/*
 * Runs CNPJ lookups end to end against a local sandbox server and checks the parsed data, the
 * request sent, the log lines and the translated error. One sandbox serves a whole suite. A test
 * first programs a fault or overrides a setting where it needs one, then builds a new service and
 * compares the outcome as one value. The last tests run the command-line program instead and judge
 * its exit code, stdout and stderr.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "captura_logger.h"
#include "core/errors/app_exception.h"
#include "services/cnpj/cnpj_ws_service.h"
#include "support/ambiente_teste.h"
#include "support/sandbox_fixture.h"
#include "variavel_ambiente.h"

namespace quenora::teste {
namespace {

using nlohmann::json;

// Short enough that the time-out test does not wait long; long enough for a loaded machine.
constexpr TemposHttp kTemposTeste{std::chrono::seconds(3), std::chrono::seconds(3),
                                  std::chrono::milliseconds(700)};

// A loopback port nothing listens on: bound, read back, then closed.
int portaFechada() {
    const int soquete = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so getsockname must run after bind to learn which
    // one it was.
    endereco.sin_port = 0;
    socklen_t tamanho = sizeof(endereco);
    // The short-circuit order matters: bind is skipped when socket failed, and getsockname runs
    // only on a bound socket.
    if (soquete < 0 || ::bind(soquete, reinterpret_cast<sockaddr*>(&endereco), sizeof(endereco)) != 0 ||
        ::getsockname(soquete, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
        throw std::runtime_error("não foi possível reservar uma porta local");
    }
    ::close(soquete);
    // The port is stored in network byte order. Port 50000 is the bytes C3 50, which a
    // little-endian machine would read as 20675 without ntohs.
    return ntohs(endereco.sin_port);
}

// The four parts of an AppException as plain values, so that one EXPECT_EQ checks type, message,
// hint and code together.
struct Erro {
    std::string tipo;
    std::string mensagem;
    std::optional<std::string> dica;
    std::optional<std::string> codigo;

    // Two empty optionals are equal, but an empty optional differs from one holding "". In
    // expected values, {} and std::nullopt mean the same here.
    bool operator==(const Erro&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Erro. A
// missing hint or code prints as "-".
void PrintTo(const Erro& e, std::ostream* saida) {
    *saida << e.tipo << ": " << e.mensagem << " | dica=" << e.dica.value_or("-")
           << " | codigo=" << e.codigo.value_or("-");
}

// One sandbox for the whole suite; faults are cleared before each test.
class ConsultaCnpjNoSandbox : public ::testing::Test {
  protected:
    // The sandbox has to exist before the settings can point at it. GoogleTest calls this once per
    // suite, so CliCnpj, which inherits it, gets a sandbox of its own.
    static void SetUpTestSuite() {
        sandbox = std::make_unique<SandboxSefin>();
        sandbox->apontarConfiguracoes();
    }
    // Destroys the sandbox when the suite ends instead of at program exit, and leaves the pointer
    // null for the next suite.
    static void TearDownTestSuite() { sandbox.reset(); }
    void SetUp() override { sandbox->limparFalhas(); }

    // Builds a new client on each call, so an environment override made earlier in the test takes
    // effect. The logger is the fixture's, so lines from several queries in one test add up.
    CnpjWsService novoService() const {
        return CnpjWsService(std::make_shared<const CnpjWsClient>(kTemposTeste), logger, "CNPJ.ws");
    }

    // Catches by reference to the base class, so typeName still reports the derived type. An
    // exception that is not an AppException escapes and fails the test.
    Erro erroDaConsulta(const std::string& cnpj) const {
        try {
            novoService().consultar(cnpj);
        } catch (const AppException& e) {
            return {e.typeName(), e.message(), e.hint(), e.code()};
        }
        // FAIL would not compile in a function that returns a value. ADD_FAILURE records the
        // failure and lets the empty Erro go back to the caller.
        ADD_FAILURE() << "a consulta de " << cnpj << " não falhou";
        return {};
    }

    // Keeps only entries of the "cnpj" route. SetUp just clears faults, so tests compare this
    // count before and after a query instead of expecting zero.
    static json requisicoesCnpj() {
        json cnpj = json::array();
        for (const auto& r : sandbox->requisicoes()) {
            if (r.at("rota") == "cnpj") {
                cnpj.push_back(r);
            }
        }
        return cnpj;
    }

    // Must run before the query it is meant to disturb. Tests that make several faulty queries
    // call it again before each one.
    static void programar(const std::string& tipo, std::optional<int> status = std::nullopt,
                          std::optional<std::string> corpo = std::nullopt,
                          std::optional<std::chrono::milliseconds> atraso = std::nullopt) {
        FalhaSandbox falha;
        falha.rota = "cnpj";
        falha.tipo = tipo;
        falha.status = status;
        falha.corpo = std::move(corpo);
        falha.atraso = atraso;
        sandbox->programarFalha(falha);
    }

    // Static because SetUpTestSuite runs when no fixture object exists yet.
    static inline std::unique_ptr<SandboxSefin> sandbox;
    // GoogleTest creates a new fixture object for each test, so every test starts with an empty
    // log.
    std::shared_ptr<CapturaLogger> logger = std::make_shared<CapturaLogger>();
};

// ---- answers of the built-in companies ----

TEST_F(ConsultaCnpjNoSandbox, CnpjComMascaraEnviaOsQuatorzeDigitosELeTudo) {
    // The mask's four separators are dropped: 18 characters go in and 14 digits come back in the
    // data, the path and the log.
    const CnpjWsData dados = novoService().consultar("11.222.333/0001-81");
    const CnpjWsData esperado{.cnpj = "11222333000181",
                              .razaoSocial = "EMPRESA TESTE LTDA",
                              .logradouro = "RUA DAS FLORES",
                              .numero = "100",
                              .complemento = "SALA 2",
                              .bairro = "CENTRO",
                              .cep = "88010000",
                              .uf = "SC",
                              .codigoMunicipioIbge = "4205407",
                              .email = "contato@empresateste.com.br"};
    EXPECT_EQ(dados, esperado);

    const json ultima = sandbox->ultimaRequisicao();
    EXPECT_EQ(ultima.at("metodo"), "GET");
    EXPECT_EQ(ultima.at("caminho"), "/cnpj/11222333000181");
    EXPECT_EQ(ultima.at("cabecalhos").at("Accept"), "application/json");
    // Comparing the whole vector also proves that a successful query logs this single line and
    // nothing more.
    EXPECT_EQ(logger->linhas, std::vector<std::string>{"[CnpjWsService] consultar: 11222333000181"});
}

// CNPJs registered from July 2026 carry letters: the mask goes, the letters (upper-cased) stay in
// the path and in the data read back.
TEST_F(ConsultaCnpjNoSandbox, CnpjAlfanumericoEnviaOsQuatorzeCaracteres) {
    const CnpjWsData dados = novoService().consultar("12.abc.345/01de-35");
    EXPECT_EQ(dados.cnpj, "12ABC34501DE35");
    EXPECT_EQ(dados.razaoSocial, "ALFA NOVA SERVICOS LTDA");
    EXPECT_EQ(sandbox->ultimaRequisicao().at("caminho"), "/cnpj/12ABC34501DE35");
}

// Pins the normalised forms: "S/N" when there is no number, no value instead of "" for the
// complement, a CEP of eight bare digits and the IBGE code as text.
TEST_F(ConsultaCnpjNoSandbox, SemNumeroComplementoVazioCepComHifenIbgeNumerico) {
    const CnpjWsData esperado{.cnpj = "11444777000161",
                              .razaoSocial = "COMERCIO EXEMPLO LTDA",
                              .logradouro = "AVENIDA PAULISTA",
                              .numero = "S/N",
                              .complemento = std::nullopt,
                              .bairro = "BELA VISTA",
                              .cep = "01310100",
                              .uf = "SP",
                              .codigoMunicipioIbge = "3550308",
                              .email = std::nullopt};
    EXPECT_EQ(novoService().consultar("11444777000161"), esperado);
}

// The street type is not repeated when the name already begins with it: the result is "RUA
// AUGUSTA", not "RUA RUA AUGUSTA".
TEST_F(ConsultaCnpjNoSandbox, TipoJaNoNomeNumeroVazioIbgeComoTexto) {
    const CnpjWsData esperado{.cnpj = "12345678000195",
                              .razaoSocial = "SERVICOS AUGUSTA LTDA",
                              .logradouro = "RUA AUGUSTA",
                              .numero = "S/N",
                              .complemento = std::nullopt,
                              .bairro = "CONSOLACAO",
                              .cep = "01305000",
                              .uf = "SP",
                              .codigoMunicipioIbge = "3550308",
                              .email = "financeiro@augusta.com.br"};
    EXPECT_EQ(novoService().consultar("12.345.678/0001-95"), esperado);
}

// Called without a CepIncompleto argument, consultar refuses a short CEP. Both errors carry a hint
// to fill the value in by hand, and no code.
TEST_F(ConsultaCnpjNoSandbox, IbgeDeSeisCaracteresECepDeSeteFalham) {
    EXPECT_EQ(erroDaConsulta("98765432000198"),
              (Erro{"NetworkException", "Código IBGE do município retornado pela CNPJ.ws está incompleto.",
                    "Preencha o código IBGE manualmente.", std::nullopt}));
    EXPECT_EQ(erroDaConsulta("33815606000134"),
              (Erro{"NetworkException", "CEP retornado pela CNPJ.ws está incompleto.",
                    "Preencha o endereço manualmente.", std::nullopt}));
}

// With deixarVazio a short CEP becomes an empty string instead of an error, and the partial digits
// are not passed on.
TEST_F(ConsultaCnpjNoSandbox, CepIncompletoPodeVirVazioComORestoPreenchido) {
    const auto dados = novoService().consultar("33815606000134", CnpjWsService::CepIncompleto::deixarVazio);
    EXPECT_EQ(dados.cep, "");
    EXPECT_EQ(dados.razaoSocial, "CEP INCOMPLETO LTDA");
    EXPECT_EQ(dados.logradouro, "RUA DOS ANDRADAS");
    EXPECT_EQ(dados.codigoMunicipioIbge, "4205407");
    // The IBGE code is still required whole.
    try {
        // The call is made directly because erroDaConsulta has no way to pass the CEP option.
        novoService().consultar("98765432000198", CnpjWsService::CepIncompleto::deixarVazio);
        ADD_FAILURE() << "IBGE incompleto aceito";
    } catch (const NetworkException& erro) {
        EXPECT_EQ(erro.message(), "Código IBGE do município retornado pela CNPJ.ws está incompleto.");
    }
}

// For 112223330001 the weighted sums are 102 and 120. 102 mod 11 is 3, giving 8, and 120 mod 11 is
// 10, giving 1, so the number must end in 81 and 82 is refused.
TEST_F(ConsultaCnpjNoSandbox, DigitoVerificadorErradoNaoEnviaNada) {
    const auto antes = requisicoesCnpj().size();
    EXPECT_EQ(erroDaConsulta("11.222.333/0001-82"), (Erro{"ValidationException", "CNPJ inválido", {}, {}}));
    // An unchanged request count and an empty log show that the number is checked before anything
    // is logged or sent.
    EXPECT_EQ(requisicoesCnpj().size(), antes);
    EXPECT_TRUE(logger->linhas.empty());
}

// ---- every row of the error translation, from real answers and real transport failures ----

TEST_F(ConsultaCnpjNoSandbox, CnpjDesconhecidoEhNaoEncontradoEFicaNoLog) {
    // The check digits are valid, so the query does go out. An unknown company is a
    // BusinessException, unlike the transport failures below, which are NetworkException.
    EXPECT_EQ(erroDaConsulta("45.723.174/0001-10"),
              (Erro{"BusinessException", "CNPJ não encontrado na Receita Federal.",
                    "Verifique o número digitado.", std::nullopt}));
    // ASSERT stops the test here if a line is missing, since the next checks index into the
    // vector.
    ASSERT_EQ(logger->linhas.size(), 2u);
    EXPECT_EQ(logger->linhas[0], "[CnpjWsService] consultar: 45723174000110");
    // rfind with position 0 tests for a prefix: it returns 0 on a match and npos otherwise. The
    // rest of the line is left unchecked.
    EXPECT_EQ(logger->linhas[1].rfind("[ERROR] [CnpjWsService] erro na consulta do CNPJ 45723174000110 ", 0),
              0u)
        << logger->linhas[1];
}

TEST_F(ConsultaCnpjNoSandbox, MuitasRequisicoes) {
    programar("429");
    // No code is expected, because this status has a message of its own. Statuses without one
    // carry their number as the code.
    EXPECT_EQ(erroDaConsulta("11222333000181"),
              (Erro{"NetworkException", "Muitas consultas em pouco tempo.",
                    "Aguarde alguns segundos e tente novamente.", std::nullopt}));
}

// The server stalls for 5 s while the client's shortest limit is 700 ms. Finishing in under 4 s
// proves that the client gave up by itself and did not wait for the server.
TEST_F(ConsultaCnpjNoSandbox, ServidorQueNaoRespondeEsgotaOTempo) {
    programar("travar", std::nullopt, std::nullopt, std::chrono::seconds(5));
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(erroDaConsulta("11222333000181"),
              (Erro{"NetworkException", "Tempo limite na CNPJ.ws.",
                    "Verifique sua conexão e tente novamente.", std::nullopt}));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(4));
}

TEST_F(ConsultaCnpjNoSandbox, PortaFechadaEhFalhaDeConexao) {
    // Has to be declared before the query, because the client built inside erroDaConsulta takes
    // its address from this variable.
    VariavelAmbiente url("QUENORA_CNPJ_WS_URL",
                         "https://127.0.0.1:" + std::to_string(portaFechada()) + "/cnpj");
    EXPECT_EQ(erroDaConsulta("11222333000181"),
              (Erro{"NetworkException", "Não foi possível conectar à CNPJ.ws.",
                    "Verifique sua conexão com a internet.", std::nullopt}));
}

// A connection dropped before any answer is reported like one that could not be made.
TEST_F(ConsultaCnpjNoSandbox, ConexaoFechadaSemRespostaEhFalhaDeConexao) {
    programar("soltar");
    EXPECT_EQ(erroDaConsulta("11222333000181"),
              (Erro{"NetworkException", "Não foi possível conectar à CNPJ.ws.",
                    "Verifique sua conexão com a internet.", std::nullopt}));
}

TEST_F(ConsultaCnpjNoSandbox, OutrosStatusLevamOCodigo) {
    programar("vazio500");
    EXPECT_EQ(erroDaConsulta("11222333000181"),
              (Erro{"NetworkException", "Erro ao consultar CNPJ.", "Tente novamente em instantes.", "500"}));
    // The title in the body does not reach the user: the message stays generic and only the
    // status, as the text "400", is passed on.
    programar("resposta", 400, R"({"status":400,"titulo":"Requisição inválida"})");
    EXPECT_EQ(erroDaConsulta("11222333000181"),
              (Erro{"NetworkException", "Erro ao consultar CNPJ.", "Tente novamente em instantes.", "400"}));
}

// Server verification stays on: without the test CA the sandbox's certificate is refused, and
// the message names the cause.
TEST_F(ConsultaCnpjNoSandbox, ServidorNaoConfiavelNomeiaACausa) {
    // Without this variable the client has no extra CA to check the sandbox's certificate against.
    VariavelAmbiente semCa("QUENORA_EXTRA_CA_FILE", std::nullopt);
    const auto antes = requisicoesCnpj().size();
    // The code here is a fixed text and not an HTTP status, since no HTTP answer was received.
    EXPECT_EQ(
        erroDaConsulta("11222333000181"),
        (Erro{"NetworkException",
              "Conexão segura com a CNPJ.ws recusada: o certificado do servidor não foi emitido por uma "
              "autoridade certificadora confiável.",
              std::nullopt, "CONEXAO_SEGURA_RECUSADA"}));
    // The TLS handshake fails before any HTTP request is sent, so the sandbox must not have
    // recorded a new one.
    EXPECT_EQ(requisicoesCnpj().size(), antes);
}

// ---- answers that are not the expected document ----

TEST_F(ConsultaCnpjNoSandbox, RespostaSemEstabelecimento) {
    // Well-formed JSON with a missing part is a ValidationException that names the field. A body
    // that is not a JSON object gives the NetworkException tested below.
    programar("resposta", 200, R"({"cnpj_raiz":"11222333","razao_social":"EMPRESA TESTE LTDA"})");
    EXPECT_EQ(
        erroDaConsulta("11222333000181"),
        (Erro{"ValidationException", "Campo \"estabelecimento\" ausente ou inválido na resposta.", {}, {}}));
}

TEST_F(ConsultaCnpjNoSandbox, CorpoQueNaoEhObjetoJson) {
    const Erro inesperada{"NetworkException", "Resposta inesperada da CNPJ.ws.",
                          "Tente novamente em instantes.", std::nullopt};
    programar("jsonMalformado");
    EXPECT_EQ(erroDaConsulta("11222333000181"), inesperada);
    // This body parses, so it is refused for having an array at the root and not for its syntax.
    programar("resposta", 200, R"([{"razao_social":"EMPRESA TESTE LTDA"}])");
    EXPECT_EQ(erroDaConsulta("11222333000181"), inesperada);
    programar("resposta", 200, "<html>manutenção</html>");
    EXPECT_EQ(erroDaConsulta("11222333000181"), inesperada);
}

// ---- the command line ----

class CliCnpj : public ConsultaCnpjNoSandbox {};

TEST_F(CliCnpj, ConsultarImprimeOsDadosEmJson) {
    const auto resultado =
        executar(aspas(QUENORA_CLI_PATH) + " cnpj consultar " + aspas("11.444.777/0001-61"));
    // Stops before the output is parsed, and shows stderr, if the program failed.
    ASSERT_EQ(resultado.codigo, 0) << resultado.erro;
    // Comparing parsed values ignores key order and spacing. A null member differs from a missing
    // one, so complemento and email must be printed as null.
    const json esperado = json::parse(R"({
      "cnpj": "11444777000161", "razaoSocial": "COMERCIO EXEMPLO LTDA", "logradouro": "AVENIDA PAULISTA",
      "numero": "S/N", "complemento": null, "bairro": "BELA VISTA", "cep": "01310100", "uf": "SP",
      "codigoMunicipioIbge": "3550308", "email": null
    })");
    EXPECT_EQ(json::parse(resultado.saida), esperado);
}

// On failure stdout stays empty, so a program reading the JSON gets nothing instead of part of it.
// The newline in the searched text shows that the message ends its line.
TEST_F(CliCnpj, ErrosSaoAMensagemNoStderr) {
    const auto naoEncontrado = executar(aspas(QUENORA_CLI_PATH) + " cnpj consultar 45723174000110");
    EXPECT_NE(naoEncontrado.codigo, 0);
    EXPECT_TRUE(naoEncontrado.saida.empty());
    EXPECT_NE(naoEncontrado.erro.find("CNPJ não encontrado na Receita Federal.\n"), std::string::npos)
        << naoEncontrado.erro;

    // The valid ending for this number is 81, so 80 fails the check-digit test.
    const auto invalido = executar(aspas(QUENORA_CLI_PATH) + " cnpj consultar 11222333000180");
    EXPECT_NE(invalido.codigo, 0);
    EXPECT_NE(invalido.erro.find("CNPJ inválido\n"), std::string::npos) << invalido.erro;
}

}  // namespace
}  // namespace quenora::teste
