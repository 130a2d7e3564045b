/*
 * Sets up the shared TLS client for this API with its log tag, JSON headers and a function that
 * picks the base address from the environment on request.
 */
#include "services/sefin/sefin_client.h"

#include "platform/configuracoes.h"

namespace quenora {

SefinClient::SefinClient(std::shared_ptr<AppLogger> logger, TemposHttp tempos)
    : ClienteTlsNacional(
          {.tag = "[SefinClient] ",
           .urlBase = &SefinClient::urlBase,
           .cabecalhos = {{"Accept", "application/json"}, {"Content-Type", "application/json"}}},
          std::move(logger), tempos) {}

std::string SefinClient::urlBase(int ambiente) {
    return ambiente == 1 ? configuracoes::urlSefinProducao() : configuracoes::urlSefinHomologacao();
}

}  // namespace quenora
