#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors/app_exception.h"
#include "data/db/database.h"

namespace quenora {

// Listing, reading, updating and soft removal shared by the catalogues (customers,
// services): rows of one company with an `ativo` flag, never physically deleted because notes
// keep pointing at them. `Catalogo` supplies:
//   using Linha, Companion;
//   static const TabelaDef& tabela(const AppDatabase&);
//   static constexpr const char* colunaOrdenacao;  // ascending, SQLite's byte order
//   static constexpr const char* nomeTipo;         // used in the not-found message
//   static Linha ler(const LinhaDb&);
//   static void validar(Companion&, const std::optional<Linha>& atual);  // before every write
template <class Catalogo>
class BaseAtivoRepo {
  public:
    using Linha = typename Catalogo::Linha;
    using Companion = typename Catalogo::Companion;

    explicit BaseAtivoRepo(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

    std::vector<Linha> listarAtivos(std::int64_t empresaId) {
        return _lerTodas(_db->select(_select() + " WHERE \"ativo\" = 1 AND \"empresa_id\" = ? ORDER BY \"" +
                                         Catalogo::colunaOrdenacao + "\" ASC, \"id\" ASC",
                                     {empresaId}));
    }

    // Active or removed: old notes still show their entry.
    std::optional<Linha> obterPorId(std::int64_t id) {
        const auto linha = _db->selectUm(_select() + " WHERE \"id\" = ?", {id});
        return linha ? std::optional<Linha>(Catalogo::ler(*linha)) : std::nullopt;
    }

    // Writes exactly the present values (updated_at only if the caller gives it).
    // NotFoundException when the row does not exist.
    void atualizar(std::int64_t id, Companion dados) {
        Catalogo::validar(dados, obterPorId(id));
        const auto valores = dados.valores();
        const bool existe = valores.empty() ? obterPorId(id).has_value()
                                            : _db->update(_tabela(), valores, "\"id\" = ?", {id}) > 0;
        if (!existe) {
            throw NotFoundException(std::string(Catalogo::nomeTipo) + " não encontrado para atualização.",
                                    {.code = "NAO_ENCONTRADO"});
        }
    }

    // Hides the entry (ativo = 0); returns the rows changed, 0 for an unknown id.
    int remover(std::int64_t id) {
        Companion dados;
        dados.ativo = false;
        return _db->update(_tabela(), dados.valores(), "\"id\" = ?", {id});
    }

    // New entries start active; the date-times take their defaults.
    std::int64_t inserir(Companion dados) {
        dados.ativo.reset();
        dados.createdAt.reset();
        dados.updatedAt.reset();
        Catalogo::validar(dados, std::nullopt);
        return _db->insert(_tabela(), dados.valores());
    }

  protected:
    AppDatabase& _banco() { return *_db; }
    const TabelaDef& _tabela() const { return Catalogo::tabela(*_db); }
    std::string _select() const {
        return "SELECT " + _tabela().colunasSelect() + " FROM \"" + _tabela().nome + "\"";
    }
    static std::vector<Linha> _lerTodas(const std::vector<LinhaDb>& linhas) {
        std::vector<Linha> resultado;
        resultado.reserve(linhas.size());
        for (const auto& linha : linhas) {
            resultado.push_back(Catalogo::ler(linha));
        }
        return resultado;
    }

  private:
    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
