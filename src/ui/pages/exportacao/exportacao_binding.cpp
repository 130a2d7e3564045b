#include "ui/pages/exportacao/exportacao_binding.h"

#include "data/repositories/exportacao_repo.h"
#include "data/repositories/nota_repo.h"

namespace quenora {

void ExportacaoBinding::dependencies(RegistroServicos& registro, [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    registro.lazyPut<ExportacaoRepo>([db] { return std::make_shared<ExportacaoRepo>(db); }, false);
}

}  // namespace quenora
