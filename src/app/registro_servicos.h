#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "app/controlador.h"

namespace quenora {

// The process's service registry: at most one instance per type.
//  - put: stored now (a controller's onInit runs at once); never disposed.
//  - lazyPut recriavel: the factory stays; an instance created while a page is open is dropped
//    when that page closes and built again at the next lookup.
//  - lazyPut page-scoped: the instance and its registration go when the page that first looked
//    it up closes; only that page's binding, run again, registers it anew.
// A registration for a type already registered is ignored: the first one stays.
// Instances are shared_ptrs, so work in flight keeps a disposed instance alive until it ends.
// Used from the UI thread only.
class RegistroServicos {
  public:
    using PaginaId = std::uint64_t;

    enum class Tipo { permanente, recriavel, escopoPagina };

    RegistroServicos() = default;
    RegistroServicos(const RegistroServicos&) = delete;
    RegistroServicos& operator=(const RegistroServicos&) = delete;

    template <class T>
    void put(std::shared_ptr<T> instancia) {
        if (registrado<T>()) {
            return;
        }
        Entrada entrada;
        entrada.tipo = Tipo::permanente;
        entrada.instancia = instancia;
        entrada.controlador = comoControlador(instancia.get());
        entrada.ordemCriacao = ++_contadorCriacao;
        Controlador* controlador = entrada.controlador;
        _entradas.emplace(std::type_index(typeid(T)), std::move(entrada));
        if (controlador != nullptr) {
            controlador->onInit();
        }
    }

    template <class T>
    void lazyPut(std::function<std::shared_ptr<T>()> fabrica, bool recriavel) {
        if (registrado<T>()) {
            return;
        }
        Entrada entrada;
        entrada.tipo = recriavel ? Tipo::recriavel : Tipo::escopoPagina;
        entrada.fabrica = [fabrica = std::move(fabrica)]() -> Criado {
            std::shared_ptr<T> instancia = fabrica();
            Controlador* controlador = comoControlador(instancia.get());
            return {std::move(instancia), controlador};
        };
        entrada.registradoPor = _bindingEmCurso;
        _entradas.emplace(std::type_index(typeid(T)), std::move(entrada));
    }

    template <class T>
    bool registrado() const {
        return _entradas.count(std::type_index(typeid(T))) > 0;
    }

    // The instance, created from its factory when needed. An unregistered type is a
    // programming error (std::logic_error).
    template <class T>
    std::shared_ptr<T> find() {
        auto instancia = encontrarSeRegistrado<T>();
        if (!instancia) {
            throw std::logic_error(std::string("Tipo não registrado: ") + typeid(T).name());
        }
        return instancia;
    }

    template <class T>
    std::shared_ptr<T> encontrarSeRegistrado() {
        return std::static_pointer_cast<T>(obter(std::type_index(typeid(T))));
    }

    // The page on top of the stack: lookups that create an instance tie it to this page.
    void definirPaginaAtual(std::optional<PaginaId> pagina) { _paginaAtual = pagina; }
    std::optional<PaginaId> paginaAtual() const { return _paginaAtual; }

    // Runs a page's binding: page-scoped registrations made inside belong to `pagina` until a
    // lookup ties them to the page that first looks them up.
    void executarBinding(PaginaId pagina, const std::function<void()>& binding);

    // Disposes of what `pagina` owns: runs controllers' onClose, drops instances and, for
    // page-scoped types, their registrations.
    void fecharPagina(PaginaId pagina);

    // Number of live instances (for diagnostics and tests).
    std::size_t instanciasVivas() const;

  private:
    struct Criado {
        std::shared_ptr<void> instancia;
        Controlador* controlador = nullptr;
    };

    struct Entrada {
        Tipo tipo = Tipo::permanente;
        std::shared_ptr<void> instancia;
        Controlador* controlador = nullptr;
        std::function<Criado()> fabrica;
        std::optional<PaginaId> dono;           // the page that first looked it up
        std::optional<PaginaId> registradoPor;  // the page whose binding registered it
        std::uint64_t ordemCriacao = 0;
    };

    template <class T>
    static Controlador* comoControlador(T* instancia) {
        if constexpr (std::is_base_of_v<Controlador, T>) {
            return instancia;
        } else {
            return nullptr;
        }
    }

    std::shared_ptr<void> obter(std::type_index tipo);

    std::unordered_map<std::type_index, Entrada> _entradas;
    std::optional<PaginaId> _paginaAtual;
    std::optional<PaginaId> _bindingEmCurso;
    std::uint64_t _contadorCriacao = 0;
};

}  // namespace quenora
