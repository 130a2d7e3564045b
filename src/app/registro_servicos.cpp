/*
 * Creates, keeps and drops the instances behind the class's typed templates. A lookup returns the
 * stored instance or runs the factory and ties the result to the page current at that moment;
 * closing that page then disposes of it. The binding runner records which page is registering, so
 * that entries nobody looked up can be removed too.
 */
#include "app/registro_servicos.h"

#include <algorithm>

namespace quenora {

// Returns null for an unregistered type, which find turns into an exception.
std::shared_ptr<void> RegistroServicos::obter(std::type_index tipo) {
    auto it = _entradas.find(tipo);
    if (it == _entradas.end()) {
        return nullptr;
    }
    if (it->second.instancia) {
        return it->second.instancia;
    }
    // The factory may look its collaborators up, which can rehash the map: keep no iterator.
    auto fabrica = it->second.fabrica;
    Criado criado = fabrica();
    auto& entrada = _entradas.at(tipo);
    entrada.instancia = criado.instancia;
    entrada.controlador = criado.controlador;
    // With no current page this stays empty, so no page's closing matches the instance.
    entrada.dono = _paginaAtual;
    // Numbered after the factory returns, so collaborators built inside it get lower numbers:
    // service 1, controller 2, and the controller closes first.
    entrada.ordemCriacao = ++_contadorCriacao;
    if (criado.controlador != nullptr) {
        // Runs once the instance is stored, so a lookup of the same type from onInit finds it.
        criado.controlador->onInit();
    }
    return criado.instancia;
}

void RegistroServicos::executarBinding(PaginaId pagina, const std::function<void()>& binding) {
    // Kept so that a nested binding, or one that throws, gives the outer page back.
    const auto anterior = _bindingEmCurso;
    _bindingEmCurso = pagina;
    try {
        binding();
    } catch (...) {
        _bindingEmCurso = anterior;
        throw;
    }
    _bindingEmCurso = anterior;
}

void RegistroServicos::fecharPagina(PaginaId pagina) {
    struct Descarte {
        std::type_index tipo;
        std::uint64_t ordem;
    };
    std::vector<Descarte> descartes;
    for (const auto& [tipo, entrada] : _entradas) {
        const bool criadoPelaPagina = entrada.instancia && entrada.dono == pagina;
        // Registered by this page's binding but never looked up, so there is no instance to close.
        const bool registroOrfao =
            !entrada.instancia && entrada.tipo == Tipo::escopoPagina && entrada.registradoPor == pagina;
        if (entrada.tipo != Tipo::permanente && (criadoPelaPagina || registroOrfao)) {
            descartes.push_back({tipo, entrada.ordemCriacao});
        }
    }
    // Newest first: a controller closes before the services it was built on.
    std::sort(descartes.begin(), descartes.end(),
              [](const Descarte& a, const Descarte& b) { return a.ordem > b.ordem; });

    std::vector<std::shared_ptr<void>> liberados;
    for (const auto& descarte : descartes) {
        auto it = _entradas.find(descarte.tipo);
        if (it == _entradas.end()) {
            continue;
        }
        Controlador* controlador = it->second.controlador;
        std::shared_ptr<void> instancia = std::move(it->second.instancia);
        // The entry is emptied before onClose, so a lookup from there cannot return the closing
        // instance.
        it->second.instancia.reset();
        it->second.controlador = nullptr;
        it->second.dono.reset();
        if (it->second.tipo == Tipo::escopoPagina) {
            _entradas.erase(it);
        }
        if (controlador != nullptr) {
            controlador->onClose();
        }
        liberados.push_back(std::move(instancia));
    }
    // The instances themselves go only after every onClose ran.
}

std::size_t RegistroServicos::instanciasVivas() const {
    return static_cast<std::size_t>(std::count_if(
        _entradas.begin(), _entradas.end(), [](const auto& par) { return par.second.instancia != nullptr; }));
}

}  // namespace quenora
