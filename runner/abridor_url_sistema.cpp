#include "abridor_url_sistema.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace quenora::runner {

bool AbridorUrlSistema::abrir(const std::string& url) {
    const QUrl endereco(QString::fromStdString(url), QUrl::StrictMode);
    // Only web addresses: a file or custom scheme here would run whatever handles it.
    if (!endereco.isValid() ||
        (endereco.scheme() != QLatin1String("https") && endereco.scheme() != QLatin1String("http"))) {
        return false;
    }
    return QDesktopServices::openUrl(endereco);
}

}  // namespace quenora::runner
