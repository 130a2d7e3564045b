#pragma once

#include <memory>
#include <string>

#include "services/cliente_tls_nacional.h"

namespace quenora {

// The one HTTPS client of the national NFS-e API: mutual TLS with the company's A1
// certificate, for one company, environment and certificate at a time.
class SefinClient : public ClienteTlsNacional {
  public:
    explicit SefinClient(std::shared_ptr<AppLogger> logger = nullptr, TemposHttp tempos = {});

    // 1 → production; anything else → restricted production.
    static std::string urlBase(int ambiente);
};

}  // namespace quenora
