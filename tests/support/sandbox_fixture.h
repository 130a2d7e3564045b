#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/ambiente_teste.h"

namespace quenora::teste {

// The test PKI of tools/pki/make-test-pki.sh, shared read-only by the test processes (see
// pastaPkiCompartilhada): CA, server certificate for 127.0.0.1/localhost and A1 PKCS#12 files
// (a1-3des.pfx, a1-rc2.pfx, a1-aes.pfx, ...) of CNPJ 11222333000181.
class PkiTeste {
  public:
    static const PkiTeste& compartilhada();

    const std::filesystem::path& pasta() const { return _pasta; }
    std::filesystem::path operator/(const std::string& nome) const { return pasta() / nome; }
    std::vector<std::uint8_t> bytes(const std::string& arquivo) const;
    std::string senha() const { return "senha-teste-a1"; }
    static std::string cnpj() { return "11222333000181"; }

  private:
    PkiTeste();
    std::filesystem::path _pasta;
};

// A fault for the next requests of a sandbox route (see `sefin-sandbox --help`).
struct FalhaSandbox {
    std::string rota;  // emitir, eventos, consultarDps, consultarNfse, consultarEvento, cnpj, *
    std::string tipo;  // erro, resposta, atraso, travar, reset, soltar, vazio500, jsonMalformado,
                       // gzipInvalido, 429, aceitarESoltar, alterarResposta
    int vezes = 1;
    std::optional<int> status;
    std::optional<std::string> codigo;
    std::optional<std::string> descricao;
    std::optional<std::string> complemento;
    std::optional<std::string> corpo;
    std::optional<std::string> contentType;
    std::optional<std::chrono::milliseconds> atraso;

    nlohmann::json paraJson() const;
};

struct OpcoesSandbox {
    // Server certificate and key; the test PKI's servidor.pem/.key when absent.
    std::optional<std::filesystem::path> certificadoServidor;
    std::optional<std::filesystem::path> chaveServidor;
    std::vector<std::string> municipiosExigemIm;
    std::chrono::seconds desvioRelogio{0};
    // The SQLite file of issued documents; a fresh one in a temporary folder when absent.
    std::optional<std::filesystem::path> banco;
};

// A running sefin-sandbox on free loopback ports, stopped (SIGTERM, then SIGKILL) when the
// object goes away, also when the test fails. Starting waits, with a limit, until the
// sandbox answers; a failure to start throws std::runtime_error with its stderr.
class SandboxSefin {
  public:
    explicit SandboxSefin(OpcoesSandbox opcoes = {});
    ~SandboxSefin();
    SandboxSefin(const SandboxSefin&) = delete;
    SandboxSefin& operator=(const SandboxSefin&) = delete;

    static std::filesystem::path executavel();

    int porta() const { return _porta; }
    int portaCnpj() const { return _portaCnpj; }
    int portaControle() const { return _portaControle; }
    const std::filesystem::path& banco() const { return _banco; }

    // "https://<host>:<porta>/SefinNacional"
    std::string urlSefin(const std::string& host = "127.0.0.1") const;
    // "https://127.0.0.1:<portaCnpj>/cnpj"
    std::string urlCnpj() const;

    // Points the program's settings at this sandbox for the object's life: restricted
    // production at https://127.0.0.1:<porta>, production at https://localhost:<porta>, the
    // CNPJ lookup, the national data environment (/contribuintes and /producao/contribuintes),
    // and the test CA as extra trusted certificate. Restores them afterwards.
    void apontarConfiguracoes();

    // Control port.
    void programarFalha(const FalhaSandbox& falha);
    void limparFalhas();
    void definirDesvioRelogio(std::chrono::seconds desvio);
    void definirMunicipiosExigemIm(const std::vector<std::string>& municipios);
    // Error members "Codigo", "Descricao", ... instead of the published lower case.
    void definirErrosCapitalizados(bool capitalizado);
    nlohmann::json documentos();
    nlohmann::json requisicoes();
    nlohmann::json ultimaRequisicao();

    // Stops the sandbox now (SIGTERM, at most a few seconds, then SIGKILL).
    void parar();

  private:
    nlohmann::json _controle(const std::string& metodo, const std::string& caminho,
                             const std::string& corpo = "");
    void _restaurarConfiguracoes();

    std::unique_ptr<PastaTemporaria> _pasta;
    std::filesystem::path _banco;
    int _pid = -1;
    int _porta = 0;
    int _portaCnpj = 0;
    int _portaControle = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> _variaveisAnteriores;
};

}  // namespace quenora::teste
