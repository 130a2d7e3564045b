#include "app/registro_email.h"

#include "core/logging/app_logger.h"
#include "data/db/database.h"
#include "platform/secret_store.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/email/email_service.h"

namespace quenora {

namespace {

// Without the host's secure-storage plug-in, the settings can be shown but the password can be
// neither stored nor read: the store's own error says so.
class SemArmazenamentoSeguro final : public SecretStore {
  public:
    std::optional<Segredo> ler(const std::string&) const override { recusar(); }
    void gravar(const std::string&, std::string_view) override { recusar(); }
    void apagar(const std::string&) override { recusar(); }

  private:
    [[noreturn]] static void recusar() {
        throw SecureStorageException("Armazenamento seguro indisponível: nenhum armazenamento registrado.");
    }
};

}  // namespace

void registrarServicoEmail(RegistroServicos& registro) {
    registro.lazyPut<EmailService>(
        [&registro] {
            auto db = registro.find<AppDatabase>();
            std::shared_ptr<SecretStore> store = registro.encontrarSeRegistrado<SecretStore>();
            if (!store) {
                store = std::make_shared<SemArmazenamentoSeguro>();
            }
            std::shared_ptr<const NotaArquivoService> arquivos =
                registro.encontrarSeRegistrado<NotaArquivoService>();
            if (!arquivos) {
                arquivos = std::make_shared<NotaArquivoService>(nullptr);
            }
            return std::make_shared<EmailService>(
                EmailService::Dependencias{.configuracoes = std::make_shared<EmailConfigRepo>(db),
                                           .envios = std::make_shared<EmailEnvioRepo>(db),
                                           .notas = std::make_shared<NotaRepo>(db),
                                           .store = store,
                                           .arquivos = arquivos,
                                           .logger = registro.encontrarSeRegistrado<AppLogger>(),
                                           .relogio = nullptr,
                                           .tempoLimite = {},
                                           .urlPortal = {}});
        },
        false);
}

}  // namespace quenora
