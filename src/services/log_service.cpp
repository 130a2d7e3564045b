/*
 * Appends short texts about user actions to the log_entries table and reads the newest ones back.
 * Each recording method pairs one action code with the caller's text and hands both to _registrar,
 * the one place here that writes. The static text builders touch no database and record nothing: a
 * caller builds the sentence first, then passes it to a recording method. Nothing here checks that
 * a text fits the action code it is stored under.
 */
#include "services/log_service.h"

#include <utility>

#include "data/db/companions.h"
#include "data/repositories/exportacao_repo.h"

namespace quenora {

LogService::LogService(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

// The note id is set on the companion after it is built from the action and the text; std::nullopt
// leaves the entry without a note. No time is set here, although listarRecentes sorts by
// ocorrida_em.
void LogService::_registrar(int acao, const std::string& detalhe, std::optional<std::int64_t> notaId) {
    auto dados = LogEntriesCompanion::insert(acao, detalhe);
    dados.notaId = notaId;
    _db->insert(_db->logEntries(), dados.valores());
}

void LogService::registrarEmissao(const std::string& detalhe) {
    _registrar(kEmissao, detalhe, std::nullopt);
}

void LogService::registrarCancelamento(const std::string& detalhe) {
    _registrar(kCancelamento, detalhe, std::nullopt);
}

// This and registrarSincronizacao link the entry to a note id; the other recording methods store
// none, even when their text quotes a note number.
void LogService::registrarSubstituicao(const std::string& detalhe, std::int64_t notaId) {
    _registrar(kSubstituicao, detalhe, notaId);
}

void LogService::registrarExportacao(const std::string& detalhe) {
    _registrar(kExportacao, detalhe, std::nullopt);
}

void LogService::registrarConfigAmbiente(const std::string& detalhe) {
    _registrar(kConfigAmbiente, detalhe, std::nullopt);
}

void LogService::registrarSincronizacao(const std::string& detalhe, std::int64_t notaId) {
    _registrar(kSincronizacao, detalhe, notaId);
}

void LogService::registrarCertificadoImport(const std::string& detalhe) {
    _registrar(kCertificadoImport, detalhe, std::nullopt);
}

void LogService::registrarImportXmlConfig(const std::string& detalhe) {
    _registrar(kImportXmlConfig, detalhe, std::nullopt);
}

std::vector<LogEntry> LogService::listarRecentes() {
    // Entries of the same second keep their insertion order through the id.
    std::vector<LogEntry> entradas;
    // The select list comes from colunasSelect and lerLogEntry decodes the result, so the two must
    // agree. An empty table gives an empty vector.
    for (const auto& linha :
         _db->select("SELECT " + _db->logEntries().colunasSelect() +
                         " FROM \"log_entries\" ORDER BY \"ocorrida_em\" DESC, \"id\" DESC "
                         "LIMIT ?",
                     {std::int64_t{kLimiteRecentes}})) {
        entradas.push_back(lerLogEntry(linha));
    }
    return entradas;
}

std::string LogService::textoEmissaoAutorizada(std::int64_t notaId) {
    return "NFS-e emitida (nota #" + std::to_string(notaId) + ").";
}

std::string LogService::textoEmissaoRejeitada(std::int64_t notaId,
                                              const std::vector<std::string>& mensagens) {
    std::string juntas;
    for (const auto& mensagem : mensagens) {
        // The separator goes in only once there is text before it: {"A", "B"} gives "A; B". An
        // empty first message adds no stray separator, and an empty list leaves nothing after the
        // colon.
        juntas += (juntas.empty() ? "" : "; ") + mensagem;
    }
    return "Falha na emissão (nota #" + std::to_string(notaId) + "): " + juntas;
}

std::string LogService::textoEmissaoErroDeRede(std::int64_t notaId, const std::string& mensagem) {
    return "Erro de rede na emissão (nota #" + std::to_string(notaId) + "): " + mensagem;
}

std::string LogService::textoNotaExcluida(std::int64_t notaId, int status) {
    return "Nota #" + std::to_string(notaId) + " excluída (status " + rotuloStatusNota(status) + ").";
}

std::string LogService::textoCancelamento(std::int64_t notaId, const MotivoCancelamento& motivo,
                                          const std::string& justificativa) {
    return "NFS-e #" + std::to_string(notaId) + " cancelada (motivo " + std::to_string(motivo.codigo) +
           " - " + std::string(motivo.descricao) + "): " + justificativa;
}

// The replaced note comes first and the new one second: (10, 12) gives "Substitui NFS-e #10 por
// #12". Both ids have the same type, so swapped arguments would still compile.
std::string LogService::textoSubstituicao(std::int64_t notaSubstituidaId, std::int64_t novaNotaId) {
    return "Substitui NFS-e #" + std::to_string(notaSubstituidaId) + " por #" + std::to_string(novaNotaId);
}

std::string LogService::textoExportacaoCompetencia(const std::string& competencia, std::int64_t quantidade) {
    return "Exportação zip de " + competencia + " — " + std::to_string(quantidade) + " nota(s).";
}

std::string LogService::textoExportacaoIntervalo(DataHora inicio, DataHora fim, std::int64_t quantidade) {
    return "Exportação zip de " + ExportacaoResumo::dataIso(inicio) + " a " + ExportacaoResumo::dataIso(fim) +
           " — " + std::to_string(quantidade) + " nota(s).";
}

std::string LogService::textoConfigAmbiente(int ambiente) {
    return "Ambiente alterado para " + rotuloAmbiente(ambiente) + ".";
}

std::string LogService::textoCertificadoImport(const std::string& subjectCn) {
    return "Certificado \"" + subjectCn + "\" importado.";
}

std::string LogService::textoImportXmlConfig(const std::string& cnpj, const std::string& nomeArquivo) {
    return "Importação XML: CNPJ " + cnpj + ", arquivo " + nomeArquivo;
}

}  // namespace quenora
