#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/competencia_validator.h"
#include "core/validators/cpf_validator.h"
#include "core/validators/nbs_validator.h"
#include "core/validators/serie_dps_validator.h"
#include "esquema_nfse.h"
#include "json_estrito.h"
#include "services/fiscal/dps_builder.h"

namespace quenora::cli {

namespace {

using nlohmann::json;

std::string lerEntrada(const std::string& arquivo) {
    if (arquivo == "-") {
        return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    }
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw BusinessException("Não foi possível ler o arquivo " + arquivo + ".");
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return std::move(conteudo).str();
}

// Reads the members of a DpsDados object with messages that name the member.
class LeitorDeDados {
  public:
    explicit LeitorDeDados(const json& objeto) : _objeto(objeto) {}

    template <typename T>
    T obrigatorio(const char* nome) const {
        const auto it = _objeto.find(nome);
        if (it == _objeto.end() || it->is_null()) {
            throw ValidationException(
                std::string("Campo obrigatório ausente nos dados da DPS: ") + nome + ".", {.field = nome});
        }
        return converter<T>(*it, nome);
    }

    template <typename T>
    std::optional<T> opcional(const char* nome) const {
        const auto it = _objeto.find(nome);
        if (it == _objeto.end() || it->is_null()) {
            return std::nullopt;
        }
        return converter<T>(*it, nome);
    }

  private:
    template <typename T>
    static T converter(const json& valor, const char* nome) {
        const bool tipoCerto = std::is_same_v<T, std::string> ? valor.is_string()
                               : std::is_same_v<T, bool>      ? valor.is_boolean()
                                                              : valor.is_number_integer();
        if (!tipoCerto) {
            throw ValidationException(std::string("Campo com tipo inválido nos dados da DPS: ") + nome + ".",
                                      {.field = nome});
        }
        return valor.get<T>();
    }

