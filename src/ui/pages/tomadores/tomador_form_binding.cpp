#include "ui/pages/tomadores/tomador_form_binding.h"

#include "data/repositories/tomador_repo.h"

namespace quenora {

void TomadorFormBinding::dependencies(RegistroServicos& registro, [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<TomadorRepo>([db] { return std::make_shared<TomadorRepo>(db); }, false);
}

}  // namespace quenora
