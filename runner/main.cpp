// quenora: the host. Creates the application object and the window, hands the window, the
// arguments and the platform plug-ins to the application library loaded from "data", shows
// the window once the root view is ready and runs the event loop.
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQuickView>
#include <QScreen>

#include <cstdio>

#include "app/entrada_app.h"
#include "geometria_janela.h"
#include "plugins_desktop.h"

#ifdef _WIN32
#include "filtro_eventos_windows.h"
#include "windows/com_apartamento.h"
#include "windows/console_windows.h"
#endif

namespace {

using namespace quenora;

// The window's rectangle in the toolkit's logical units: the logical origin and size scaled
// by the monitor's DPI to physical pixels, then back by the toolkit's own pixel ratio.
QRect retanguloInicial(const QScreen* tela) {
    const double razao = tela != nullptr ? tela->devicePixelRatio() : 1.0;
    const double dpi = tela != nullptr ? tela->logicalDotsPerInch() * razao : runner::kDpiPadrao;
    const auto fisico = runner::retanguloFisico(runner::kOrigemLogica, runner::kTamanhoLogico,
                                                static_cast<unsigned>(dpi + 0.5));
    return QRect(static_cast<int>(fisico.origem.x / razao), static_cast<int>(fisico.origem.y / razao),
                 static_cast<int>(fisico.tamanho.largura / razao),
                 static_cast<int>(fisico.tamanho.altura / razao));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    runner::windows::anexarOuCriarConsole();
    runner::windows::ComApartamento com;
#endif
#ifndef _WIN32
    // The desktop's own file dialogs through the XDG portal; where the session has no portal
    // the application uses its own dialogs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME")) {
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    }
#endif
    QGuiApplication aplicacao(argc, argv);

    QLibrary biblioteca(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app")));
    if (!biblioteca.load()) {
        std::fprintf(stderr, "Failed to load the application library: %s\n",
                     qUtf8Printable(biblioteca.errorString()));
        return 1;
    }
    const auto entrada = reinterpret_cast<QuenoraMainFn>(biblioteca.resolve(kQuenoraMainSimbolo));
    if (entrada == nullptr) {
        std::fprintf(stderr, "Failed to load the application library: %s\n",
                     qUtf8Printable(biblioteca.errorString()));
        return 1;
    }

    QQuickView janela;
    janela.setTitle(QStringLiteral("Quenora"));
    const QScreen* tela = QGuiApplication::screenAt(QPoint(runner::kOrigemLogica.x, runner::kOrigemLogica.y));
    janela.setGeometry(retanguloInicial(tela != nullptr ? tela : QGuiApplication::primaryScreen()));

    const PluginsPlataforma plugins = runner::criarPluginsDesktop();
    const QStringList argumentos = QCoreApplication::arguments().mid(1);
    if (entrada(&janela, argumentos, plugins) != 0) {
        std::fprintf(stderr, "Failed to create view controller.\n");
        return 1;
    }
#ifdef _WIN32
    runner::FiltroEventosWindows filtro(janela);
    aplicacao.installNativeEventFilter(&filtro);
    filtro.prepararJanela();
#endif
    // The root view is loaded and laid out: the first frame is drawn as the window appears.
    janela.show();
    return aplicacao.exec();
}
