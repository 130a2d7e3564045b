#pragma once

namespace quenora {

// How a company's certificate stands today; computed from the clock, never stored.
// aindaNaoValido: its validity starts later (the clock was turned back, or an older import).
enum class CertificadoEstado { valido, expiraEmBreve, expirado, ausente, aindaNaoValido };

}  // namespace quenora
