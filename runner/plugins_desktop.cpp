/*
 * Creates the desktop plug-ins and returns them as shared pointers in one struct, so each lives as
 * long as someone holds it.
 */
#include "plugins_desktop.h"

#include <memory>

#include "abridor_url_sistema.h"
#include "compartilhador_arquivos_desktop.h"
#include "platform/libsecret_store.h"
#include "visualizador_pdf_sistema.h"

namespace quenora::runner {

PluginsPlataforma criarPluginsDesktop() {
    // Designated initialisers must keep the order of the struct's declaration.
    return PluginsPlataforma{
        .armazenamentoSeguro = std::make_shared<LibsecretStore>(),
        .visualizadorPdf = std::make_shared<VisualizadorPdfSistema>(),
        .compartilhador = std::make_shared<CompartilhadorArquivosDesktop>(),
        .abridorUrl = std::make_shared<AbridorUrlSistema>(),
    };
}

}  // namespace quenora::runner
