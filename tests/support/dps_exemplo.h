#pragma once

// No test framework here: the benchmarks build the same sample.

#include <cstdint>
#include <optional>
#include <string>

#include "services/fiscal/dps_builder.h"

namespace quenora::teste {

// The current month in Brasília as "AAAA-MM" (the API refuses a competência in the future and
// the sandbox one too far in the past).
std::string competenciaAtual();

// The sample DPS of the tests and benchmarks, issued by the test PKI's company (CNPJ
// 11222333000181, Florianópolis 4205407, Simples Nacional ME/EPP apportioning federal and
// municipal taxes through the Simples): R$ 1.500,00 of "Desenvolvimento
// de sistema" (cTribNac 010101, NBS 115021000), competência 2025-03 (before the IBS/CBS group),
// series 00001, number 57, homologação, for a CPF customer in São Paulo (Maria da Silva, Avenida
// Paulista 1000, Bela Vista, 01310100), without optional data. Each modifier changes one trait
// and returns the sample, so that they chain; the sample converts to DpsDados.
class DpsExemplo {
  public:
    DpsExemplo();

    // The number and the Id that follows from it.
    DpsExemplo& numero(std::int64_t numero);
    DpsExemplo& competencia(std::string competencia);
    DpsExemplo& competenciaAtual();
    DpsExemplo& descricao(std::string descricao);
    DpsExemplo& inscricaoMunicipal(std::optional<std::string> im);
    // The customer company the sandbox's CNPJ service knows: 11444777000161, COMERCIO EXEMPLO
    // LTDA, at the same address.
    DpsExemplo& tomadorEmpresa();
    // Every optional element of the layout (the company's IM, the customer's complement and
    // e-mail, observations of two lines, the Simples Nacional tax share 10.34 %) and a description
    // of everyday length with accents and an ampersand.
    DpsExemplo& completa();
    // ISS withheld by the customer at `aliquotaEscalada` (250 = 2.50 %).
    DpsExemplo& issRetido(std::int64_t aliquotaEscalada = 250);

    // A customer abroad: Acme Software Inc., Market Street 500, SoMa, San Francisco, California,
    // 94105, US; without NIF, the reason 2 (not required).
    DpsExemplo& tomadorExterior(std::optional<std::string> nif = "123-45-6789");
    DpsExemplo& tributacao(TributacaoNota tributacao);
    // The substitute of the NFS-e with that key, for the reason (2 = 02) and its text.
    DpsExemplo& substituta(std::string chave, int motivo = 2,
                           std::optional<std::string> texto = std::nullopt);

    const DpsDados& dados() const { return _dados; }
    operator DpsDados() const { return _dados; }

  private:
    DpsDados _dados;
};

}  // namespace quenora::teste
