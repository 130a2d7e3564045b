#pragma once

namespace quenora {

// How a company's certificate stands today; computed from the clock, never stored.
enum class CertificadoEstado { valido, expiraEmBreve, expirado, ausente };

}  // namespace quenora
