/*
 * Keeps the stack of open pages in step with the service registry and tells the view about each
 * change through signals. Opening resolves the path, gives the page a new id, makes it current in
 * the registry, runs its binding and wraps it in a PaginaContexto; closing hands the id back to
 * the registry. Requests to leave, go back, reload or close the window first pass a guard, which
 * runs the action at once or holds it until the user answers. Only one such action can wait at a
 * time.
 */
#include "app/routes/navegador.h"

#include <QMetaMethod>
#include <QtDebug>

#include <exception>

#include "app/routes/app_pages.h"
#include "ui/components/seletor_empresa_textos.h"

namespace quenora {

Navegador::Navegador(RegistroServicos& registro, RouteObserver& observador, QObject* pai)
    : QObject(pai), _registro(registro), _observador(observador) {}

QString Navegador::rotaAtual() const {
    return _pilha.empty() ? QString() : _pilha.back()->rota();
}

QString Navegador::caminhoAtual() const {
    return _pilha.empty() ? QString() : _pilha.back()->caminho();
}

void Navegador::definirViewConectada(bool conectada) {
    if (_viewConectada != conectada) {
        _viewConectada = conectada;
        emit viewConectadaChanged();
    }
}

// Returns null when the path is unknown or opening throws a standard exception; the caller puts
// the page on the stack.
PaginaContexto* Navegador::abrir(const QString& caminho, const QVariantMap& argumentos) {
    const auto resolvida = AppPages::resolver(caminho);
    if (!resolvida) {
        qWarning("[Navegador] rota desconhecida: %s", qUtf8Printable(caminho));
        return nullptr;
    }
    ContextoRota contexto{_proximoId++, resolvida->rota->nome, caminho, resolvida->parametros, argumentos};
    const auto anterior = _registro.paginaAtual();
    // Set before the binding runs, so instances that the binding looks up belong to the new page.
    _registro.definirPaginaAtual(contexto.pagina);
    try {
        if (resolvida->rota->binding) {
            _registro.executarBinding(contexto.pagina,
                                      [&] { resolvida->rota->binding(_registro, contexto); });
        }
        return new PaginaContexto(_registro, *resolvida->rota, std::move(contexto), this);
    } catch (const std::exception& erro) {
        qWarning("[Navegador] falha ao abrir %s: %s", qUtf8Printable(caminho), erro.what());
        // Drops whatever the failed page had registered or created, then makes the previous page
        // current again.
        _registro.fecharPagina(contexto.pagina);
        _registro.definirPaginaAtual(anterior);
        return nullptr;
    }
}

void Navegador::fechar(PaginaContexto* pagina) {
    _registro.fecharPagina(pagina->paginaId());
    // The registry lets go first. With a view connected, the context is not released here.
    if (!_viewConectada) {
        pagina->liberar();
    }
}

void Navegador::notificarSeMudou() {
    // Depth matters too: opening "/notas/7" on top of "/notas/7" changes only the depth, from 2 to
    // 3 for instance.
    if (rotaAtual() == _rotaNotificada && caminhoAtual() == _caminhoNotificado &&
        profundidade() == _profundidadeNotificada) {
        return;
    }
    _rotaNotificada = rotaAtual();
    _caminhoNotificado = caminhoAtual();
    _profundidadeNotificada = profundidade();
    emit pilhaAlterada();
}

bool Navegador::push(const QString& caminho, const QVariantMap& argumentos) {
    PaginaContexto* pagina = abrir(caminho, argumentos);
    if (pagina == nullptr) {
        return false;
    }
    // On the stack before the signals go out, so their handlers already see the new top.
    _pilha.emplace_back(pagina);
    emit paginaEmpilhada(pagina);
    notificarSeMudou();
    return true;
}

bool Navegador::substituirTudo(const QString& caminho, const QVariantMap& argumentos) {
    // Checked before anything closes, so an unknown path leaves the current pages as they are.
    if (!AppPages::resolver(caminho)) {
        qWarning("[Navegador] rota desconhecida: %s", qUtf8Printable(caminho));
        return false;
    }
    // The old pages go first, so the new page's binding registers fresh page-scoped objects
    // even when the same section is chosen again.
    auto antigas = std::move(_pilha);
    _pilha.clear();
    // From the top down, so a page closes before the one that lies under it.
    for (auto it = antigas.rbegin(); it != antigas.rend(); ++it) {
        if (*it) {
            fechar(it->data());
        }
    }
    _registro.definirPaginaAtual(std::nullopt);
    PaginaContexto* pagina = abrir(caminho, argumentos);
    // The old pages are already gone here, so a failed opening leaves an empty stack.
    if (pagina == nullptr) {
        notificarSeMudou();
        return false;
    }
    _pilha.emplace_back(pagina);
    emit pilhaSubstituida(pagina);
    notificarSeMudou();
    return true;
}

bool Navegador::pop() {
    // The last page stays: there must be one below to return to.
    if (_pilha.size() <= 1) {
        return false;
    }
    QPointer<PaginaContexto> saindo = _pilha.back();
    _pilha.pop_back();
    PaginaContexto* novoTopo = _pilha.back().data();
    // The page below becomes current before the other closes, so an instance created by a lookup
    // in onClose is tied to the page that remains.
    _registro.definirPaginaAtual(novoTopo->paginaId());
    if (saindo) {
        fechar(saindo.data());
    }
    emit paginaDesempilhada();
    notificarSeMudou();
    // Told last, when both stack and registry already describe the page that is visible again.
    _observador.notificarVisivelNovamente(novoTopo->paginaId());
    emit novoTopo->visivelNovamente();
    return true;
}

bool Navegador::alteracoesPendentes() const {
    PaginaContexto* pagina = topo();
    QObject* controlador = pagina != nullptr ? pagina->controlador() : nullptr;
    // A controller without this property yields an invalid value, which reads as false.
    return controlador != nullptr && controlador->property("alteracoesPendentes").toBool();
}

// A send in progress is asked about before unsaved changes, so only one question appears. With
// neither, the action runs immediately; `continuacao` ends the message about changes.
void Navegador::comGuarda(const QString& continuacao, std::function<void()> acao) {
    if (emissaoEmAndamento()) {
        perguntar(kTituloEmissao, kEmissaoAoSair, kSair, false, std::move(acao));
        return;
    }
    if (!alteracoesPendentes()) {
        acao();
        return;
    }
    perguntar(SeletorEmpresaTextos::kTituloDescartar, kHaAlteracoes + continuacao,
              SeletorEmpresaTextos::kDescartar, true, std::move(acao));
}

void Navegador::perguntar(const QString& titulo, const QString& mensagem, const QString& confirmar,
                          bool destrutivo, std::function<void()> acao) {
    // The new action is dropped, not queued. Each question therefore needs its answer through
    // responderDescarte, or later ones are ignored.
    if (_aposDescarte) {
        return;  // the question is already open
    }
    // Stored before the signal, so a handler that answers at once finds it.
    _aposDescarte = std::move(acao);
    emit descarteSolicitado(titulo, mensagem, confirmar, destrutivo);
}

bool Navegador::emissaoEmAndamento() const {
    PaginaContexto* pagina = topo();
    QObject* controlador = pagina != nullptr ? pagina->controlador() : nullptr;
    return controlador != nullptr && controlador->property("emitindo").toBool();
}

// Closes once the page's controller says the send ended (its emitindo's change signal).
void Navegador::fecharAoTerminarEmissao() {
    QObject* controlador = topo() != nullptr ? topo()->controlador() : nullptr;
    // The send may have ended while the question was open; then the window can close right away.
    if (!emissaoEmAndamento() || controlador == nullptr) {
        emit fechamentoAutorizado();
        return;
    }
    if (_esperaEmissao) {
        return;
    }
    const QMetaObject* meta = controlador->metaObject();
    // Found by property name, so the navigator needs no knowledge of the controller's class.
    const QMetaMethod aviso = meta->property(meta->indexOfProperty("emitindo")).notifySignal();
    const QMetaMethod verificar =
        metaObject()->method(metaObject()->indexOfMethod("verificarFimDaEmissao()"));
    // Queued, so the check runs from the event loop after the controller has finished its change.
    _esperaEmissao = connect(controlador, aviso, this, verificar, Qt::QueuedConnection);
}

void Navegador::verificarFimDaEmissao() {
    // The signal only says that the value changed, so it is read again. Clearing the connection
    // makes a second queued call do nothing, and the close is authorised once.
    if (_esperaEmissao && !emissaoEmAndamento()) {
        disconnect(std::exchange(_esperaEmissao, {}));
        emit fechamentoAutorizado();
    }
}

void Navegador::responderDescarte(bool descartar) {
    // Emptied before the action runs, so the action can open a question of its own, as a new one
    // is refused while the slot is full.
    auto acao = std::exchange(_aposDescarte, nullptr);
    if (descartar && acao) {
        acao();
    }
}

void Navegador::sairPara(const QString& caminho, const QVariantMap& argumentos) {
    // Path and arguments are captured by value because the action may run long after this call
    // returns.
    comGuarda(kAoSair, [this, caminho, argumentos] { substituirTudo(caminho, argumentos); });
}

void Navegador::voltar() {
    comGuarda(kAoSair, [this] { pop(); });
}

void Navegador::recarregar() {
    comGuarda(kAoRecarregar, [this] {
        PaginaContexto* pagina = topo();
        QObject* controlador = pagina != nullptr ? pagina->controlador() : nullptr;
        // invokeMethod returns false when the controller has no such method, which leads to the
        // warning.
        if (controlador == nullptr || !QMetaObject::invokeMethod(controlador, "recarregar")) {
            qWarning("[Navegador] a página %s não recarrega", qUtf8Printable(caminhoAtual()));
        }
    });
}

void Navegador::fecharJanela() {
    // Handled before the common guard, whose question would close at once on confirmation; here
    // the confirmed action waits for the send to end.
    if (emissaoEmAndamento()) {
        perguntar(kTituloEmissao, kEmissaoAoFechar, kFecharAoTerminar, false,
                  [this] { fecharAoTerminarEmissao(); });
        return;
    }
    comGuarda(kAoFechar, [this] { emit fechamentoAutorizado(); });
}
}  // namespace quenora
