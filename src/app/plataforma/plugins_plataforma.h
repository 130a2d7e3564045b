#pragma once

#include <memory>

#include "app/plataforma/abridor_url.h"
#include "app/plataforma/compartilhador_arquivos.h"
#include "app/plataforma/visualizador_pdf.h"
#include "platform/secret_store.h"

namespace quenora {

// The native plug-ins the host hands to the application, in their order of registration.
struct PluginsPlataforma {
    std::shared_ptr<SecretStore> armazenamentoSeguro;
    std::shared_ptr<VisualizadorPdf> visualizadorPdf;
    std::shared_ptr<CompartilhadorArquivos> compartilhador;
    std::shared_ptr<AbridorUrl> abridorUrl;
};

}  // namespace quenora
