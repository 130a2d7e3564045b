#include "app/aplicacao.h"

#include <QQmlEngine>
#include <QStandardPaths>

#include "app/bindings/initial_binding.h"
#include "app/empresa_ativa_controller.h"
#include "app/janela_principal.h"
#include "app/qobject_compartilhado.h"
#include "app/routes/app_routes.h"
#include "ui/components/seletor_empresa_controller.h"

namespace quenora {

Aplicacao::Aplicacao(PluginsPlataforma plugins, QObject* pai)
    : QObject(pai),
      _plugins(std::move(plugins)),
      _dialogoSalvar(criarQObjectCompartilhado<DialogoSalvarQml>()),
      _routeObserver(std::make_shared<RouteObserver>()),
      _navegador(_registro, *_routeObserver) {}

Aplicacao::~Aplicacao() {
    // A domain call waiting for the save dialog must not hold the process open.
    _dialogoSalvar->cancelarTodos();
}

void Aplicacao::iniciar() {
    _registro.put(_routeObserver);
    // The plug-ins, in the host's order.
    if (_plugins.armazenamentoSeguro) {
        _registro.put(_plugins.armazenamentoSeguro);
    }
    if (_plugins.visualizadorPdf) {
        _registro.put(_plugins.visualizadorPdf);
    }
    if (_plugins.compartilhador) {
        _registro.put(_plugins.compartilhador);
    }
    if (_plugins.abridorUrl) {
        _registro.put(_plugins.abridorUrl);
    }
    _registro.put<SaveFileDialog>(_dialogoSalvar);
    InitialBinding::dependencies(_registro, _plugins);
}

EmpresaAtivaController* Aplicacao::empresaAtiva() {
    return _registro.encontrarSeRegistrado<EmpresaAtivaController>().get();
}

void Aplicacao::abrirRotaInicial() {
    _navegador.definirViewConectada(true);
    _navegador.substituirTudo(AppRoutes::configuracao);
}

bool Aplicacao::dialogoNativo() {
    if (!_dialogoNativo) {
        _dialogoNativo = JanelaPrincipal::portalDeArquivosDisponivel();
    }
    return *_dialogoNativo;
}

QUrl Aplicacao::pastaPessoal() {
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

QObject* Aplicacao::criarSeletor() {
    auto* seletor = new SeletorEmpresaController(_registro, _navegador);
    QQmlEngine::setObjectOwnership(seletor, QQmlEngine::JavaScriptOwnership);
    return seletor;
}

}  // namespace quenora
