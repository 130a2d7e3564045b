#include "app/routes/pagina_contexto.h"

#include <QCoreApplication>
#include <QtDebug>

#include <exception>

namespace quenora {

PaginaContexto::PaginaContexto(RegistroServicos& registro, const Rota& rota, ContextoRota contexto,
                               QObject* pai)
    : QObject(pai), _registro(registro), _rota(rota), _contexto(std::move(contexto)) {
    if (_rota.titulo) {
        _titulo = _rota.titulo(_contexto);
    }
}

QObject* PaginaContexto::controlador() {
    if (!_controladorBuscado && !_liberado && _rota.controlador) {
        _controladorBuscado = true;
        // The lookup ties a newly built controller to this page, whatever page is on top.
        const auto atual = _registro.paginaAtual();
        _registro.definirPaginaAtual(_contexto.pagina);
        try {
            _controlador = _rota.controlador(_registro);
        } catch (const std::exception& erro) {
            // A page that cannot get its controller is a programming error; QML cannot take
            // an exception, so it is reported as a warning (which fails the self-test).
            qWarning("[PaginaContexto] controlador de %s: %s", qUtf8Printable(_contexto.caminho),
                     erro.what());
        }
        _registro.definirPaginaAtual(atual);
    }
    return _controlador.get();
}

void PaginaContexto::liberar() {
    if (_liberado) {
        return;
    }
    _liberado = true;
    // The page's QML keeps its bindings to the controller until the page itself is destroyed,
    // later in this event-loop turn: release the controller on the next turn, not now.
    if (auto* aplicacao = QCoreApplication::instance(); aplicacao != nullptr && _controlador) {
        QMetaObject::invokeMethod(
            aplicacao, [ultimo = std::move(_controlador)]() mutable { ultimo.reset(); },
            Qt::QueuedConnection);
    }
    _controlador.reset();
    deleteLater();
}

}  // namespace quenora
