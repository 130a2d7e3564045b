#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/xml_signer.h"
#include "services/emissao/motivo_cancelamento.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "services/log_service.h"
#include "services/sefin/sefin_service.h"

namespace quenora {

struct CancelamentoResult {
    bool sucesso = false;
    std::vector<std::string> erros;  // for the screen; empty on success

    bool operator==(const CancelamentoResult&) const = default;
};

// The two actions on an issued note: cancel an authorised note at the API with a signed
// cancellation event, and substitute a cancelled note by a new draft that refers to it.
// Business failures are returned (messages, or no new note), never thrown; the note is left
// untouched by every failure. A note becomes "Cancelada" only with the registered event in
// hand: from the answer, or, when the answer is unreadable, lost or E0840, from the API's
// own record of the event.
class CancelamentoService {
  public:
    static constexpr std::size_t kMotivoMinimo = 15;
    static constexpr std::size_t kMotivoMaximo = 255;

    struct Dependencias {
        std::shared_ptr<NotaRepo> notas;
        std::shared_ptr<SefinService> sefin;
        std::shared_ptr<LogService> log;
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<CertificadoService> certificados;
        std::shared_ptr<const XmlSigner> signer;
        std::shared_ptr<const EventoCancelamentoBuilder> eventoBuilder;
        std::shared_ptr<AppLogger> logger;  // default: AppLogger
        // Keeps the registered event beside the note's files; without it the event is only logged.
        std::shared_ptr<const NotaArquivoService> arquivos;
    };

    explicit CancelamentoService(Dependencias dependencias);

    // Repository errors while reading the note or its company reach the caller; a reason code
    // the layout does not have (see kMotivosCancelamento) is a ValidationException, raised
    // before anything is read or sent.
    CancelamentoResult cancelar(const std::string& justificativa, std::int64_t notaId,
                                int codigoMotivo = kCodigoMotivoCancelamentoPadrao);

    // The new draft's id, or none (not found, not cancelled, no key, or a failure, logged).
    std::optional<std::int64_t> substituir(std::int64_t notaId);

  private:
    CancelamentoResult _falhar(std::string mensagem) const;
    // The event the API holds for the note's key, when it is a cancellation of that key;
    // none when the API has none or could not be asked (logged).
    std::optional<std::string> _eventoRegistrado(const Nota& nota) const;
    CancelamentoResult _concluir(const Nota& nota, const MotivoCancelamento& motivoCodigo,
                                 const std::string& motivo, const std::string& xmlEvento) const;

    Dependencias _d;
};

}  // namespace quenora
