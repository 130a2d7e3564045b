#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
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

    // The guard of unsaved edits: the controller of the page on top has a property
    // alteracoesPendentes that is true. Each way out below leaves at once without them; with
    // them it asks first (descarteSolicitado) and leaves once responderDescarte(true) answers.
    Q_INVOKABLE bool alteracoesPendentes() const;
    // The main sections: the whole stack replaced by `caminho`.
    Q_INVOKABLE void sairPara(const QString& caminho, const QVariantMap& argumentos = {});
    // Back to the page below.
    Q_INVOKABLE void voltar();
    // The page on top reloaded (its controller's recarregar()).
    Q_INVOKABLE void recarregar();
    // The window closed: fechamentoAutorizado once allowed.
    Q_INVOKABLE void fecharJanela();
    Q_INVOKABLE void responderDescarte(bool descartar);
    // The page on top is sending a note (its controller's emitindo): leaving says the send goes
    // on, closing waits for it; nothing speaks of discarding.
    Q_INVOKABLE bool emissaoEmAndamento() const;
    // Whether closing the window must ask first (unsaved edits or a send under way).
    Q_INVOKABLE bool fechamentoPerguntaAntes() const { return alteracoesPendentes() || emissaoEmAndamento(); }
    // Closing was agreed and waits for the send to end.
    bool fechamentoAguardandoEmissao() const { return static_cast<bool>(_esperaEmissao); }

    static inline const QString kHaAlteracoes = QStringLiteral("Há alterações não salvas. ");
    static inline const QString kAoSair = QStringLiteral("Ao sair desta tela, elas serão descartadas.");
    static inline const QString kAoRecarregar = QStringLiteral("Ao recarregar, elas serão descartadas.");
    static inline const QString kAoFechar = QStringLiteral("Ao fechar o Quenora, elas serão descartadas.");
    static inline const QString kTituloEmissao = QStringLiteral("Emissão em andamento");
    static inline const QString kEmissaoAoSair = QStringLiteral(
        "Uma NFS-e está sendo enviada ao Sistema Nacional. O envio continua mesmo fora desta tela e o "
        "resultado fica na lista de notas.");
    static inline const QString kSair = QStringLiteral("Sair");
    static inline const QString kEmissaoAoFechar = QStringLiteral(
        "Uma NFS-e está sendo enviada ao Sistema Nacional. O Quenora espera o envio terminar e fecha em "
        "seguida.");
    static inline const QString kFecharAoTerminar = QStringLiteral("Fechar ao terminar");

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
    // The question of the guard, for the root view ("Descartar alterações?").
    // `destrutivo`: the answer throws something away (a send under way never is).
    void descarteSolicitado(const QString& titulo, const QString& mensagem, const QString& confirmar,
                            bool destrutivo);
    void fechamentoAutorizado();

  private slots:
    void verificarFimDaEmissao();

  private:
    PaginaContexto* abrir(const QString& caminho, const QVariantMap& argumentos);
    void fechar(PaginaContexto* pagina);
    // pilhaAlterada only when the route, the path or the depth really changed.
    void notificarSeMudou();
    void comGuarda(const QString& continuacao, std::function<void()> acao);
    void perguntar(const QString& titulo, const QString& mensagem, const QString& confirmar, bool destrutivo,
                   std::function<void()> acao);
    void fecharAoTerminarEmissao();

    RegistroServicos& _registro;
    RouteObserver& _observador;
    std::vector<QPointer<PaginaContexto>> _pilha;
    RegistroServicos::PaginaId _proximoId = 1;
    QString _rotaNotificada;
    QString _caminhoNotificado;
    int _profundidadeNotificada = 0;
    bool _viewConectada = false;
    std::function<void()> _aposDescarte;
    QMetaObject::Connection _esperaEmissao;
};

}  // namespace quenora
