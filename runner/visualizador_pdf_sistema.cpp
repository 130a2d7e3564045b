/*
 * Hands an existing regular file to the desktop as a local-file URL; folders and missing paths
 * give false before anything opens.
 */
#include "visualizador_pdf_sistema.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace quenora::runner {

bool VisualizadorPdfSistema::abrir(const std::filesystem::path& arquivo) {
    if (!std::filesystem::is_regular_file(arquivo)) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(arquivo.string())));
}

}  // namespace quenora::runner
