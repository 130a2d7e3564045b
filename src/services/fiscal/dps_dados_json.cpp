/*
 * Turns the text of one JSON object into a DpsDados, refusing bad input with a
 * ValidationException. The text is parsed first, then checked to be an object, and a small reader
 * wrapped around it fetches the members one by one, so the first one that fails is the one
 * reported. The Id comes last, because when none is given it is computed from four fields that
 * must already be filled in.
 */
#include "services/fiscal/dps_dados_json.h"
#include "core/utils/json_estrito.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/errors/app_exception.h"

namespace quenora {

namespace {

using nlohmann::json;

// Reads the members of a DpsDados object with messages that name the member.
class LeitorDeDados {
  public:
    // Keeps a reference and makes no copy, so the JSON object must outlive the reader.
    explicit LeitorDeDados(const json& objeto) : _objeto(objeto) {}

    // Looks the member up, refuses absence, and leaves the type check to converter. T picks the
    // JSON type that is accepted.
    template <typename T>
    T obrigatorio(const char* nome) const {
        const auto it = _objeto.find(nome);
        // An explicit null counts as absent, so {"serie": null} gets the same message as a missing
        // serie.
        if (it == _objeto.end() || it->is_null()) {
            throw ValidationException(
                std::string("Campo obrigatório ausente nos dados da DPS: ") + nome + ".", {.field = nome});
        }
        return converter<T>(*it, nome);
    }

    // Absent and null both give nullopt, but a member that is present with the wrong type still
    // throws: "optional" excuses absence, not a bad value.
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
        // A type other than std::string and bool is taken as an integer. The check is strict: the
        // text "2" and the number 2.0 are both refused for an int, because the library stores 2.0
        // as a floating-point number.
        const bool tipoCerto = std::is_same_v<T, std::string> ? valor.is_string()
                               : std::is_same_v<T, bool>      ? valor.is_boolean()
                                                              : valor.is_number_integer();
        // Checked before get, whose own failure would be a library exception that does not name
        // the member.
        if (!tipoCerto) {
            throw ValidationException(std::string("Campo com tipo inválido nos dados da DPS: ") + nome + ".",
                                      {.field = nome});
        }
        return valor.get<T>();
    }

    const json& _objeto;
};

}  // namespace

DpsDados lerDpsDadosJson(std::string_view texto) {
    // Declared outside the try block because the reader below refers to it until the function
    // returns.
    json objeto;
    // The order of the handlers matters: parse_error derives from json::exception, so the general
    // handler placed first would also take the syntax errors and lose their position.
    try {
        objeto = lerJsonSemChavesRepetidas(texto);
    } catch (const json::parse_error& erro) {
        // The library's own text is English; the position is what helps.
        throw ValidationException("Os dados da DPS não são um JSON válido (erro perto do caractere " +
                                  std::to_string(erro.byte) + ").");
    } catch (const json::exception&) {
        // A number beyond what a double holds ("2e4967298") fails outside the syntax check.
        throw ValidationException("Os dados da DPS trazem um número fora do intervalo aceito.");
    }
    // Valid JSON may still be an array or a plain value. A lookup in those finds nothing, so
    // without this check the user would be told that "ambiente" is missing.
    if (!objeto.is_object()) {
        throw ValidationException("Os dados da DPS devem ser um objeto JSON.");
    }
    // Members are requested by name, so their order in the text does not matter, and a name not
    // requested below is not reported here.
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
    // Amounts are read as whole centavos: 1500 means R$ 15,00, and 15.00 is refused as a
    // non-integer.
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
    // Absent or null means not withheld, so the field needs no third state.
    d.issRetido = l.opcional<bool>("issRetido").value_or(false);
    d.aliquotaIssEscalada = l.opcional<std::int64_t>("aliquotaIssEscalada");
    d.pTotTribSnEscalada = l.opcional<std::int64_t>("pTotTribSnEscalada");
    // Without an Id, the one the issuing pipeline would compute from the same data.
    d.idDps = l.opcional<std::string>("idDps").value_or("");
    // An empty text is handled like an absent Id. An Id that was given is kept as it stands and is
    // not compared with the fields it would be built from.
    if (d.idDps.empty()) {
        try {
            // Uses the municipality, CNPJ, series and number read above, so this call has to stay
            // after those assignments.
            d.idDps = DpsBuilder::_gerarIdDps(d.codigoMunicipioIbgePrestador, d.cnpjPrestador, d.serie,
                                              d.numeroDps);
        } catch (const std::logic_error&) {
            // The Id's parts have fixed sizes; data that breaks them is the user's, not a bug.
            throw ValidationException(
                "Não foi possível calcular o Id da DPS: confira codigoMunicipioIbgePrestador (7 dígitos), "
                "cnpjPrestador (14), serie (até 5) e numeroDps (até 15 dígitos).",
                {.field = "idDps"});
        }
    }
    return d;
}

}  // namespace quenora
