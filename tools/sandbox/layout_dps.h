#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenora::sandbox {

// The document does not follow the layout's schema or its Id rules (E1235); the text is the
// validator's, for the complement of the answer.
class ErroLayout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The document follows the schema but breaks a rule of the API with its own code (E0162 and kin).
class RegraViolada : public std::runtime_error {
  public:
    RegraViolada(std::string codigo, const std::string& descricao, std::string complemento)
        : std::runtime_error(descricao), codigo(std::move(codigo)), complemento(std::move(complemento)) {}
    std::string codigo;
    std::string complemento;
};

// What the sandbox needs from a DPS that passed the layout check.
struct DpsRecebida {
    std::string idDps;
    int tpAmb = 0;
    std::string dhEmi;
    std::chrono::sys_seconds dhEmiInstante{};
    std::string serie;
    std::int64_t nDps = 0;
    std::string cLocEmi;
    std::string documentoPrestador;  // CNPJ or CPF
    std::optional<std::string> imPrestador;
    int opSimpNac = 0;
    std::optional<int> regApTribSN;
    int regEspTrib = 0;
    std::string cLocPrestacao;
    std::string cTribNac;
    std::int64_t vServCentavos = 0;
    int tpRetIssqn = 1;
    std::optional<std::int64_t> pAliqEscalada;
    int tribIssqn = 1;
    std::optional<int> tpImunidade;
    std::optional<std::string> cPaisResult;
    std::int64_t vDescIncondCentavos = 0;
    std::int64_t vDescCondCentavos = 0;
    // CP, IRRF, CSLL and the PIS/COFINS the customer withholds (tpRetPisCofins 1).
    std::int64_t vRetFederalCentavos = 0;
    std::optional<std::string> chSubstda;
    std::string cMotivoSubst;
    std::string elementoDps;  // the DPS element exactly as received (no XML declaration)
};

struct EventoRecebido {
    std::string idPedido;
    int tpAmb = 0;
    std::string cnpjAutor;
    std::string chNfse;
    std::string codigoEvento;  // "101101" for cancellation
    int codigoMotivo = 0;
    std::string xMotivo;
    std::string elementoPedido;
};

// Checks a signed DPS (layout 1.01) against the layout's schema, then the Id's composition and the
// tax-regime rules: ErroLayout or RegraViolada on the first problem. The signature itself is checked
// elsewhere.
DpsRecebida lerDps(std::string_view xml);

// Simples Nacional option, apportionment regime, special regime and ISS rate as the API combines
// them (E0162, E0166, E0174, E0175, E0621, E0625, E0635).
void verificarRegimeTributario(const DpsRecebida& dps);

// The ISSQN taxation kind and what depends on it, and the discounts (E0172 and kin).
void verificarTributacao(const DpsRecebida& dps);

// Checks a signed cancellation request (pedRegEvento 1.01) and its Id ("PRE" + key + "101101").
EventoRecebido lerEvento(std::string_view xml);

// "2025-03-10T14:05:09-03:00" → the instant; none when not in that exact form.
std::optional<std::chrono::sys_seconds> lerDataHoraComOffset(std::string_view texto);

// "1500.00" → 150000; none when not digits with two decimals.
std::optional<std::int64_t> lerDecimal2(std::string_view texto);

}  // namespace quenora::sandbox