    const json& _objeto;
};

DpsDados lerDpsDados(const std::string& texto) {
    json objeto;
    try {
        objeto = lerJsonSemChavesRepetidas(texto);
    } catch (const json::parse_error& erro) {
        throw ValidationException(std::string("JSON inválido: ") + erro.what());
    }
    if (!objeto.is_object()) {
        throw ValidationException("Os dados da DPS devem ser um objeto JSON.");
    }
    const LeitorDeDados l(objeto);
    DpsDados d;
    d.ambiente = l.obrigatorio<int>("ambiente");
    d.cnpjPrestador = l.obrigatorio<std::string>("cnpjPrestador");
    d.imPrestador = l.opcional<std::string>("imPrestador");
    d.codigoMunicipioIbgePrestador = l.obrigatorio<std::string>("codigoMunicipioIbgePrestador");
    d.codigoMunicipioIbgePrestacao = l.obrigatorio<std::string>("codigoMunicipioIbgePrestacao");
    d.opcaoSimplesNacional = l.obrigatorio<int>("opcaoSimplesNacional");
    d.regimeEspecialTributacao = l.opcional<int>("regimeEspecialTributacao");
    d.regimeApuracaoSimplesNacional = l.opcional<int>("regimeApuracaoSimplesNacional");
    d.codigoNbs = l.obrigatorio<std::string>("codigoNbs");
    d.codigoTributacaoIss = l.obrigatorio<std::string>("codigoTributacaoIss");
    d.competencia = l.obrigatorio<std::string>("competencia");
    d.valorCentavos = l.obrigatorio<std::int64_t>("valorCentavos");
    d.descricaoServico = l.obrigatorio<std::string>("descricaoServico");
    d.tomadorDocumento = l.obrigatorio<std::string>("tomadorDocumento");
    d.tomadorTipoDocumento = l.obrigatorio<int>("tomadorTipoDocumento");
    d.tomadorNome = l.obrigatorio<std::string>("tomadorNome");
    d.tomadorMunicipioIbge = l.obrigatorio<std::string>("tomadorMunicipioIbge");
    d.tomadorCep = l.obrigatorio<std::string>("tomadorCep");
    d.tomadorLogradouro = l.obrigatorio<std::string>("tomadorLogradouro");
    d.tomadorNumero = l.obrigatorio<std::string>("tomadorNumero");
    d.tomadorBairro = l.obrigatorio<std::string>("tomadorBairro");
    d.tomadorComplemento = l.opcional<std::string>("tomadorComplemento");
    d.tomadorEmail = l.opcional<std::string>("tomadorEmail");
    d.observacoes = l.opcional<std::string>("observacoes");
    d.serie = l.obrigatorio<std::string>("serie");
    d.numeroDps = l.obrigatorio<std::int64_t>("numeroDps");
    d.issRetido = l.opcional<bool>("issRetido").value_or(false);
    d.aliquotaIssEscalada = l.opcional<std::int64_t>("aliquotaIssEscalada");
    d.pTotTribSnEscalada = l.opcional<std::int64_t>("pTotTribSnEscalada");
    // Without an Id, the one the issuing pipeline would compute from the same data.
    d.idDps = l.opcional<std::string>("idDps").value_or("");
    if (d.idDps.empty()) {
        d.idDps =
            DpsBuilder::_gerarIdDps(d.codigoMunicipioIbgePrestador, d.cnpjPrestador, d.serie, d.numeroDps);
    }
    return d;
}

// The DPS only when the national layout accepts it: nothing is printed that the API would refuse.
// The layout ends the document with the signature the signer appends; an empty one stands there.
std::string dpsConformeLeiaute(const DpsDados& dados) {
    auto xml = DpsBuilder().build(dados);
    std::string comAssinatura = xml;
    comAssinatura.insert(comAssinatura.rfind("</"),
                         R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"/>)");
    if (auto erro = sandbox::EsquemaNfse::padrao().validar(comAssinatura)) {
        throw ValidationException("A DPS montada não segue o leiaute nacional da NFS-e: " + *erro,
                                  {.code = "LEIAUTE_DPS"});
    }
    return xml;
}

void registrarDps(CLI::App& app) {
    auto* dps = app.add_subcommand("dps", "Declaração de Prestação de Serviço (DPS)");
    dps->require_subcommand(1);
    auto* montar = dps->add_subcommand(
        "montar", "Escreve no stdout o XML da DPS, sem assinatura, para os dados em JSON");
    auto arquivo = std::make_shared<std::string>();
    montar
        ->add_option("--dados", *arquivo, "Arquivo JSON com os campos de DpsDados (- para a entrada padrão)")
        ->required();
    aoExecutarTexto(*montar, [arquivo] { return dpsConformeLeiaute(lerDpsDados(lerEntrada(*arquivo))); });
}

void registrarValidar(CLI::App& app) {
    auto* validar = app.add_subcommand("validar", "Valida um campo: imprime ok ou a mensagem do validador");
    validar->require_subcommand(1);
    using Validador = std::function<std::optional<std::string>(const std::string&)>;
    const std::map<std::string, std::pair<std::string, Validador>> validadores{
        {"cnpj", {"CNPJ", [](const std::string& v) { return CnpjValidator::validate(v); }}},
        {"cpf", {"CPF", [](const std::string& v) { return CpfValidator::validate(v); }}},
        {"nbs", {"Código NBS", [](const std::string& v) { return NbsValidator::validate(v); }}},
        {"ctribnac",
         {"Código de tributação nacional",
          [](const std::string& v) { return CTribNacValidator::validate(v); }}},
        {"competencia",
         {"Competência (AAAA-MM)", [](const std::string& v) { return CompetenciaValidator::validate(v); }}},
        {"serie", {"Série da DPS", [](const std::string& v) { return SerieDpsValidator::validate(v); }}},
    };
    for (const auto& [nome, descricao] : validadores) {
        auto* comando = validar->add_subcommand(nome, descricao.first);
        auto valor = std::make_shared<std::string>();
        comando->add_option("valor", *valor, "Valor a validar")->required();
        aoExecutarTexto(*comando, [valor, validador = descricao.second]() -> std::string {
            if (const auto mensagem = validador(*valor)) {
                throw ValidationException(*mensagem);
            }
            return "ok\n";
        });
    }
}

}  // namespace

void registrarComandosFiscal(CLI::App& app) {
    registrarDps(app);
    registrarValidar(app);
}

}  // namespace quenora::cli
