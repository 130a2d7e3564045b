/*
 * Loads the IBS/CBS classification table from a JSON file into a hash map and answers lookups by
 * key. The whole file is converted before a table exists, so one bad value means no table at all.
 */
#include "services/fiscal/classificacao_ibs_cbs.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "core/utils/texto.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

// The length test comes first so that the index and the cuts after it stay in range.
// "123456|200001" gives cIndOp "123456", cst "200" and cClassTrib "200001".
ClassificacaoIbsCbs lerValor(const std::string& chave, const std::string& valor) {
    // "NNNNNN|NNNNNN"
    if (valor.size() != 13 || valor[6] != '|' || !texto::somenteDigitos(valor.substr(0, 6)) ||
        !texto::somenteDigitos(valor.substr(7))) {
        throw std::invalid_argument("Classificação IBS/CBS malformada para " + chave + ": " + valor);
    }
    return {valor.substr(0, 6), valor.substr(7, 3), valor.substr(7)};
}

}  // namespace

TabelaClassificacaoIbsCbs TabelaClassificacaoIbsCbs::lerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::filesystem::filesystem_error("Não foi possível abrir o arquivo", arquivo,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const auto json = nlohmann::json::parse(entrada);
    // Throws nlohmann's type_error when the root is not an object, as get_ref below does for a
    // value that is not a string.
    const auto& objeto = json.get_ref<const nlohmann::json::object_t&>();
    Entradas entradas;
    entradas.reserve(objeto.size());
    for (const auto& [chave, valor] : objeto) {
        entradas.emplace(chave, lerValor(chave, valor.get_ref<const std::string&>()));
    }
    return TabelaClassificacaoIbsCbs(std::move(entradas));
}

std::shared_ptr<const TabelaClassificacaoIbsCbs> TabelaClassificacaoIbsCbs::padrao() {
    // A constant of the program loaded lazily; an exception leaves it uninitialised for a retry.
    static const auto tabela = std::make_shared<const TabelaClassificacaoIbsCbs>(
        lerArquivo(configuracoes::pastaAssets() / "tabelas" / "ibscbs_classificacao.json"));
    return tabela;
}

// The pointer refers to an entry inside this table, so it must not outlive it; nullptr means the
// key is absent.
const ClassificacaoIbsCbs* TabelaClassificacaoIbsCbs::procurar(std::string_view chave) const {
    const auto it = _entradas.find(chave);
    return it == _entradas.end() ? nullptr : &it->second;
}

}  // namespace quenora
