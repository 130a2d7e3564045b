#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/fonte_agora.h"
#include "data/repositories/nota_evento_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/sincronizacao_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/relogio.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/log_service.h"
#include "services/sincronizacao/adn_client.h"
#include "services/sincronizacao/documento_distribuido.h"
#include "services/sincronizacao/sincronizacao_resumo.h"

namespace quenora {

// Brings the active company's notes in line with the national data environment (ADN): reads
// the documents distributed to the company after the last NSU stored for the company and
// environment until there are no more, and
//  - records each NFS-e the company issued elsewhere (its key unknown to Quenora) as an
//    authorised note marked as issued outside Quenora, with its customer (found by document or
//    created from the NFS-e), its nfse.xml and its DANFSe;
//  - applies cancellation events (by the provider, by substitution, by the municipality, after
//    fiscal analysis) to known notes: the status changes and the event is recorded with its XML;
//  - counts and skips documents where the company is only the customer, other kinds, and
//    anything unreadable (logged).
// Each document is recorded together with its NSU (a few documents per transaction, each
// document in a savepoint of its own), so the sync can be interrupted anywhere and run again with the
// same end state; the stored NSU never passes a document that was not handled. A failure of
// the transport, of the answer or of the local disk stops the sync at the last handled
// document and is reported in the summary.
class SincronizacaoService {
  public:
    struct Dependencias {
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<CertificadoService> certificados;
        std::shared_ptr<NotaRepo> notas;
        std::shared_ptr<TomadorRepo> tomadores;
        std::shared_ptr<NotaEventoRepo> eventos;
        std::shared_ptr<SincronizacaoRepo> sincronizacao;
        std::shared_ptr<NotaArquivoService> arquivos;
        std::shared_ptr<LogService> log;
        std::shared_ptr<AdnClient> client;
        std::shared_ptr<AppLogger> logger;                            // default: AppLogger
        std::shared_ptr<const Relogio> relogio = Relogio::sistema();  // reads local date-times
        FonteAgora agora = agoraDoSistema;                            // updated_at of written notes
    };

    using AoProgredir = std::function<void(const SincronizacaoProgresso&)>;

    explicit SincronizacaoService(Dependencias dependencias);

    // Never throws: every failure ends in the summary's `erro` (the counts say what was done
    // before). `aoProgredir`, when given, is called after each batch on the calling thread.
    // One sync at a time per service; a second call meanwhile returns at once with an error.
    SincronizacaoResumo sincronizar(const AoProgredir& aoProgredir = {});

  private:
    enum class Desfecho {
        importada,
        cancelamento,
        eventoRegistrado,
        comoTomador,
        jaConhecido,
        ignorado,
        naoImportada,
        ilegivel,
    };
    struct Contexto;

    void _executar(Contexto& c, const AoProgredir& aoProgredir);
    void _configurarCliente(const Empresa& empresa);
    bool _tratarLote(Contexto& c, const LoteDistribuicao& lote);
    bool _gravarGrupo(Contexto& c, std::span<const DocumentoDfe> grupo);
    void _prepararDanfses(Contexto& c, const LoteDistribuicao& lote);
    static void _contar(Contexto& c, Desfecho desfecho);
    std::optional<std::string> _salvarDanfse(Contexto& c, const DocumentoDfe& documento,
                                             const NfseDistribuida& nfse, std::int64_t id,
                                             const std::string& xml);
    Desfecho _tratar(Contexto& c, const DocumentoDfe& documento);
    Desfecho _tratarNfse(Contexto& c, const DocumentoDfe& documento, const std::string& xml);
    Desfecho _tratarEvento(Contexto& c, const DocumentoDfe& documento, const std::string& xml);
    Desfecho _importar(Contexto& c, const DocumentoDfe& documento, const std::string& xml,
                       const NfseDistribuida& nfse);
    std::optional<std::int64_t> _tomadorPara(Contexto& c, const TomadorDistribuido& tomador,
                                             std::string& motivo);
    void _avancar(Contexto& c, std::int64_t nsu);

    Dependencias _d;
    std::mutex _emAndamento;
};

}  // namespace quenora
