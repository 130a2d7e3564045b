#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "services/resumo/resumo_service.h"

namespace quenora {

namespace danfse {
class Recursos;
}

// Who the monthly report is about.
struct IdentificacaoRelatorio {
    std::string razaoSocial;
    std::string cnpj;
    int ambiente = 2;
};

// The monthly report: one A4 page drawn with the DANFSe's fonts and page layout. Renderings by
// one instance run one at a time (they share the loaded fonts).
class RelatorioMesPdfBuilder {
  public:
    // Assets folder from the settings.
    RelatorioMesPdfBuilder();
    explicit RelatorioMesPdfBuilder(std::filesystem::path pastaAssets);

    // The PDF bytes. Throws std::runtime_error when an asset cannot be loaded or the PDF written.
    std::string gerar(const IdentificacaoRelatorio& empresa, const Resumo& resumo) const;

  private:
    std::filesystem::path _pastaAssets;
    mutable std::mutex _mutex;
    mutable std::shared_ptr<danfse::Recursos> _recursos;
};

}  // namespace quenora
