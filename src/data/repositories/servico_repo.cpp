/*
 * Holds the single explicit instantiation that the header declares extern.
 */
#include "data/repositories/servico_repo.h"

namespace quenora {

template class BaseAtivoRepo<CatalogoServicos>;

}  // namespace quenora
