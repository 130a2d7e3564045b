#pragma once

#include <QObject>
#include <QSize>
#include <QString>

class QQuickView;

namespace quenora {

// The main window's settings that belong to the application rather than to the host.
class JanelaPrincipal {
  public:
    // Below this the navigation bar, the dialogs and the form fields would overlap or be cut.
    static constexpr QSize kTamanhoMinimo{360, 560};

    // Title and minimum size.
    static void configurar(QQuickView& janela, const QString& titulo);

    // The toolkit's own texts (dialogs, context menus) in Brazilian Portuguese, from Qt's
    // translations; the translator belongs to `dono`. False when none could be loaded.
    static bool instalarTraducoes(QObject& dono);

    // The toolkit runs with the XDG portal's platform theme (the host asks for it) and the
    // desktop offers the portal on the session bus (running or activatable): file dialogs may
    // then be the desktop's own.
    static bool portalDeArquivosDisponivel();
};

}  // namespace quenora
