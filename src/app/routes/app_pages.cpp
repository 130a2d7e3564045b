/*
 * Builds the application's table of pages and matches paths against it. The table is made once
 * from the names in AppRoutes, each joined to its QML page, binding, controller lookup, title,
 * icon and navigation index. Resolving splits the path and each route name at the slashes and
 * compares them piece by piece, collecting parameters on the way. The result points into the
 * table, which stays unchanged until the program ends.
 */
#include "app/routes/app_pages.h"

#include <QStringList>

#include "app/routes/app_routes.h"
#include "ui/pages/configuracao/configuracao_binding.h"
#include "ui/pages/emissao/emissao_binding.h"
#include "ui/pages/exportacao/exportacao_binding.h"
#include "ui/pages/nota_detalhe/nota_detalhe_binding.h"
#include "ui/pages/notas_list/notas_list_binding.h"
#include "ui/pages/resumo/resumo_binding.h"
#include "ui/pages/servicos/servico_form_binding.h"
#include "ui/pages/servicos/servicos_list_binding.h"
#include "ui/pages/tomadores/tomador_form_binding.h"
#include "ui/pages/tomadores/tomadores_list_binding.h"

namespace quenora {

namespace {

const QUrl kPaginaVazia(QStringLiteral("qrc:/qt/qml/Quenora/Ui/PaginaVazia.qml"));

// The returned function keeps its own copy of the title and ignores the route's context.
std::function<QString(const ContextoRota&)> tituloFixo(const QString& titulo) {
    return [titulo](const ContextoRota&) { return titulo; };
}

// The values follow the field order of Rota. Table order decides which route is tried first, not
// the place in the navigation bar: that is the last value, where 0 to 5 are each used once and -1
// marks a route with no destination of its own.
std::vector<Rota> construirRotas() {
    std::vector<Rota> rotas;
    rotas.push_back({AppRoutes::configuracao,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/ConfiguracaoPage.qml")),
                     &ConfiguracaoBinding::dependencies, &ConfiguracaoBinding::controlador,
                     tituloFixo(QStringLiteral("Configuração")), QStringLiteral("settings"), 4});
    rotas.push_back({AppRoutes::emissao, QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/EmissaoPage.qml")),
                     &EmissaoBinding::dependencies, &EmissaoBinding::controlador,
                     tituloFixo(QStringLiteral("Emitir NFS-e")), QStringLiteral("note_add"), 1});
    rotas.push_back({AppRoutes::notas,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/NotasListPage.qml")),
                     &NotasListBinding::dependencies,
                     &NotasListBinding::controlador,
                     tituloFixo(QStringLiteral("Notas NFS-e")),
                     QStringLiteral("receipt_long"),
                     0});
    // The ":id" segment accepts any text, so "/notas/abc" matches here as well; the check for
    // digits is made only when parametroInteiro reads the value. A fixed two-segment route under
    // "/notas" would have to stand before this entry to be reached.
    rotas.push_back({AppRoutes::notaDetalhe,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/NotaDetalhePage.qml")),
                     &NotaDetalheBinding::dependencies,
                     &NotaDetalheBinding::controlador,
                     tituloFixo(QStringLiteral("Detalhe da nota")),
                     QStringLiteral("receipt_long"),
                     -1});
    rotas.push_back({AppRoutes::tomadores,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/TomadoresListPage.qml")),
                     &TomadoresListBinding::dependencies,
                     &TomadoresListBinding::controlador,
                     tituloFixo(QStringLiteral("Tomadores")),
                     QStringLiteral("people"),
                     2});
    // Both segments are fixed, so only "form" matches after "/tomadores"; a path such as
    // "/tomadores/5" resolves to nothing.
    rotas.push_back({AppRoutes::tomadorForm,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/TomadorFormPage.qml")),
                     &TomadorFormBinding::dependencies,
                     &TomadorFormBinding::controlador,
                     tituloFixo(QStringLiteral("Novo tomador")),
                     QStringLiteral("people"),
                     -1});
    rotas.push_back({AppRoutes::servicos,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/ServicosListPage.qml")),
                     &ServicosListBinding::dependencies,
                     &ServicosListBinding::controlador,
                     tituloFixo(QStringLiteral("Serviços")),
                     QStringLiteral("category"),
                     3});
    rotas.push_back({AppRoutes::servicoForm,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/ServicoFormPage.qml")),
                     &ServicoFormBinding::dependencies,
                     &ServicoFormBinding::controlador,
                     tituloFixo(QStringLiteral("Novo serviço")),
                     QStringLiteral("category"),
                     -1});
    // Has a single segment like the main sections, yet selects no navigation destination.
    rotas.push_back({AppRoutes::exportacao,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/ExportacaoPage.qml")),
                     &ExportacaoBinding::dependencies,
                     &ExportacaoBinding::controlador,
                     tituloFixo(QStringLiteral("Exportação")),
                     QStringLiteral("archive"),
                     -1});
    rotas.push_back({AppRoutes::resumo,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quenora/Ui/ResumoPage.qml")),
                     &ResumoBinding::dependencies,
                     &ResumoBinding::controlador,
                     tituloFixo(QStringLiteral("Resumo")),
                     QStringLiteral("bar_chart"),
                     5});
    return rotas;
}

}  // namespace

const std::vector<Rota>& AppPages::routes() {
    // A local static is initialised once, even with concurrent first calls. The vector must not
    // change afterwards, since RotaResolvida holds pointers to its elements.
    static const std::vector<Rota> rotas = construirRotas();
    return rotas;
}

// Returns nothing when no route fits. An empty path or "/" has no segments and so fits none of the
// routes.
std::optional<RotaResolvida> AppPages::resolver(const QString& caminho) {
    // Empty pieces are dropped, so "/notas//7/" gives "notas" and "7", just like "/notas/7".
    const QStringList partes = caminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const Rota& rota : routes()) {
        const QStringList padrao = rota.nome.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Equal lengths also keep partes[i] in range in the loop below.
        if (padrao.size() != partes.size()) {
            continue;
        }
        // Made anew for each candidate, so values captured by a route that then fails are not
        // carried over.
        RotaResolvida resolvida{&rota, {}};
        bool confere = true;
        for (qsizetype i = 0; i < padrao.size() && confere; ++i) {
            if (padrao[i].startsWith(QLatin1Char(':'))) {
                // The colon is cut from the key: ":id" against "7" stores "id" = "7", still as
                // text.
                resolvida.parametros.insert(padrao[i].mid(1), partes[i]);
            } else {
                // Exact and case-sensitive, so "/Notas" is not "/notas"; the first difference ends
                // the loop.
                confere = padrao[i] == partes[i];
            }
        }
        if (confere) {
            return resolvida;
        }
    }
    return std::nullopt;
}

}  // namespace quenora
