#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Row types: one per table, field names as the camel-case column names, compared by value.
namespace quenora {

// Date-times are whole seconds since the Unix epoch; shown as local time.
using DataHora = std::chrono::sys_seconds;

struct Empresa {
    std::int64_t id = 0;
    std::string cnpj;
    std::string razaoSocial;
    std::optional<std::string> inscricaoMunicipal;
    std::string codigoMunicipioIbge;
    int opcaoSimplesNacional = 0;
    // Regime de apuração do Simples Nacional (regApTribSN, 1 to 3): only for option 3 (ME/EPP).
    std::optional<int> regimeApuracaoSimplesNacional;
    std::optional<int> regimeEspecialTributacao;
    std::optional<std::int64_t> pTotTribSnEscalada;
    std::string email;
    std::optional<std::string> telefone;
    int ambienteAtivo = 2;
    std::string serieDps = "1";
    std::optional<std::int64_t> ultimaNfseEmitida;
    std::optional<bool> imExigidaMunicipio;
    bool ativa = false;
    DataHora createdAt{};
    DataHora updatedAt{};

    bool operator==(const Empresa&) const = default;
};

struct CertificadoMetaData {
    std::int64_t id = 0;
    std::int64_t empresaId = 0;
    std::string subjectCn;
    DataHora validoDe{};
    DataHora validoAte{};
    DataHora importadoEm{};
    std::string storageKey;

    bool operator==(const CertificadoMetaData&) const = default;
};

// Customer kinds (tomadores.tipo_documento): a Brazilian person or company, or one abroad.
inline constexpr int kTomadorCpf = 1;
inline constexpr int kTomadorCnpj = 2;
inline constexpr int kTomadorExterior = 3;

struct Tomadore {
    std::int64_t id = 0;
    std::int64_t empresaId = 0;
    std::string documento;
    int tipoDocumento = 0;
    std::string nomeRazaoSocial;
    std::string logradouro;
    std::string numero;
    std::optional<std::string> complemento;
    std::string bairro;
    std::string codigoMunicipioIbge;
    std::string cep;
    std::string uf;
    std::optional<std::string> email;
    bool ativo = true;
    DataHora createdAt{};
    DataHora updatedAt{};
    // A customer abroad (kTomadorExterior): `documento` holds the NIF, or is empty with the
    // layout's reason for none (cNaoNIF 0 not informed, 1 exempt, 2 not required); the address is
    // foreign, and the Brazilian fields (CEP, IBGE code, UF) stay empty.
    std::optional<std::string> paisIso;
    std::optional<int> motivoSemNif;
    std::optional<std::string> codigoPostalExterior;
    std::optional<std::string> cidadeExterior;
    std::optional<std::string> estadoProvinciaExterior;

    bool exterior() const { return tipoDocumento == kTomadorExterior; }
    bool operator==(const Tomadore&) const = default;
};

struct Servico {
    std::int64_t id = 0;
    std::int64_t empresaId = 0;
    std::string descricao;
    std::string codigoNbs;
    std::string codigoTributacaoNacionalIss;
    std::int64_t valorPadraoCentavos = 0;
    bool ativo = true;
    DataHora createdAt{};
    DataHora updatedAt{};

    bool operator==(const Servico&) const = default;
};

// ISSQN taxation of a note (tribISSQN).
inline constexpr int kTribIssqnTributavel = 1;
inline constexpr int kTribIssqnImunidade = 2;
inline constexpr int kTribIssqnExportacao = 3;
inline constexpr int kTribIssqnNaoIncidencia = 4;

// The taxation a note declares beyond the ISS of a taxable service: the ISSQN kind with its
// dependent data, the discounts, PIS/COFINS and the federal withholdings. The defaults are the
// plain note (and every note stored before these existed).
struct TributacaoNota {
    int tribIssqn = kTribIssqnTributavel;
    std::optional<int> tipoImunidade;          // tpImunidade 0-5, only with immunity
    std::optional<std::string> paisResultado;  // cPaisResult (ISO 3166 alpha-2), only with export
    std::optional<std::int64_t> descontoIncondicionadoCentavos;
    std::optional<std::int64_t> descontoCondicionadoCentavos;
    std::optional<std::string> cstPisCofins;             // two digits; the PIS/COFINS group goes with it
    std::optional<std::int64_t> aliquotaPisEscalada;     // 165 = 1.65 %
    std::optional<std::int64_t> aliquotaCofinsEscalada;  // 760 = 7.60 %
    bool pisCofinsRetido = false;
    std::optional<std::int64_t> retencaoCpCentavos;
    std::optional<std::int64_t> retencaoIrrfCentavos;
    std::optional<std::int64_t> retencaoCsllCentavos;

