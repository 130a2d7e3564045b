#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/database.h"
#include "data/db/rows.h"
#include "services/emissao/motivo_cancelamento.h"

namespace quenora {

// The action log: a short, user-facing history of what was done, one log for all companies.
class LogService {
  public:
    // log_entries.acao, one per recording operation.
    enum Acao : int {
        kEmissao = 1,
        kCancelamento = 2,
        kSubstituicao = 3,
        kExportacao = 4,
        kConfigAmbiente = 5,
        kCertificadoImport = 6,
        kImportXmlConfig = 7,
        kSincronizacao = 8,
    };
    static constexpr int kLimiteRecentes = 200;

    explicit LogService(std::shared_ptr<AppDatabase> db);

    void registrarEmissao(const std::string& detalhe);
    void registrarCancelamento(const std::string& detalhe);
    void registrarSubstituicao(const std::string& detalhe, std::int64_t notaId);
    void registrarExportacao(const std::string& detalhe);
    void registrarConfigAmbiente(const std::string& detalhe);
    void registrarCertificadoImport(const std::string& detalhe);
    void registrarImportXmlConfig(const std::string& detalhe);
    // What the sync with the national system changed on a note (imported it, cancelled it).
    void registrarSincronizacao(const std::string& detalhe, std::int64_t notaId);

    // The 200 newest entries, newest first.
    std::vector<LogEntry> listarRecentes();

    // The entries' texts, built in one place.
    static std::string textoEmissaoAutorizada(std::int64_t notaId);
    static std::string textoEmissaoRejeitada(std::int64_t notaId, const std::vector<std::string>& mensagens);
    static std::string textoEmissaoErroDeRede(std::int64_t notaId, const std::string& mensagem);
    static std::string textoNotaExcluida(std::int64_t notaId, int status);
    static std::string textoCancelamento(std::int64_t notaId, const MotivoCancelamento& motivo,
                                         const std::string& justificativa);
    static std::string textoSubstituicao(std::int64_t notaSubstituidaId, std::int64_t novaNotaId);
    static std::string textoExportacaoCompetencia(const std::string& competencia, std::int64_t quantidade);
    static std::string textoExportacaoIntervalo(DataHora inicio, DataHora fim, std::int64_t quantidade);
    static std::string textoConfigAmbiente(int ambiente);
    static std::string textoCertificadoImport(const std::string& subjectCn);
    static std::string textoImportXmlConfig(const std::string& cnpj, const std::string& nomeArquivo);

  private:
    void _registrar(int acao, const std::string& detalhe, std::optional<std::int64_t> notaId);

    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
