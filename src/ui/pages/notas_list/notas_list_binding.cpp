#include "ui/pages/notas_list/notas_list_binding.h"

#include "data/repositories/nota_repo.h"

namespace quenora {

void NotasListBinding::dependencies(RegistroServicos& registro, [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
}

}  // namespace quenora
