/*
 * Declares the write side of the tables: the fields present in a struct say which columns a
 * statement touches. Start from insert(...) for a new row or from a default-constructed struct for
 * a partial update, assign further fields, then call valores for the list to write. Being required
 * means being a parameter of insert; the structs themselves do not enforce it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/db/rows.h"
#include "data/db/valor_db.h"

// Companions: an optional value per column for inserts and partial updates. An insert
// writes the present values (SQLite applies the defaults of the absent ones); an update
// writes only the present values. `insert(...)` takes the table's required columns.
// Copy a companion and assign fields to replace chosen columns.
namespace quenora {

// Inside Campo it gives a column three states: absent (not written), present with none (NULL) and
// present with a value. A plain Campo<T> lacks the NULL state, so its column cannot be cleared
// through a companion.
template <class T>
using Nulavel = std::optional<T>;  // a nullable column's value

// opcaoSimplesNacional, ambienteAtivo, serieDps and ativa cannot hold NULL and are not asked for
// by insert, so a new row without them relies on the table's defaults.
struct EmpresasCompanion {
    Campo<std::string> cnpj, razaoSocial;
    Campo<Nulavel<std::string>> inscricaoMunicipal;
    Campo<std::string> codigoMunicipioIbge;
    Campo<int> opcaoSimplesNacional;
    Campo<Nulavel<int>> regimeApuracaoSimplesNacional;
    Campo<Nulavel<int>> regimeEspecialTributacao;
    Campo<Nulavel<std::int64_t>> pTotTribSnEscalada;
    Campo<std::string> email;
    Campo<Nulavel<std::string>> telefone;
    Campo<int> ambienteAtivo;
    // Held as text, so a series that SerieDpsValidator accepts with leading zeros, such as
    // "00012", keeps them here.
    Campo<std::string> serieDps;
    Campo<Nulavel<std::int64_t>> ultimaNfseEmitida;
    Campo<Nulavel<bool>> imExigidaMunicipio;
    Campo<bool> ativa;
    Campo<DataHora> createdAt, updatedAt;

    static EmpresasCompanion insert(std::string cnpj, std::string razaoSocial,
                                    std::string codigoMunicipioIbge, std::string email);
    ValoresColunas valores() const;
};

// No field is nullable: a column is either written with a value or left out.
struct CertificadoMetaCompanion {
    Campo<std::int64_t> empresaId;
    Campo<std::string> subjectCn;
    Campo<DataHora> validoDe, validoAte, importadoEm;
    Campo<std::string> storageKey;

    static CertificadoMetaCompanion insert(std::int64_t empresaId, std::string subjectCn, DataHora validoDe,
                                           DataHora validoAte, std::string storageKey);
    ValoresColunas valores() const;
};

struct TomadoresCompanion {
    Campo<std::int64_t> empresaId;
    Campo<std::string> documento;
    Campo<int> tipoDocumento;
    Campo<std::string> nomeRazaoSocial, logradouro, numero;
    Campo<Nulavel<std::string>> complemento;
    Campo<std::string> bairro, codigoMunicipioIbge, cep, uf;
    Campo<Nulavel<std::string>> email;
    Campo<bool> ativo;
    Campo<DataHora> createdAt, updatedAt;
    // From here on the fields are nullable, while logradouro to uf are not: a recipient abroad
    // still needs some value in the domestic address fields.
    Campo<Nulavel<std::string>> paisIso;
    Campo<Nulavel<int>> motivoSemNif;
    Campo<Nulavel<std::string>> codigoPostalExterior, cidadeExterior, estadoProvinciaExterior;

    static TomadoresCompanion insert(std::int64_t empresaId, std::string documento, int tipoDocumento,
                                     std::string nomeRazaoSocial, std::string logradouro, std::string numero,
                                     std::string bairro, std::string codigoMunicipioIbge, std::string cep,
                                     std::string uf);
    ValoresColunas valores() const;
};

struct ServicosCompanion {
    Campo<std::int64_t> empresaId;
    Campo<std::string> descricao, codigoNbs, codigoTributacaoNacionalIss;
    Campo<std::int64_t> valorPadraoCentavos;
    Campo<bool> ativo;
    Campo<DataHora> createdAt, updatedAt;

    static ServicosCompanion insert(std::int64_t empresaId, std::string descricao, std::string codigoNbs,
                                    std::string codigoTributacaoNacionalIss);
    ValoresColunas valores() const;
};

struct NotasCompanion {
    Campo<std::int64_t> empresaId;
    Campo<int> ambiente, status;
    Campo<Nulavel<std::string>> chaveAcesso, idDps;
    Campo<std::string> serieDps;
    Campo<std::int64_t> numeroDps;
    Campo<std::string> competencia;
    Campo<std::int64_t> tomadorId;
    Campo<Nulavel<std::int64_t>> servicoId;
    // The note holds its own text and codes beside the nullable servicoId, so it can exist without
    // a registered service, and a companion that updates the service does not change it.
    Campo<std::string> descricaoServico, codigoNbs, codigoTribIss;
    Campo<Nulavel<std::string>> codigoMunicipioIbgePrestacao;
    Campo<std::int64_t> valorCentavos;
    Campo<Nulavel<bool>> issRetido;
    // None is stored as NULL and stays distinct from 0, an amount or rate that is known to be
    // zero.
    Campo<Nulavel<std::int64_t>> baseIssCentavos, aliquotaIssEscalada, issRetidoCentavos,
        valorLiquidoCentavos;
    Campo<Nulavel<std::string>> observacoes;
    Campo<Nulavel<std::int64_t>> notaOriginalId;
    Campo<Nulavel<std::string>> xmlDpsPath, xmlNfsePath, danfsePdfPath, motivoRejeicaoCodigo,
        motivoRejeicaoMsg;
    Campo<Nulavel<DataHora>> emitidaEm;
    Campo<DataHora> createdAt, updatedAt;
    Campo<bool> emitidaFora;
    // The one field that does not stand for a single column: there is no Campo for a separate tax
    // column, so they are replaced together.
    Campo<TributacaoNota> tributacao;  // written as its columns
    Campo<Nulavel<int>> substMotivo;
    Campo<Nulavel<std::string>> substJustificativa;

    // Always sets status 0 (draft).
    static NotasCompanion insert(std::int64_t empresaId, int ambiente, std::string competencia,
                                 std::int64_t tomadorId, std::string descricaoServico, std::string codigoNbs,
                                 std::string codigoTribIss, std::int64_t valorCentavos);
    ValoresColunas valores() const;
};

// The answer's code and message are nullable, which lets an event be stored without one.
struct NotaEventosCompanion {
    Campo<std::int64_t> notaId;
    Campo<int> tipo, status;
    Campo<Nulavel<std::string>> justificativa, codigoResposta, mensagemResposta, xmlEventoPath;
    Campo<DataHora> createdAt;

    static NotaEventosCompanion insert(std::int64_t notaId, int tipo);
    ValoresColunas valores() const;
};

// competencia and the two dates are nullable separately, so the struct accepts combinations that
// do not fit tipoFiltro; the caller keeps them consistent.
struct ExportacoesCompanion {
    Campo<std::int64_t> empresaId;
    Campo<int> ambiente, tipoFiltro;
    Campo<Nulavel<std::string>> competencia;
    Campo<Nulavel<DataHora>> dataInicio, dataFim;
    Campo<std::int64_t> quantidadeNotas;
    Campo<std::string> arquivoZipPath;
    Campo<DataHora> exportadaEm;

    static ExportacoesCompanion insert(std::int64_t empresaId, int ambiente, int tipoFiltro,
                                       std::int64_t quantidadeNotas, std::string arquivoZipPath);
    ValoresColunas valores() const;
};

// One link between an export and a note: an export of three notes takes three of these.
struct ExportacaoNotasCompanion {
    Campo<std::int64_t> exportacaoId, notaId;

    static ExportacaoNotasCompanion insert(std::int64_t exportacaoId, std::int64_t notaId);
    ValoresColunas valores() const;
};

// Has no empresaId: an entry leads to a company through its note, when notaId is given.
struct LogEntriesCompanion {
    Campo<int> acao;
    Campo<Nulavel<std::int64_t>> notaId;
    Campo<std::string> detalhe;
    Campo<DataHora> ocorridaEm;

    static LogEntriesCompanion insert(int acao, std::string detalhe);
    ValoresColunas valores() const;
};

}  // namespace quenora
