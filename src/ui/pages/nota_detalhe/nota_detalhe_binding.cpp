#include "ui/pages/nota_detalhe/nota_detalhe_binding.h"

#include "data/repositories/nota_repo.h"

namespace quenora {

void NotaDetalheBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    const std::int64_t notaId = rota.parametroInteiro(QStringLiteral("id"));
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<NotaDetalheArgumentos>(
        [notaId] { return std::make_shared<NotaDetalheArgumentos>(NotaDetalheArgumentos{notaId}); }, false);
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
}

}  // namespace quenora
