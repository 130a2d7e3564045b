#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <vector>

#include "app/registro_servicos.h"
#include "app/routes/pagina_contexto.h"
#include "app/routes/route_observer.h"

namespace quenora {

// Named navigation over the route table: push a route above the current page, replace the
// whole stack by one route, pop. Runs each route's binding before its page is built and
// disposes of a page's objects in the registry when the page leaves the stack. The QML
// StackView follows the signals.
class Navegador : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rotaAtual READ rotaAtual NOTIFY pilhaAlterada)
    Q_PROPERTY(QString caminhoAtual READ caminhoAtual NOTIFY pilhaAlterada)
    Q_PROPERTY(int profundidade READ profundidade NOTIFY pilhaAlterada)
    Q_PROPERTY(bool viewConectada READ viewConectada WRITE definirViewConectada NOTIFY viewConectadaChanged)

  public:
    Navegador(RegistroServicos& registro, RouteObserver& observador, QObject* pai = nullptr);

    // Each returns false (stack unchanged, warning logged) for an unknown path or a binding
    // that failed.
    Q_INVOKABLE bool push(const QString& caminho, const QVariantMap& argumentos = {});
    Q_INVOKABLE bool substituirTudo(const QString& caminho, const QVariantMap& argumentos = {});
    Q_INVOKABLE bool pop();

    QString rotaAtual() const;
    QString caminhoAtual() const;
    int profundidade() const { return static_cast<int>(_pilha.size()); }
    PaginaContexto* topo() const { return _pilha.empty() ? nullptr : _pilha.back().data(); }

    // With a view connected, a page's context is released by its view when the view is
    // destroyed; without one (tests, start-up), at once.
    bool viewConectada() const { return _viewConectada; }
    void definirViewConectada(bool conectada);

  signals:
    void paginaEmpilhada(quenora::PaginaContexto* pagina);
    void pilhaSubstituida(quenora::PaginaContexto* pagina);
    void paginaDesempilhada();
    void pilhaAlterada();
    void viewConectadaChanged();

  private:
    PaginaContexto* abrir(const QString& caminho, const QVariantMap& argumentos);
    void fechar(PaginaContexto* pagina);
    // pilhaAlterada only when the route, the path or the depth really changed.
    void notificarSeMudou();

    RegistroServicos& _registro;
    RouteObserver& _observador;
    std::vector<QPointer<PaginaContexto>> _pilha;
    RegistroServicos::PaginaId _proximoId = 1;
    QString _rotaNotificada;
    QString _caminhoNotificado;
    int _profundidadeNotificada = 0;
    bool _viewConectada = false;
};

}  // namespace quenora
