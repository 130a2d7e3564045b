#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "data/db/database.h"
#include "platform/memory_secret_store.h"
#include "services/emissao/cancelamento_service.h"
#include "services/emissao/emissao_service.h"
#include "support/ambiente_teste.h"
#include "support/dps_exemplo.h"
#include "support/sandbox_fixture.h"

namespace quenora::teste {

// The whole issuing graph over a real database file in the test's documents folder, an
// in-memory secret store with the test PKI's certificate and the API client of the sandbox.
// The E0008 waits are recorded instead of slept.
struct Cenario {
    // Time-outs far below the real ones, with room for a loaded machine.
    static TemposHttp temposDeTeste() {
        return {std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(20)};
    }

    // `store` and `logger`, when given, replace the scenario's own (a second scenario on the same
    // folder with the first one's store is a second process on the same database and keyring).
    explicit Cenario(const std::filesystem::path& pastaDocumentos, TemposHttp tempos = temposDeTeste(),
                     std::shared_ptr<MemorySecretStore> storeComum = nullptr,
                     std::shared_ptr<AppLogger> loggerProprio = nullptr);

    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<AppLogger> logger = std::make_shared<AppLogger>(false);
    std::shared_ptr<EmpresaRepo> empresas;
    std::shared_ptr<CertificadoMetaRepo> metadados;
    std::shared_ptr<CertificadoService> certificados;
    std::shared_ptr<TomadorRepo> tomadores;
    std::shared_ptr<NotaRepo> notas;
    std::shared_ptr<NumeroDpsService> numeros;
    std::shared_ptr<SefinClient> client;
    std::shared_ptr<SefinService> sefin;
    std::shared_ptr<NotaArquivoService> arquivos;
    std::shared_ptr<LogService> log;
    std::unique_ptr<EmissaoService> emissao;
    std::unique_ptr<CancelamentoService> cancelamento;

    std::mutex mutexEsperas;
    std::vector<std::chrono::milliseconds> esperas;

    // The test PKI's company (CNPJ 11222333000181, Florianópolis 4205407, Simples Nacional ME/EPP
    // with the regime de apuração 1), active, in restricted production.
    Empresa criarEmpresa(std::optional<std::string> inscricaoMunicipal = std::nullopt,
                         std::optional<bool> imExigida = std::nullopt, const std::string& serie = "1");
    void importarCertificado(const std::string& arquivo = "a1-3des.pfx");
    std::int64_t criarTomador(const std::string& documento = "11444777000161");
    // A valid input for that customer: R$ 1.500,00 of software development, current month.
    EmissaoInput entrada(std::int64_t tomadorId) const;

    std::optional<std::int64_t> contador(const std::string& serie = "1", int ambiente = 2);
    Nota nota(std::int64_t id);
    std::vector<LogEntry> registros();
};

// The DPS of each issuing request and the event of each event request the sandbox received,
// oldest first (decoded by the shell's base64 and gzip).
std::vector<std::string> dpsRecebidas(SandboxSefin& sandbox);
std::vector<std::string> eventosRecebidos(SandboxSefin& sandbox);

// A test with a running sandbox and the scenario pointed at it.
class ComSandbox : public TesteComDocumentos {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual OpcoesSandbox opcoesSandbox() const { return {}; }
    virtual TemposHttp tempos() const { return Cenario::temposDeTeste(); }

    // Company, certificate and customer ready to issue; returns the customer's id.
    std::int64_t prepararEmissao(std::optional<std::string> inscricaoMunicipal = std::nullopt,
                                 std::optional<bool> imExigida = std::nullopt);

    void falhar(FalhaSandbox falha) { sandbox->programarFalha(falha); }
    // The documents the sandbox issued, and what it received (see above).
    nlohmann::json emitidas() { return sandbox->documentos(); }
    std::vector<std::string> dpsRecebidas() { return teste::dpsRecebidas(*sandbox); }
    std::vector<std::string> eventosRecebidos() { return teste::eventosRecebidos(*sandbox); }

    std::unique_ptr<SandboxSefin> sandbox;
    std::unique_ptr<Cenario> cenario;
};

// The text of the first element with that local name, or none.
std::optional<std::string> elemento(const std::string& xml, const std::string& nome);

}  // namespace quenora::teste