    bool operator==(const TributacaoNota&) const = default;
};

// The reasons the layout lists for substituting an NFS-e (subst/cMotivo).
inline constexpr int kMotivoSubstituicaoOutros = 99;

struct Nota {
    std::int64_t id = 0;
    std::int64_t empresaId = 0;
    int ambiente = 0;
    int status = 0;
    std::optional<std::string> chaveAcesso;
    std::optional<std::string> idDps;
    std::string serieDps = "1";
    std::int64_t numeroDps = 1;
    std::string competencia;
    std::int64_t tomadorId = 0;
    std::optional<std::int64_t> servicoId;
    std::string descricaoServico;
    std::string codigoNbs;
    std::string codigoTribIss;
    std::optional<std::string> codigoMunicipioIbgePrestacao;
    std::int64_t valorCentavos = 0;
    std::optional<bool> issRetido;
    std::optional<std::int64_t> baseIssCentavos;
    std::optional<std::int64_t> aliquotaIssEscalada;
    std::optional<std::int64_t> issRetidoCentavos;
    std::optional<std::int64_t> valorLiquidoCentavos;
    std::optional<std::string> observacoes;
    std::optional<std::int64_t> notaOriginalId;
    std::optional<std::string> xmlDpsPath;
    std::optional<std::string> xmlNfsePath;
    std::optional<std::string> danfsePdfPath;
    std::optional<std::string> motivoRejeicaoCodigo;
    std::optional<std::string> motivoRejeicaoMsg;
    std::optional<DataHora> emitidaEm;
    DataHora createdAt{};
    DataHora updatedAt{};
    bool emitidaFora = false;  // imported from the national system, not issued through Quenora
    TributacaoNota tributacao;
    // A substitute note: the reason (01-05, 99) and its text; the substituted note is notaOriginalId.
    std::optional<int> substMotivo;
    std::optional<std::string> substJustificativa;

    bool operator==(const Nota&) const = default;
};

struct NotaEvento {
    std::int64_t id = 0;
    std::int64_t notaId = 0;
    int tipo = 0;
    int status = 1;
    std::optional<std::string> justificativa;
    std::optional<std::string> codigoResposta;
    std::optional<std::string> mensagemResposta;
    std::optional<std::string> xmlEventoPath;
    DataHora createdAt{};

    bool operator==(const NotaEvento&) const = default;
};

struct Exportacoe {
    std::int64_t id = 0;
    std::int64_t empresaId = 0;
    int ambiente = 0;
    int tipoFiltro = 0;
    std::optional<std::string> competencia;
    std::optional<DataHora> dataInicio;
    std::optional<DataHora> dataFim;
    std::int64_t quantidadeNotas = 0;
    std::string arquivoZipPath;
    DataHora exportadaEm{};

    bool operator==(const Exportacoe&) const = default;
};

struct ExportacaoNota {
    std::int64_t exportacaoId = 0;
    std::int64_t notaId = 0;

    bool operator==(const ExportacaoNota&) const = default;
};

struct LogEntry {
    std::int64_t id = 0;
    int acao = 0;
    std::optional<std::int64_t> notaId;
    std::string detalhe;
    DataHora ocorridaEm{};

    bool operator==(const LogEntry&) const = default;
};

struct SincronizacaoNsu {
    std::int64_t empresaId = 0;
    int ambiente = 0;
    std::int64_t ultimoNsu = 0;
    DataHora atualizadoEm{};

    bool operator==(const SincronizacaoNsu&) const = default;
};

struct SincronizacaoPendencia {
    std::int64_t empresaId = 0;
    int ambiente = 0;
    std::int64_t nsu = 0;
    std::string motivo;
    DataHora registradaEm{};

    bool operator==(const SincronizacaoPendencia&) const = default;
};

// Labels of the code sets, as shown everywhere and used in messages.
std::string rotuloAmbiente(int ambiente);
std::string rotuloStatusNota(int status);

}  // namespace quenora
