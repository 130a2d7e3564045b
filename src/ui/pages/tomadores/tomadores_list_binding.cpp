#include "ui/pages/tomadores/tomadores_list_binding.h"

#include "data/repositories/nota_repo.h"
#include "data/repositories/tomador_repo.h"

namespace quenora {

void TomadoresListBinding::dependencies(RegistroServicos& registro,
                                        [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<TomadorRepo>([db] { return std::make_shared<TomadorRepo>(db); }, false);
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
}

}  // namespace quenora
