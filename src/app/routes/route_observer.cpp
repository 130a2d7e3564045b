/*
 * Callbacks are kept by page id only through weak references: the handle returned to the
 * subscriber owns the function, so destroying the handle ends the subscription, and its dead entry
 * is swept out at the next notification.
 */
#include "app/routes/route_observer.h"

#include <algorithm>

namespace quenora {

RouteObserver::Inscricao RouteObserver::inscrever(RegistroServicos::PaginaId pagina,
                                                  std::function<void()> aoVoltar) {
    auto funcao = std::make_shared<std::function<void()>>(std::move(aoVoltar));
    _entradas.push_back({pagina, funcao});
    Inscricao inscricao(funcao);
    inscricao._dono = std::move(funcao);
    return inscricao;
}

void RouteObserver::notificarVisivelNovamente(RegistroServicos::PaginaId pagina) {
    std::erase_if(_entradas, [](const Entrada& e) { return e.aoVoltar.expired(); });
    // Strong copies are gathered first, so a callback may subscribe or drop its handle without
    // disturbing the loop.
    std::vector<std::shared_ptr<std::function<void()>>> chamar;
    for (const auto& entrada : _entradas) {
        if (entrada.pagina == pagina) {
            if (auto funcao = entrada.aoVoltar.lock()) {
                chamar.push_back(std::move(funcao));
            }
        }
    }
    for (const auto& funcao : chamar) {
        (*funcao)();
    }
}

}  // namespace quenora
