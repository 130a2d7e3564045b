#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quenora {

// IBS/CBS classification of one service: operation indicator, tax situation and class code.
struct ClassificacaoIbsCbs {
    std::string cIndOp;
    std::string cst;  // first three digits of cClassTrib
    std::string cClassTrib;

    bool operator==(const ClassificacaoIbsCbs&) const = default;
};

// The fixed table that relates the national service-list item and the NBS code to the IBS/CBS
// classification. Keys: item "." sub-item "|" NBS ("01.01|115021000"); values: cIndOp "|" cClassTrib.
// Shipped as the asset "tabelas/ibscbs_classificacao.json".
class TabelaClassificacaoIbsCbs {
    struct HashTransparente {
        using is_transparent = void;
        std::size_t operator()(std::string_view chave) const noexcept {
            return std::hash<std::string_view>{}(chave);
        }
    };

  public:
    using Entradas = std::unordered_map<std::string, ClassificacaoIbsCbs, HashTransparente, std::equal_to<>>;

    explicit TabelaClassificacaoIbsCbs(Entradas entradas) : _entradas(std::move(entradas)) {}

    // Reads a JSON object of key → "NNNNNN|NNNNNN"; a malformed value fails the whole read
    // (std::invalid_argument), as do the file and JSON errors.
    static TabelaClassificacaoIbsCbs lerArquivo(const std::filesystem::path& arquivo);

    // The application's table, read once per process from the assets folder on first use.
    // A failed read is not kept: the next call reads again.
    static std::shared_ptr<const TabelaClassificacaoIbsCbs> padrao();

    const ClassificacaoIbsCbs* procurar(std::string_view chave) const;
    std::size_t tamanho() const noexcept { return _entradas.size(); }

  private:
    Entradas _entradas;
};

}  // namespace quenora
