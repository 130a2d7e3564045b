/*
 * Fills one set of DPS data with fixed values and lets chained modifiers overwrite parts of it.
 * All modifiers write to the same data, so where two touch one field the later call wins. The Id
 * is derived from municipality, CNPJ, series and number, and is computed only when the number is
 * set.
 */
#include "support/dps_exemplo.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/relogio.h"

namespace quenora::teste {

std::string competenciaAtual() {
    const auto relogio = Relogio::sistema();
    // The month is taken after conversion to local time: three hours behind UTC, 01:00 UTC on 1
    // April still counts as March.
    const std::chrono::year_month_day hoje{
        std::chrono::floor<std::chrono::days>(relogio->paraLocal(relogio->agora()))};
    char texto[16];
    // Zero-padded, so March 2025 gives "2025-03" and not "2025-3".
    std::snprintf(texto, sizeof texto, "%04d-%02u", static_cast<int>(hoje.year()),
                  static_cast<unsigned>(hoje.month()));
    return texto;
}

DpsExemplo::DpsExemplo() {
    _dados.ambiente = 2;
    _dados.cnpjPrestador = "11222333000181";
    _dados.codigoMunicipioIbgePrestador = "4205407";
    _dados.codigoMunicipioIbgePrestacao = "4205407";
    _dados.opcaoSimplesNacional = 3;
    _dados.regimeApuracaoSimplesNacional = 1;
    _dados.codigoNbs = "115021000";
    _dados.codigoTributacaoIss = "010101";
    _dados.competencia = "2025-03";
    _dados.valorCentavos = 150000;
    _dados.descricaoServico = "Desenvolvimento de sistema";
    _dados.tomadorDocumento = "52998224725";
    _dados.tomadorTipoDocumento = 1;
    _dados.tomadorNome = "Maria da Silva";
    _dados.tomadorMunicipioIbge = "3550308";
    _dados.tomadorCep = "01310100";
    _dados.tomadorLogradouro = "Avenida Paulista";
    _dados.tomadorNumero = "1000";
    _dados.tomadorBairro = "Bela Vista";
    _dados.serie = "00001";
    // Comes last because the Id is built from the municipality, CNPJ and series set above.
    numero(57);
}

DpsExemplo& DpsExemplo::numero(std::int64_t numero) {
    _dados.numeroDps = numero;
    // Number and Id change together; setting the number alone would leave the Id of the previous
    // one.
    _dados.idDps = DpsBuilder::_gerarIdDps(_dados.codigoMunicipioIbgePrestador, _dados.cnpjPrestador,
                                           _dados.serie, numero);
    return *this;
}

DpsExemplo& DpsExemplo::competencia(std::string competencia) {
    _dados.competencia = std::move(competencia);
    return *this;
}

DpsExemplo& DpsExemplo::competenciaAtual() {
    // The qualifier selects the free function; the bare name would find this member.
    return competencia(teste::competenciaAtual());
}

DpsExemplo& DpsExemplo::descricao(std::string descricao) {
    _dados.descricaoServico = std::move(descricao);
    return *this;
}

DpsExemplo& DpsExemplo::inscricaoMunicipal(std::optional<std::string> im) {
    _dados.imPrestador = std::move(im);
    return *this;
}

// Replaces only document, type and name and keeps the address as it stands, so after
// tomadorExterior() the address abroad would remain.
DpsExemplo& DpsExemplo::tomadorEmpresa() {
    _dados.tomadorDocumento = "11444777000161";
    _dados.tomadorTipoDocumento = 2;
    _dados.tomadorNome = "COMERCIO EXEMPLO LTDA";
    return *this;
}

DpsExemplo& DpsExemplo::tomadorExterior(std::optional<std::string> nif) {
    _dados.tomadorTipoDocumento = kTomadorExterior;
    _dados.tomadorDocumento = nif.value_or("");
    // Either the NIF or the reason is present: with a NIF the reason is cleared, without one the
    // document is empty and the reason is 2.
    _dados.tomadorMotivoSemNif = nif ? std::nullopt : std::optional(2);
    _dados.tomadorNome = "Acme Software Inc.";
    _dados.tomadorLogradouro = "Market Street";
    _dados.tomadorNumero = "500";
    _dados.tomadorBairro = "SoMa";
    // The constructor filled in a Brazilian municipality and CEP; left there, they would mix with
    // the address abroad.
    _dados.tomadorMunicipioIbge.clear();
    _dados.tomadorCep.clear();
    _dados.tomadorPais = "US";
    _dados.tomadorCodigoPostal = "94105";
    _dados.tomadorCidade = "San Francisco";
    _dados.tomadorEstadoProvincia = "California";
    return *this;
}

DpsExemplo& DpsExemplo::tributacao(TributacaoNota tributacao) {
    _dados.tributacao = std::move(tributacao);
    return *this;
}

DpsExemplo& DpsExemplo::substituta(std::string chave, int motivo, std::optional<std::string> texto) {
    _dados.chaveSubstituida = std::move(chave);
    _dados.motivoSubstituicao = motivo;
    _dados.justificativaSubstituicao = std::move(texto);
    return *this;
}

// Overwrites the description and the IM as well, so call descricao() or inscricaoMunicipal() after
// it to keep their values.
DpsExemplo& DpsExemplo::completa() {
    _dados.imPrestador = "12345";
    _dados.descricaoServico = "Desenvolvimento e manutenção de sistema de gestão & suporte técnico mensal";
    _dados.tomadorComplemento = "Conjunto 101";
    _dados.tomadorEmail = "financeiro@cliente.com.br";
    _dados.observacoes = "Referente ao contrato 12/2024.\nPagamento em 30 dias.";
    _dados.pTotTribSnEscalada = 1034;
    return *this;
}

DpsExemplo& DpsExemplo::issRetido(std::int64_t aliquotaEscalada) {
    _dados.issRetido = true;
    _dados.aliquotaIssEscalada = aliquotaEscalada;
    return *this;
}

}  // namespace quenora::teste
