#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/db/rows.h"
#include "platform/relogio.h"

namespace quenora {

// A distributed document that cannot be used: not XML, not of the national layout, or
// missing what the sync needs. The text says what.
class DocumentoIlegivelException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The customer as the NFS-e names it.
struct TomadorDistribuido {
    std::optional<std::string> documento;  // CNPJ or CPF digits; none for a foreign or absent customer
    std::string nome;
    std::optional<std::string> codigoMunicipioIbge;  // national address only
    std::optional<std::string> cep;
    std::string logradouro;
    std::string numero;
    std::optional<std::string> complemento;
    std::string bairro;
    std::optional<std::string> email;

    bool operator==(const TomadorDistribuido&) const = default;
};

// What the sync reads from an authorised NFS-e of the national layout.
struct NfseDistribuida {
    std::string chaveAcesso;  // from infNFSe's Id ("NFS" + 50 digits)
    std::string idDps;
    int tpAmb = 0;
    std::string cnpjPrestador;  // emit, else prest (CNPJ or CPF digits)
    std::string serie;
    std::int64_t numeroDps = 0;
    std::string competencia;  // "AAAA-MM"
    DataHora dhEmi{};
    std::optional<DataHora> dhProc;
    std::optional<TomadorDistribuido> tomador;
    std::string descricaoServico;
    std::string codigoNbs;
    std::string codigoTribIss;
    std::optional<std::string> codigoMunicipioIbgePrestacao;
    std::int64_t valorCentavos = 0;
    std::optional<std::string> observacoes;

    bool operator==(const NfseDistribuida&) const = default;
};

// A registered event of the national layout (root `evento`).
struct EventoDistribuido {
    std::string chaveAcesso;            // chNFSe of the request
    std::optional<std::string> autor;   // CNPJAutor, else CPFAutor, of the request
    int codigo = 0;                     // 101101, 105102, 305101, ... (from the e<code> element)
    std::optional<std::string> motivo;  // xMotivo, else xDesc
    std::optional<DataHora> dhProc;

    bool operator==(const EventoDistribuido&) const = default;
};

// DocumentoIlegivelException for anything that is not such a document.
NfseDistribuida lerNfseDistribuida(std::string_view xml, const Relogio& relogio);
EventoDistribuido lerEventoDistribuido(std::string_view xml, const Relogio& relogio);

}  // namespace quenora
