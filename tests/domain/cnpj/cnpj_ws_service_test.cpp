/*
 * Checks the lookup service and its client without a server. Three tables drive parameterised
 * tests: rows for _parse edit a fresh base answer, and rows for _translateError hold a hand-made
 * HttpException with the error it must become. The remaining tests cover the display name, the
 * input checks and the client's settings, and set environment variables before building the object
 * under test. The base answer and the base data must change together, because each row states only
 * its difference from them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "captura_logger.h"
#include "core/errors/app_exception.h"
#include "services/cnpj/cnpj_ws_service.h"
#include "variavel_ambiente.h"

namespace quenora::teste {
namespace {

using nlohmann::json;

// An answer shaped like the lookup service's, with the fields the service reads and a few it
// ignores.
json respostaBase() {
    // Parsed anew on each call, so a row can edit its copy without affecting the others. The
    // numeric ids of estado and cidade are among the ignored fields; only sigla and ibge_id are
    // read from those objects.
    return json::parse(R"({
      "cnpj_raiz": "11444777",
      "razao_social": "COMERCIO EXEMPLO LTDA",
      "capital_social": "10000.00",
      "estabelecimento": {
        "cnpj": "11444777000161",
        "nome_fantasia": null,
        "tipo_logradouro": "AVENIDA",
        "logradouro": "PAULISTA",
        "numero": "1578",
        "complemento": "CONJ 12",
        "bairro": "BELA VISTA",
        "cep": "01310200",
        "email": "contato@exemplo.com.br",
        "estado": {"id": 25, "nome": "São Paulo", "sigla": "SP"},
        "cidade": {"id": 7107, "nome": "São Paulo", "ibge_id": 3550308}
      }
    })");
}

// What _parse must give for the unedited respostaBase. Two values change form on the way:
// "AVENIDA" and "PAULISTA" are joined, and the number 3550308 becomes text.
CnpjWsData dadosBase() {
    return {.cnpj = "11444777000161",
            .razaoSocial = "COMERCIO EXEMPLO LTDA",
            .logradouro = "AVENIDA PAULISTA",
            .numero = "1578",
            .complemento = "CONJ 12",
            .bairro = "BELA VISTA",
            .cep = "01310200",
            .uf = "SP",
            .codigoMunicipioIbge = "3550308",
            .email = "contato@exemplo.com.br"};
}

// No request is ever sent by these tests; the address is a closed port to be sure.
std::shared_ptr<const CnpjWsClient> clienteSemServidor() {
    ConfiguracaoHttp configuracao;
    // Set here directly, so these tests do not depend on QUENORA_CNPJ_WS_URL.
    configuracao.urlBase = "https://127.0.0.1:9/cnpj";
    configuracao.tempos = {std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                           std::chrono::milliseconds(500)};
    return std::make_shared<const CnpjWsClient>(std::make_shared<const HttpClient>(std::move(configuracao)));
}

// The tests compare this field by field, so a failure points at the part that differs.
struct Erro {
    std::string tipo;
    std::string mensagem;
    std::optional<std::string> dica;
    std::optional<std::string> codigo;
};

// Runs the action and returns the AppException it throws as plain values, or nullopt if it throws
// nothing. Callers must assert has_value before reading the result. Any other exception escapes
// and fails the test.
template <typename Acao>
std::optional<Erro> erroDe(Acao&& acao) {
    try {
        acao();
    } catch (const AppException& e) {
        return Erro{e.typeName(), e.message(), e.hint(), e.code()};
    }
    return std::nullopt;
}

class CnpjWsServiceTeste : public ::testing::Test {
  protected:
    // Must be declared before service: members are initialised in declaration order, and the
    // service's initialiser uses the logger.
    std::shared_ptr<CapturaLogger> logger = std::make_shared<CapturaLogger>();
    // The explicit name fixes the text of the expected messages, whatever QUENORA_CNPJ_WS_NOME
    // holds.
    CnpjWsService service{clienteSemServidor(), logger, "CNPJ.ws"};
};

// ---- _parse: answers the service accepts ----

struct CasoAceito {
    // Becomes part of the GoogleTest test name, so it must be unique in its table and use only
    // letters, digits and underscores.
    const char* nome;
    std::function<void(json&)> alterarResposta;
    // Applies to dadosBase the change that the edited answer should cause. An empty lambda means
    // that the result must stay the same.
    std::function<void(CnpjWsData&)> alterarEsperado;
};

// Prints the row's name; GoogleTest's fallback would dump the raw bytes of the struct.
void PrintTo(const CasoAceito& caso, std::ostream* saida) {
    *saida << caso.nome;
}

// CnpjWsServiceTeste already derives from ::testing::Test, so only the parameter interface is
// added. TestWithParam would bring in a second Test base.
class ParseAceita : public CnpjWsServiceTeste, public ::testing::WithParamInterface<CasoAceito> {};

TEST_P(ParseAceita, LeOsCamposDaResposta) {
    json resposta = respostaBase();
    GetParam().alterarResposta(resposta);
    CnpjWsData esperado = dadosBase();
    GetParam().alterarEsperado(esperado);
    EXPECT_EQ(service._parse(resposta), esperado);
}

// Null, "" and an absent key all count as missing for numero, which then reads "S/N"; a missing
// complemento or email has no value. razao_social is different: it must be present as text, but an
// empty text is accepted and kept.
const CasoAceito kAceitos[] = {
    {"completa", [](json&) {}, [](CnpjWsData&) {}},
    {"numeroNulo", [](json& r) { r["estabelecimento"]["numero"] = nullptr; },
     [](CnpjWsData& d) { d.numero = "S/N"; }},
    {"numeroVazio", [](json& r) { r["estabelecimento"]["numero"] = ""; },
     [](CnpjWsData& d) { d.numero = "S/N"; }},
    {"numeroAusente", [](json& r) { r["estabelecimento"].erase("numero"); },
     [](CnpjWsData& d) { d.numero = "S/N"; }},
    {"complementoVazio", [](json& r) { r["estabelecimento"]["complemento"] = ""; },
     [](CnpjWsData& d) { d.complemento.reset(); }},
    {"complementoNulo", [](json& r) { r["estabelecimento"]["complemento"] = nullptr; },
     [](CnpjWsData& d) { d.complemento.reset(); }},
    {"emailAusente", [](json& r) { r["estabelecimento"].erase("email"); },
     [](CnpjWsData& d) { d.email.reset(); }},
    {"emailVazio", [](json& r) { r["estabelecimento"]["email"] = ""; },
     [](CnpjWsData& d) { d.email.reset(); }},
    {"tipoJaNoNome",
     [](json& r) {
         // The name already begins with the type, so nothing is added.
         r["estabelecimento"]["tipo_logradouro"] = "RUA";
         r["estabelecimento"]["logradouro"] = "RUA AUGUSTA";
     },
     [](CnpjWsData& d) { d.logradouro = "RUA AUGUSTA"; }},
    {"tipoPostoNaFrente",
     [](json& r) {
         // The name lacks the type, so it is put in front with a space: "RUA" and "AUGUSTA" give
         // "RUA AUGUSTA".
         r["estabelecimento"]["tipo_logradouro"] = "RUA";
         r["estabelecimento"]["logradouro"] = "AUGUSTA";
     },
     [](CnpjWsData& d) { d.logradouro = "RUA AUGUSTA"; }},
    {"tipoAusente", [](json& r) { r["estabelecimento"].erase("tipo_logradouro"); },
     [](CnpjWsData& d) { d.logradouro = "PAULISTA"; }},
    {"ibgeComoTexto", [](json& r) { r["estabelecimento"]["cidade"]["ibge_id"] = "3550308"; },
     [](CnpjWsData&) {}},
    {"cepComHifen", [](json& r) { r["estabelecimento"]["cep"] = "01310-200"; }, [](CnpjWsData&) {}},
    {"cnpjComMascara", [](json& r) { r["estabelecimento"]["cnpj"] = "11.444.777/0001-61"; },
     [](CnpjWsData&) {}},
    {"razaoSocialVazia", [](json& r) { r["razao_social"] = ""; }, [](CnpjWsData& d) { d.razaoSocial = ""; }},
};

// The last argument names each test after its row, as in
// Cnpj/ParseAceita.LeOsCamposDaResposta/numeroNulo, so a single case can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Cnpj, ParseAceita, ::testing::ValuesIn(kAceitos),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---- _parse: answers the service refuses ----

struct CasoRecusado {
    const char* nome;
    std::function<void(json&)> alterarResposta;
    // Only tipo, mensagem and dica are compared for these rows; a value in codigo would go
    // unchecked.
    Erro esperado;
};

void PrintTo(const CasoRecusado& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class ParseRecusa : public CnpjWsServiceTeste, public ::testing::WithParamInterface<CasoRecusado> {};

TEST_P(ParseRecusa, FalhaComAMensagemDoCampo) {
    json resposta = respostaBase();
    GetParam().alterarResposta(resposta);
    // The parsed data is discarded, since only the exception matters. If _parse accepts the
    // answer, the assertion below stops the test before erro is read.
    const auto erro = erroDe([&] { service._parse(resposta); });
    ASSERT_TRUE(erro.has_value());
    EXPECT_EQ(erro->tipo, GetParam().esperado.tipo);
    EXPECT_EQ(erro->mensagem, GetParam().esperado.mensagem);
    EXPECT_EQ(erro->dica, GetParam().esperado.dica);
}

// Error for a required field. It covers both a missing key and a value of the wrong type: a
// numeric cep gets the same message as an absent bairro.
Erro ausente(const std::string& chave) {
    return {
        "ValidationException", "Campo \"" + chave + "\" ausente ou inválido na resposta.", std::nullopt, {}};
}
// Error for an optional field that is present with a type other than text. Null or absence is fine
// for those fields, so the wrong type needs its own wording.
Erro formatoInvalido(const std::string& chave) {
    return {
        "ValidationException", "Campo \"" + chave + "\" com formato inválido na resposta.", std::nullopt, {}};
}
// Defined above kRecusados because the table copies it. Within one source file, such objects are
// initialised in order of definition.
const Erro kCepIncompleto{"NetworkException",
                          "CEP retornado pela CNPJ.ws está incompleto.",
                          "Preencha o endereço manualmente.",
                          {}};
const Erro kIbgeIncompleto{"NetworkException",
                           "Código IBGE do município retornado pela CNPJ.ws está incompleto.",
                           "Preencha o código IBGE manualmente.",
                           {}};

// Besides the single faults, the rows pin strict limits. An ibge_id of 3550308.0 is refused
// although its value is whole, because the JSON library stores it as a float. Lengths must match
// exactly: "01310-2000" leaves nine digits without the hyphen, and both six and eight digits fail
// for the IBGE code.
const CasoRecusado kRecusados[] = {
    {"semEstabelecimento", [](json& r) { r.erase("estabelecimento"); }, ausente("estabelecimento")},
    {"estabelecimentoLista", [](json& r) { r["estabelecimento"] = json::array(); },
     ausente("estabelecimento")},
    {"razaoSocialLidaPrimeiro",
     [](json& r) {
         // With both keys gone, the error names razao_social, which shows that it is read before
         // estabelecimento.
         r.erase("razao_social");
         r.erase("estabelecimento");
     },
     ausente("razao_social")},
    {"razaoSocialNumero", [](json& r) { r["razao_social"] = 42; }, ausente("razao_social")},
    {"cnpjAusente", [](json& r) { r["estabelecimento"].erase("cnpj"); }, ausente("cnpj")},
    {"logradouroNulo", [](json& r) { r["estabelecimento"]["logradouro"] = nullptr; }, ausente("logradouro")},
    {"tipoLogradouroNumero", [](json& r) { r["estabelecimento"]["tipo_logradouro"] = 1; },
     formatoInvalido("tipo_logradouro")},
    {"numeroComoNumero", [](json& r) { r["estabelecimento"]["numero"] = 1578; }, formatoInvalido("numero")},
    {"complementoBooleano", [](json& r) { r["estabelecimento"]["complemento"] = false; },
     formatoInvalido("complemento")},
    {"emailObjeto", [](json& r) { r["estabelecimento"]["email"] = json::object(); },
     formatoInvalido("email")},
    {"bairroAusente", [](json& r) { r["estabelecimento"].erase("bairro"); }, ausente("bairro")},
    {"cepNumero", [](json& r) { r["estabelecimento"]["cep"] = 1310200; }, ausente("cep")},
    {"estadoAusente", [](json& r) { r["estabelecimento"].erase("estado"); }, ausente("estado")},
    {"siglaAusente", [](json& r) { r["estabelecimento"]["estado"].erase("sigla"); }, ausente("sigla")},
    {"cidadeTexto", [](json& r) { r["estabelecimento"]["cidade"] = "São Paulo"; }, ausente("cidade")},
    {"ibgeAusente", [](json& r) { r["estabelecimento"]["cidade"].erase("ibge_id"); }, ausente("ibge_id")},
    {"ibgeNulo", [](json& r) { r["estabelecimento"]["cidade"]["ibge_id"] = nullptr; }, ausente("ibge_id")},
    {"ibgeFracionario", [](json& r) { r["estabelecimento"]["cidade"]["ibge_id"] = 3550308.0; },
     ausente("ibge_id")},
    {"ibgeBooleano", [](json& r) { r["estabelecimento"]["cidade"]["ibge_id"] = true; }, ausente("ibge_id")},
    {"ibgeTextoDeSeis", [](json& r) { r["estabelecimento"]["cidade"]["ibge_id"] = "420540"; },
     kIbgeIncompleto},
    {"ibgeNumeroDeSeis", [](json& r) { r["estabelecimento"]["cidade"]["ibge_id"] = 420540; },
     kIbgeIncompleto},
    {"ibgeTextoDeOito", [](json& r) { r["estabelecimento"]["cidade"]["ibge_id"] = "35503080"; },
     kIbgeIncompleto},
    {"cepDeSete", [](json& r) { r["estabelecimento"]["cep"] = "8801000"; }, kCepIncompleto},
    {"cepVazio", [](json& r) { r["estabelecimento"]["cep"] = ""; }, kCepIncompleto},
    {"cepDeNoveDigitos", [](json& r) { r["estabelecimento"]["cep"] = "01310-2000"; }, kCepIncompleto},
    {"cepVerificadoAntesDoIbge",
     [](json& r) {
         // Both values are too short and the CEP error wins, so changing the order of the two
         // checks would change the message the user sees.
         r["estabelecimento"]["cep"] = "0131";
         r["estabelecimento"]["cidade"]["ibge_id"] = "1";
     },
     kCepIncompleto},
};

// The prefix Cnpj can be used again because the fixture's name is part of the full suite name.
INSTANTIATE_TEST_SUITE_P(Cnpj, ParseRecusa, ::testing::ValuesIn(kRecusados),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---- _translateError ----

struct CasoTraducao {
    const char* nome;
    HttpException falha;
    Erro esperado;
};

// Builds the failure for an answer that did arrive but with an error status. Transport failures in
// the table are built without a RespostaHttp.
HttpException comStatus(long status) {
    return HttpException(FalhaHttp::status, "HTTP " + std::to_string(status), RespostaHttp{status, "{}", ""});
}

// Shared by the connect, send and receive time-outs, which the user sees as the same problem.
const Erro kTempoLimite{"NetworkException", "Tempo limite na CNPJ.ws.",
                        "Verifique sua conexão e tente novamente.", std::nullopt};
const Erro kSemConexao{"NetworkException", "Não foi possível conectar à CNPJ.ws.",
                       "Verifique sua conexão com a internet.", std::nullopt};
// The generic error. codigo is the HTTP status as text, or nullopt when the failure came without
// an answer.
Erro outroErro(std::optional<std::string> codigo) {
    return {"NetworkException", "Erro ao consultar CNPJ.", "Tente novamente em instantes.",
            std::move(codigo)};
}

void PrintTo(const CasoTraducao& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class TraduzErro : public CnpjWsServiceTeste, public ::testing::WithParamInterface<CasoTraducao> {};

TEST_P(TraduzErro, DaAExcecaoDaTabela) {
    // _translateError reports its result by throwing, so a normal return counts as a failure in
    // the assertion below.
    const auto erro = erroDe([&] { service._translateError(GetParam().falha); });
    ASSERT_TRUE(erro.has_value());
    EXPECT_EQ(erro->tipo, GetParam().esperado.tipo);
    EXPECT_EQ(erro->mensagem, GetParam().esperado.mensagem);
    EXPECT_EQ(erro->dica, GetParam().esperado.dica);
    // Compared here, unlike in ParseRecusa, because the code is the only part that tells the rows
    // with the generic message apart.
    EXPECT_EQ(erro->codigo, GetParam().esperado.codigo);
}

// Only 404 and 429 have messages of their own; other statuses, even the redirect 301, become the
// generic error with their number. The internal text of a failure, such as "refused", appears in
// none of the expected messages.
const CasoTraducao kTraducoes[] = {
    {"naoEncontrado",
     comStatus(404),
     {"BusinessException", "CNPJ não encontrado na Receita Federal.", "Verifique o número digitado.", {}}},
    {"muitasConsultas",
     comStatus(429),
     {"NetworkException",
      "Muitas consultas em pouco tempo.",
      "Aguarde alguns segundos e tente novamente.",
      {}}},
    {"tempoConexao", HttpException(FalhaHttp::tempoConexao, "connect"), kTempoLimite},
    {"tempoEnvio", HttpException(FalhaHttp::tempoEnvio, "send"), kTempoLimite},
    {"tempoRecebimento", HttpException(FalhaHttp::tempoRecebimento, "receive"), kTempoLimite},
    {"conexao", HttpException(FalhaHttp::conexao, "refused"), kSemConexao},
    {"erroDoServidor", comStatus(500), outroErro("500")},
    {"proibido", comStatus(403), outroErro("403")},
    {"redirecionamento", comStatus(301), outroErro("301")},
    {"tls", HttpException(FalhaHttp::tls, "certificate verify failed"), outroErro(std::nullopt)},
    {"outra", HttpException(FalhaHttp::outra, "?"), outroErro(std::nullopt)},
};

INSTANTIATE_TEST_SUITE_P(Cnpj, TraduzErro, ::testing::ValuesIn(kTraducoes),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---- the service's display name ----

TEST(CnpjWsServiceNome, MensagensUsamONomeConfigurado) {
    {
        // Must be set before the service is built. The enclosing block ends this override before
        // the second one for the same variable is declared.
        VariavelAmbiente nome("QUENORA_CNPJ_WS_NOME", "Consulta Interna");
        CnpjWsService service(clienteSemServidor());
        EXPECT_EQ(service.nomeServico(), "Consulta Interna");
        const auto erro =
            erroDe([&] { service._translateError(HttpException(FalhaHttp::conexao, "refused")); });
        ASSERT_TRUE(erro.has_value());
        // The name is inserted after the fixed words "à" and "na", so a configured name reads
        // correctly in Portuguese only if it is feminine.
        EXPECT_EQ(erro->mensagem, "Não foi possível conectar à Consulta Interna.");
    }
    // Without a setting, no vendor's name reaches the user: the messages say what the service is.
    VariavelAmbiente semNome("QUENORA_CNPJ_WS_NOME", std::nullopt);
    // Built without a logger or a name, so the name has to come from the setting or, as here, from
    // the built-in default.
    CnpjWsService semConfiguracao(clienteSemServidor());
    EXPECT_EQ(semConfiguracao.nomeServico(), "consulta pública de CNPJ");
    const auto erro = erroDe(
        [&] { semConfiguracao._translateError(HttpException(FalhaHttp::tempoRecebimento, "timed out")); });
    ASSERT_TRUE(erro.has_value());
    EXPECT_EQ(erro->mensagem, "Tempo limite na consulta pública de CNPJ.");
}

// ---- input checks ----

TEST_F(CnpjWsServiceTeste, CnpjInvalidoFalhaSemConsultar) {
    // The first two numbers have wrong check digits, as 114447770001 must end in 61. The next two
    // have 13 and 15 digits. For twelve ones the first check digit would be 8, so the repeated
    // number fails as well.
    for (const char* cnpj : {"11.444.777/0001-62", "11444777000160", "1144477700016", "114447770001610",
                             "11.111.111/1111-11", "", "abc"}) {
        const auto erro = erroDe([&] { service.consultar(cnpj); });
        ASSERT_TRUE(erro.has_value()) << cnpj;
        EXPECT_EQ(erro->tipo, "ValidationException") << cnpj;
        EXPECT_EQ(erro->mensagem, "CNPJ inválido") << cnpj;
    }
    // The query line is logged only after the number passes, so refused input leaves no trace in
    // the log.
    EXPECT_TRUE(logger->linhas.empty());
}

// Only 14 digits ever reach the URL path, whoever calls the client.
TEST(CnpjWsClientCaminho, RecusaOQueNaoSaoQuatorzeDigitos) {
    const auto client = clienteSemServidor();
    // Covers a path that climbs directories, an extra segment after a valid number, a letter in
    // the last position, 13 digits and an empty text.
    for (const char* cnpj : {"../../admin/1", "11444777000161/x", "1144477700016a", "1144477700016", ""}) {
        // The client throws std::invalid_argument and not an AppException. Callers going through
        // the service meet its own check first and get "CNPJ inválido".
        EXPECT_THROW(client->consultar(cnpj), std::invalid_argument) << cnpj;
    }
}

TEST(CnpjWsClientConfiguracao, EnderecoCabecalhoETemposPadrao) {
    // A value set on the developer's machine could add certificates and break the check that
    // pemsConfiaveis is empty.
    VariavelAmbiente semCa("QUENORA_EXTRA_CA_FILE", std::nullopt);
    // The lambda limits the URL override to the call that reads it; the returned settings are a
    // value and can be checked afterwards.
    const auto configuracao = [] {
        VariavelAmbiente url("QUENORA_CNPJ_WS_URL", "https://consulta.exemplo/cnpj/");
        return CnpjWsClient::configuracao();
    }();
    // The trailing slash of the setting is removed, so adding "/" and the number to the base gives
    // no double slash.
    EXPECT_EQ(configuracao.urlBase, "https://consulta.exemplo/cnpj");
    EXPECT_EQ(configuracao.cabecalhos, (CabecalhosHttp{{"Accept", "application/json"}}));
    EXPECT_EQ(configuracao.tempos.conexao, std::chrono::seconds(10));
    EXPECT_EQ(configuracao.tempos.envio, std::chrono::seconds(10));
    EXPECT_EQ(configuracao.tempos.recebimento, std::chrono::seconds(15));
    EXPECT_TRUE(configuracao.pemsConfiaveis.empty());
    // With the variable unset, the public address is used.
    VariavelAmbiente semUrl("QUENORA_CNPJ_WS_URL", std::nullopt);
    EXPECT_EQ(CnpjWsClient::configuracao().urlBase, "https://publica.cnpj.ws/cnpj");
}

TEST(CnpjWsClientConfiguracao, ArquivoDeCaIlegivelEhErroDeRede) {
    VariavelAmbiente ca("QUENORA_EXTRA_CA_FILE", "/nao/existe/ca.pem");
    // Building the client is enough to fail: a CA file that cannot be read is reported at once,
    // before any query, instead of being ignored.
    const auto erro = erroDe([] { CnpjWsClient client; });
    ASSERT_TRUE(erro.has_value());
    EXPECT_EQ(erro->tipo, "NetworkException");
    EXPECT_EQ(erro->mensagem, "Não foi possível carregar os certificados confiáveis adicionais.");
}

}  // namespace
}  // namespace quenora::teste
