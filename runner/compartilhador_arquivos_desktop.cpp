/*
 * Shows a file to the user by asking the file manager over the session bus, and otherwise by
 * opening its folder as a URL. The helper returns false for a missing bus, a missing service or a
 * failed call alike, and that false alone triggers the fallback.
 */
#include "compartilhador_arquivos_desktop.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quenora::runner {

namespace {

constexpr int kTimeoutDbusMs = 3000;

bool mostrarNoGerenciadorDeArquivos(const QUrl& arquivo) {
    QDBusConnection sessao = QDBusConnection::sessionBus();
    if (!sessao.isConnected()) {
        return false;
    }
    QDBusInterface gerenciador(QStringLiteral("org.freedesktop.FileManager1"),
                               QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"), sessao);
    if (!gerenciador.isValid()) {
        return false;
    }
    // Limits how long the blocking call below can hold the caller; a timeout comes back as an
    // error message, not a reply.
    gerenciador.setTimeout(kTimeoutDbusMs);
    const QDBusMessage resposta =
        gerenciador.call(QStringLiteral("ShowItems"), QStringList{arquivo.toString()}, QString());
    return resposta.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool CompartilhadorArquivosDesktop::compartilhar(const std::filesystem::path& arquivo) {
    if (!std::filesystem::is_regular_file(arquivo)) {
        return false;
    }
    // The path must be absolute because the file manager is another process with its own working
    // directory.
    const QString caminho = QString::fromStdString(std::filesystem::absolute(arquivo).string());
    if (mostrarNoGerenciadorDeArquivos(QUrl::fromLocalFile(caminho))) {
        return true;
    }
    const QString pasta = QString::fromStdString(std::filesystem::absolute(arquivo).parent_path().string());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(pasta));
}

}  // namespace quenora::runner
