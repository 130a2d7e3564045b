#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cadastro_empresas.h"
#include "layout_dps.h"

namespace quenora::sandbox {

// 50 digits: municipality (7), generating environment (1), registration type (1), CNPJ (14),
// NFS-e number (13), year and month of issue "AAMM" (4), random code (9), check digit (1).
std::string gerarChaveAcesso(const std::string& cLocEmi, const std::string& cnpj, std::int64_t nNfse, int ano,
                             unsigned mes, std::uint32_t codigoAleatorio);

// Modulo 11 with weights 2 to 9 from the right; 0 when the remainder leaves 10 or 11.
int digitoVerificador(std::string_view digitos);

struct DadosNfse {
    std::string chaveAcesso;
    std::int64_t nNfse = 0;
    std::int64_t nDfse = 0;
    std::string dhProc;
    std::string xLocEmi;
    std::string xLocPrestacao;
    std::string xTribNac;
    std::string ufEmitente;
    std::int64_t aliquotaEscalada = 200;  // ISS rate × 100 applied when the DPS carries none
    std::optional<EmpresaCadastro> emitente;
    std::string versaoAplicativo;
};

// The NFS-e of the national layout for an accepted DPS, without signature: NFSe/infNFSe with
// the place names, the taxation description, the processing data, the emitter's registered
// data, the computed values, and the received DPS embedded as it came.
std::string montarNfse(const DpsRecebida& dps, const DadosNfse& dados);

// The event document registered for a cancellation request, without signature.
std::string montarEvento(const EventoRecebido& pedido, std::int64_t nDfe, const std::string& dhProc,
                         const std::string& versaoAplicativo);

// The event the API records on an NFS-e substituted by another (105102), without signature.
std::string montarEventoSubstituicao(const DpsRecebida& substituta, const std::string& chaveSubstituida,
                                     const std::string& chaveSubstituta, std::int64_t nDfe,
                                     const std::string& dhProc, const std::string& versaoAplicativo);

// "1234.50" from 123450.
std::string formatarCentavos(std::int64_t centavos);

}  // namespace quenora::sandbox
