/*
 * Declares the `dps montar` and `validar` subcommands on a CLI11 App. Registration only describes
 * options and stores lambdas; the work runs later, during the parse, when CLI11 calls the callback
 * that aoExecutarTexto installs. Option values live in shared strings captured by those lambdas,
 * since the registering function has returned by then. A refused document or field leaves as an
 * exception, which the wrapper turns into a line on stderr and exit code 1.
 */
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
#include "services/arquivos/arquivo_entrada.h"
#include "services/fiscal/dps_builder.h"
#include "services/fiscal/dps_dados_json.h"

namespace quenora::cli {

namespace {

using nlohmann::json;

// The DPS only when the national layout accepts it: nothing is printed that the API would refuse.
// The layout ends the document with the signature the signer appends; an empty one stands there.
std::string dpsConformeLeiaute(const DpsDados& dados) {
    auto xml = DpsBuilder().build(dados);
    std::string comAssinatura = xml;
    // The last "</" begins the root's closing tag, so the placeholder becomes the root's last
    // child: `<a><b/></a>` turns into `<a><b/><Signature .../></a>`. Only this copy carries it;
    // the text returned is the unsigned one.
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
    // CLI11 writes the parsed value through a reference to this string, and the lambda's copy of
    // the pointer keeps it alive until the callback has run.
    auto arquivo = std::make_shared<std::string>();
    montar
        ->add_option("--dados", *arquivo, "Arquivo JSON com os campos de DpsDados (- para a entrada padrão)")
        ->required();
    aoExecutarTexto(*montar, [arquivo] {
        return dpsConformeLeiaute(
            lerDpsDadosJson(lerArquivoOuEntradaPadrao(*arquivo, kLimiteJson, "os dados da DPS")));
    });
}

void registrarValidar(CLI::App& app) {
    auto* validar = app.add_subcommand("validar", "Valida um campo: imprime ok ou a mensagem do validador");
    validar->require_subcommand(1);
    using Validador = std::function<std::optional<std::string>(const std::string&)>;
    // Keyed by subcommand name, so the commands are registered in alphabetical order whatever the
    // order here. Each function gives nothing for a valid value and the message otherwise.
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
        // A new string in each turn, so no two subcommands write to the same one.
        auto valor = std::make_shared<std::string>();
        comando->add_option("valor", *valor, "Valor a validar")->required();
        // The validator is copied into the lambda because the map is gone once this function
        // returns.
        aoExecutarTexto(*comando, [valor, validador = descricao.second]() -> std::string {
            if (const auto mensagem = validador(*valor)) {
                // Thrown rather than returned: a returned text would go to stdout with exit code
                // 0, like "ok".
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
