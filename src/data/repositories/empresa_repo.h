#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/rows.h"
#include "data/repositories/fonte_agora.h"

namespace quenora {

// Every read and write of `empresas`. Keeps the rule of one active company: exactly one row
// has ativa = 1 whenever the table is not empty.
class EmpresaRepo {
  public:
    explicit EmpresaRepo(std::shared_ptr<AppDatabase> db, FonteAgora agora = agoraDoSistema);

    std::optional<Empresa> obterAtiva();
    std::optional<Empresa> obterPorId(std::int64_t id);
    // All companies ordered by razão social.
    std::vector<Empresa> listarTodas();

    // Live queries: the subscriber gets the current value at once, then each new value after
    // a write to `empresas`. Keep the handle alive to stay subscribed.
    [[nodiscard]] Observacao observarAtiva(std::function<void(const std::optional<Empresa>&)> assinante);
    [[nodiscard]] Observacao observarTodas(std::function<void(const std::vector<Empresa>&)> assinante);

    // Throws CnpjDuplicadoException (nothing written) when the CNPJ exists. The first company
    // becomes active; later ones do not, whatever `dados` says.
    Empresa criar(EmpresasCompanion dados);
    // Writes the present values and updated_at. `ativa` is ignored: switching goes through
    // definirAtiva.
    Empresa atualizar(std::int64_t id, EmpresasCompanion dados);
    void atualizarAmbiente(int ambiente);
    void atualizarImExigida(std::optional<bool> imExigida);
    // Throws NotFoundException (nothing changed) for an unknown id.
    void definirAtiva(std::int64_t id);
    // Deletes the company with all its data; the smallest remaining id becomes active.
    void remover(std::int64_t id);

  private:
    std::optional<Empresa> _porCnpj(const std::string& cnpj);
    void _atualizarAtiva(EmpresasCompanion dados, const std::string& mensagemSemAtiva);

    std::shared_ptr<AppDatabase> _db;
    FonteAgora _agora;
};

}  // namespace quenora
