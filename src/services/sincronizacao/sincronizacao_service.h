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
#include "services/sincronizacao/assinatura_nacional.h"
#include "services/sincronizacao/documento_distribuido.h"
#include "services/sincronizacao/sincronizacao_resumo.h"

namespace quenora {

// Brings the active company's notes in line with the national data environment (ADN): reads
// the documents distributed to the company after the last NSU stored for the company and
// environment until there are no more, and
//  - records each NFS-e the company issued elsewhere (its key unknown to Quenora) as an
//    authorised note marked as issued outside Quenora, with its customer (found by document or
//    created from the NFS-e) and its nfse.xml; its DANFSe is rendered by the file store when
//    first asked for (NotaArquivoService::garantirDanfse), which keeps a batch fast;
//  - settles a draft whose send got no answer (the NFS-e, signed by the national system,
//    carries its DPS: found by DPS Id or series and number, with the same content) as that
//    authorised note, with its XML files (the DANFSe likewise on demand);
//  - applies cancellation events (by the provider, by substitution, by the municipality, after
//    fiscal analysis) to known notes: the status changes and the event is recorded with its XML,
//    only when the event is signed by the national system and names the company;
//  - counts and skips documents where the company is only the customer, other kinds, and
//    anything unreadable (logged);
//  - passes over, with a warning kept by NSU for a retry (`sincronizarNsu`), a document whose
//    content cannot be opened (bad Base64 or gzip, over the size limit) or an event that fails
//    those checks, so that one bad document never blocks the ones after it.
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

    // Asks the national system again for the one document of `nsu`, an NSU the sync already
    // passed, and handles it; a document passed over before leaves the pending list when it
    // is handled now. Never throws, as `sincronizar`.
    SincronizacaoResumo sincronizarNsu(std::int64_t nsu);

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
        confirmada,
        pendente,
    };
    struct Contexto;

    SincronizacaoResumo _comTrava(Contexto& c, const std::function<void()>& acao);
    void _iniciar(Contexto& c);
    void _executar(Contexto& c, const AoProgredir& aoProgredir);
    void _repetir(Contexto& c, std::int64_t nsu);
    void _configurarCliente(const Empresa& empresa);
    bool _tratarLote(Contexto& c, const LoteDistribuicao& lote);
    bool _gravarGrupo(Contexto& c, std::span<const DocumentoDfe> grupo);
    static void _contar(Contexto& c, Desfecho desfecho);
    Desfecho _tratar(Contexto& c, const DocumentoDfe& documento);
    Desfecho _tratarNfse(Contexto& c, const DocumentoDfe& documento, const std::string& xml);
    Desfecho _tratarEvento(Contexto& c, const DocumentoDfe& documento, const std::string& xml);
    Desfecho _importar(Contexto& c, const DocumentoDfe& documento, const std::string& xml,
                       const NfseDistribuida& nfse);
    std::optional<Nota> _notaDaDps(Contexto& c, const NfseDistribuida& nfse);
    bool _mesmoConteudo(const Nota& nota, const NfseDistribuida& nfse);
    Desfecho _confirmar(Contexto& c, const DocumentoDfe& documento, const std::string& xml,
                        const NfseDistribuida& nfse, const Nota& nota);
    std::optional<std::string> _recusaDoEvento(Contexto& c, const EventoDistribuido& evento,
                                               const std::string& xml);
    static const AssinaturaNacional& _assinaturaNacional(Contexto& c);
    Desfecho _passarAdiante(Contexto& c, const DocumentoDfe& documento, const std::string& motivo);
    std::optional<std::int64_t> _tomadorPara(Contexto& c, const TomadorDistribuido& tomador,
                                             std::string& motivo);
    void _avancar(Contexto& c, std::int64_t nsu);

    Dependencias _d;
    std::mutex _emAndamento;
};

}  // namespace quenora
