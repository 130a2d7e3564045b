// The application library's entry point, called by the host with its view.
#include <QFileInfo>
#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QtQml>

#include <cstdio>

#include "app/aplicacao.h"
#include "app/empresa_ativa_controller.h"
#include "app/entrada_app.h"
#include "app/janela_principal.h"
#include "app/registro_qml.h"
#include "app/verificacao_telas.h"

namespace {

// The first argument naming a .pfx/.p12 file (the desktop opens one with the application).
QUrl certificadoDosArgumentos(const QStringList& argumentos) {
    for (const QString& argumento : argumentos) {
        if (!argumento.startsWith(QLatin1Char('-')) &&
            (argumento.endsWith(QLatin1String(".pfx"), Qt::CaseInsensitive) ||
             argumento.endsWith(QLatin1String(".p12"), Qt::CaseInsensitive))) {
            return QUrl::fromLocalFile(QFileInfo(argumento).absoluteFilePath());
        }
    }
    return {};
}

}  // namespace

extern "C" QUENORA_APP_EXPORT int quenoraMain(QQuickView* view, const QStringList& argumentos,
                                              const quenora::PluginsPlataforma& plugins) {
    using namespace quenora;
    if (view == nullptr) {
        return 1;
    }
    // 1. The toolkit: style, fonts and the QML types, before anything is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registrarFontes();

    // 2. The shell: route observer, plug-ins and the start-up registrations.
    auto* aplicacao = new Aplicacao(plugins, view);
    aplicacao->definirCertificadoAAbrir(certificadoDosArgumentos(argumentos));
    JanelaPrincipal::instalarTraducoes(*aplicacao);
    JanelaPrincipal::configurar(*view, aplicacao->titulo());
    aplicacao->iniciar();
    registrarTiposQml(*view->engine(), *aplicacao);

    // 3. The root view "Quenora"; it opens the initial route once its page stack listens.
    aplicacao->iniciarAteOPrimeiroQuadro();
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/Quenora.qml")));
    if (view->status() != QQuickView::Ready) {
        for (const QQmlError& erro : view->errors()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(erro.toString()));
        }
        return 1;
    }

    // --primeiro-quadro: prints one line when the first frame is on screen and exits (start-up benchmark).
    // The line is written where the frame is swapped (the render thread, with the threaded render
    // loop), so the figure does not include the GUI thread's wait for its next event.
    if (argumentos.contains(QStringLiteral("--primeiro-quadro"))) {
        QObject::connect(
            view, &QQuickWindow::frameSwapped, aplicacao,
            [aplicacao] {
                std::fputs("primeiro-quadro\n", stdout);
                std::fflush(stdout);
                QMetaObject::invokeMethod(
                    aplicacao, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }

    // What the first frame never shows is made right after it (queued: the signal comes from the
    // render thread).
    QObject::connect(view, &QQuickWindow::frameSwapped, aplicacao, &Aplicacao::concluirInicio,
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));

    VerificacaoTelas::Modo modo{};
    QString pasta;
    if (VerificacaoTelas::modoPedido(argumentos, modo, pasta)) {
        auto* verificacao = new VerificacaoTelas(*view, *aplicacao, modo, pasta, aplicacao);
        verificacao->agendar();
    }
    return 0;
}
