/*
 * Applies the window settings, loads Qt's own translations and tests for the desktop's file
 * portal. The three functions are independent and keep no state of their own, but
 * instalarTraducoes changes the process-wide locale and the application's translators.
 */
#include "app/janela_principal.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickView>
#include <QTranslator>

#if defined(QUENORA_COM_DBUS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

#include "core/logging/app_logger.h"

namespace quenora {

void JanelaPrincipal::configurar(QQuickView& janela, const QString& titulo) {
    janela.setTitle(titulo);
    janela.setMinimumSize(kTamanhoMinimo);
}

bool JanelaPrincipal::instalarTraducoes(QObject& dono) {
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    // Set before the application check, so the default locale stays Brazilian Portuguese even when
    // this function returns false.
    QLocale::setDefault(brasil);
    auto* aplicacao = QCoreApplication::instance();
    if (aplicacao == nullptr) {
        return false;
    }
    const QString pasta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool alguma = false;
    // "qt" gathers qtbase and qtdeclarative where the catalogue ships it; the modules alone
    // cover an installation without it.
    for (const char* modulo : {"qtbase", "qtdeclarative"}) {
        // Installing a translator does not transfer ownership, so `dono` must live as long as its
        // texts are needed. One that fails to load is deleted at once instead of lingering under
        // `dono`, and one module loaded out of two is enough for true.
        auto* tradutor = new QTranslator(&dono);
        if (tradutor->load(brasil, QString::fromLatin1(modulo), QStringLiteral("_"), pasta)) {
            QCoreApplication::installTranslator(tradutor);
            alguma = true;
        } else {
            delete tradutor;
            AppLogger().info(std::string("[JanelaPrincipal] tradução ausente: ") + modulo);
        }
    }
    return alguma;
}

bool JanelaPrincipal::portalDeArquivosDisponivel() {
#if defined(QUENORA_COM_DBUS)
    // Only the portal's platform theme turns the toolkit's file dialogs into the desktop's.
    if (qgetenv("QT_QPA_PLATFORMTHEME") != "xdgdesktopportal") {
        return false;
    }
    static const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnection sessao = QDBusConnection::sessionBus();
    if (!sessao.isConnected() || sessao.interface() == nullptr) {
        return false;
    }
    if (sessao.interface()->isServiceRegistered(kPortal).value()) {
        return true;
    }
    // A portal that is not running yet still counts when the bus can start it on demand; a failed
    // query counts as no portal.
    const QDBusReply<QStringList> ativaveis =
        sessao.interface()->call(QStringLiteral("ListActivatableNames"));
    return ativaveis.isValid() && ativaveis.value().contains(kPortal);
#else
    return false;
#endif
}

}  // namespace quenora
