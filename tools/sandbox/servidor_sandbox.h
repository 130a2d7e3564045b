#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "falhas.h"

namespace quenora::sandbox {

struct ConfiguracaoSandbox {
    std::filesystem::path certificado;  // server certificate (PEM, chain allowed)
    std::filesystem::path chave;        // its private key
    std::filesystem::path caClientes;   // CA certificates that client certificates must chain to
    std::filesystem::path banco;        // SQLite file of the issued documents
    std::filesystem::path pastaAssets;  // holds tabelas/municipios.json and tabelas/ctribnac.json
    std::string host = "127.0.0.1";
    int porta = 0;          // mutual TLS: the national API (0 = any free port)
    int portaCnpj = 0;      // TLS without client certificate: the CNPJ lookup
    int portaControle = 0;  // plain HTTP: fault injection and inspection
    std::set<std::string> municipiosExigemIm;
    std::chrono::seconds desvioRelogio{0};
    std::int64_t aliquotaPadrao = 200;
    std::vector<Falha> falhasIniciais;
    bool verboso = false;
};

// The local stand-in for the national NFS-e API and the CNPJ lookup service.
class ServidorSandbox {
  public:
    explicit ServidorSandbox(ConfiguracaoSandbox configuracao);
    ~ServidorSandbox();
    ServidorSandbox(const ServidorSandbox&) = delete;
    ServidorSandbox& operator=(const ServidorSandbox&) = delete;

    // Binds the three ports (std::runtime_error when one cannot be bound) and starts serving.
    void iniciar();
    // Wakes held requests, stops the servers and waits for them.
    void parar();

    int porta() const;
    int portaCnpj() const;
    int portaControle() const;

  private:
    struct Estado;
    std::unique_ptr<Estado> _estado;
};

}  // namespace quenora::sandbox
