/*
 * Serves the official code tables from JSON assets, reading each on first request and keeping it
 * for later ones. The public getters pass their own slot and path to one shared routine, while the
 * municipalities follow the same steps with their own loader. Slots are read and written under the
 * mutex, but files are read outside it, so a slow read does not block callers of a table already
 * held. Tables are handed out as shared pointers to const data, which stay valid for as long as a
 * caller keeps them.
 */
#include "services/fiscal/tabelas_oficiais_service.h"

#include <algorithm>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "core/utils/texto.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

std::string lerTexto(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        // A failed open does not have to set errno, and a zero code would read as success, so
        // ENOENT stands in for it.
        throw std::filesystem::filesystem_error(
            "Não foi possível abrir o arquivo", arquivo,
            std::error_code(errno ? errno : ENOENT, std::generic_category()));
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    // Tells a read error from an ordinary end of file, so a truncated text is not passed on to the
    // parser.
    if (entrada.bad()) {
        throw std::filesystem::filesystem_error("Não foi possível ler o arquivo", arquivo,
                                                std::error_code(EIO, std::generic_category()));
    }
    return std::move(conteudo).str();
}

}  // namespace

TabelasOficiaisService::TabelasOficiaisService(std::filesystem::path pastaAssets)
    : _pastaAssets(std::move(pastaAssets)) {}

TabelasOficiaisService::TabelasOficiaisService() : TabelasOficiaisService(configuracoes::pastaAssets()) {}

TabelasOficiaisService::Tabela TabelasOficiaisService::nbs() {
    return _obter(_nbs, "tabelas/nbs.json");
}

TabelasOficiaisService::Tabela TabelasOficiaisService::ctribnac() {
    return _obter(_ctribnac, "tabelas/ctribnac.json");
}

TabelasOficiaisService::Tabela TabelasOficiaisService::paises() {
    return _obter(_paises, "tabelas/paises.json");
}

// Scans the table from the start and compares exactly, so case and blanks in `codigo` matter. The
// first call may read the file and throw.
bool TabelasOficiaisService::paisConhecido(std::string_view codigo) {
    const auto tabela = paises();
    return std::any_of(tabela->begin(), tabela->end(),
                       [&](const ItemTabela& p) { return p.codigo == codigo; });
}

std::shared_ptr<const MunicipiosIbge> TabelasOficiaisService::municipios() {
    {
        std::lock_guard trava(_mutex);
        if (_municipios) {
            return _municipios;
        }
    }
    // If this throws, the slot is still null and the next call reads again.
    auto carregada = MunicipiosIbge::carregar(_pastaAssets);
    std::lock_guard trava(_mutex);
    _municipios = carregada;
    return carregada;
}

// `guardada` is one of this object's own slots, so it may be touched only while _mutex is held.
TabelasOficiaisService::Tabela TabelasOficiaisService::_obter(Tabela& guardada, const char* caminhoRelativo) {
    {
        std::lock_guard trava(_mutex);
        if (guardada) {
            return guardada;
        }
    }
    // Read outside the lock; concurrent first calls each read, and the last to finish is held.
    auto carregada =
        std::make_shared<const std::vector<ItemTabela>>(_carregar(_pastaAssets / caminhoRelativo));
    std::lock_guard trava(_mutex);
    // This may replace a table stored by a concurrent call. Whoever received the earlier one keeps
    // it alive through its own pointer.
    guardada = carregada;
    return carregada;
}

std::vector<ItemTabela> TabelasOficiaisService::_carregar(const std::filesystem::path& arquivo) {
    const auto json = nlohmann::json::parse(lerTexto(arquivo));
    // Throws a type error when the top level is not an array.
    const auto& elementos = json.get_ref<const nlohmann::json::array_t&>();
    std::vector<ItemTabela> itens;
    itens.reserve(elementos.size());
    for (const auto& elemento : elementos) {
        // at throws when a member is missing and get_ref when it is not text, so one bad entry
        // fails the whole table. The trimmed texts are copied into strings the item owns, since
        // `json` is gone after the return.
        itens.push_back({std::string(texto::aparar(elemento.at("codigo").get_ref<const std::string&>())),
                         std::string(texto::aparar(elemento.at("descricao").get_ref<const std::string&>()))});
    }
    return itens;
}

}  // namespace quenora
