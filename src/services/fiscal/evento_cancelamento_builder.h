#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/relogio.h"

namespace quenora {

struct EventoCancelamentoDados {
    std::string chaveAcesso;
    int ambiente = 2;  // 1 produção, 2 homologação
    std::string cnpjAutor;
    std::string motivo;    // trimmed, 15 to 255 characters (checked by the caller)
    int codigoMotivo = 9;  // 1 erro na emissão, 2 serviço não prestado, 9 outros

    bool operator==(const EventoCancelamentoDados&) const = default;
};

// Writes the request to register a cancellation event (pedRegEvento, layout 1.01) with the same
// serialisation as the DPS. The values are not validated here, except the justification, which
// follows the single-line rule (ValidationException naming it for a character the API refuses).
class EventoCancelamentoBuilder {
  public:
    static constexpr std::string_view kVersao = "1.01";
    static constexpr std::string_view kCodigoEvento = "101101";

    explicit EventoCancelamentoBuilder(std::shared_ptr<const Relogio> relogio = Relogio::sistema());

    std::string build(const EventoCancelamentoDados& dados) const;

    // "PRE" + access key + the event's code: 59 characters for a 50-digit key.
    static std::string _gerarIdInfPedReg(const EventoCancelamentoDados& dados);

  private:
    std::shared_ptr<const Relogio> _relogio;
};

}  // namespace quenora
