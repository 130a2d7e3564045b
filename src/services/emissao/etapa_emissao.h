#pragma once

#include <functional>
#include <string>

namespace quenora {

// A step of one issue, so that a screen can tell what the pipeline is doing while it waits
// (signing, sending, a number already used, an earlier send being confirmed).
struct EtapaEmissao {
    enum class Tipo {
        conferindo,
        assinando,
        enviando,
        aguardando,
        numeroEmUso,
        confirmandoEnvioAnterior,
        concluindo,
    };
    Tipo tipo = Tipo::conferindo;
    std::string texto;  // for the user, e.g. "Enviando à SEFIN…"

    bool operator==(const EtapaEmissao&) const = default;
};

// Called on the pipeline's own thread; it must not block.
using ObservadorEmissao = std::function<void(const EtapaEmissao&)>;

}  // namespace quenora
