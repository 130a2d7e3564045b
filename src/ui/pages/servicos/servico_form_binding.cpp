#include "ui/pages/servicos/servico_form_binding.h"

#include "data/repositories/servico_repo.h"
#include "platform/configuracoes.h"
#include "services/fiscal/tabelas_oficiais_service.h"

namespace quenora {

void ServicoFormBinding::dependencies(RegistroServicos& registro, [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<ServicoRepo>([db] { return std::make_shared<ServicoRepo>(db); }, false);
    registro.lazyPut<TabelasOficiaisService>(
        [] { return std::make_shared<TabelasOficiaisService>(configuracoes::pastaAssets()); }, false);
}

}  // namespace quenora
