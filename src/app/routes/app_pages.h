#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// One entry of the route table: the name, the page to show and the binding that runs before
// the page is built.
struct Rota {
    QString nome;
    QUrl pagina;
    std::function<void(RegistroServicos&, const ContextoRota&)> binding;
    // The page's controller, looked up when the page first asks for it (none: the page has
    // no controller yet).
    std::function<std::shared_ptr<QObject>(RegistroServicos&)> controlador;
    // Shown by the pages that a later version of the application fills in.
    std::function<QString(const ContextoRota&)> titulo;
    QString icone;             // Material Icons glyph of the empty state of such a page
    int indiceNavegacao = -1;  // the selected destination of the navigation bar; -1: pushed page
};

// A path matched against the table.
struct RotaResolvida {
    const Rota* rota = nullptr;
    QVariantMap parametros;
};

class AppPages {
  public:
    // The routes, in order; built once, at first use.
    static const std::vector<Rota>& routes();

    // The route whose name matches `caminho` segment by segment (":x" segments capture).
    static std::optional<RotaResolvida> resolver(const QString& caminho);
};

}  // namespace quenora
