#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/relogio.h"
#include "services/arquivos/nfse_xml_parser.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/xml_signer.h"
#include "services/emissao/etapa_emissao.h"
#include "services/fiscal/dps_builder.h"
#include "services/log_service.h"
#include "services/sefin/numero_dps_service.h"
#include "services/sefin/sefin_client.h"
#include "services/sefin/sefin_service.h"

namespace quenora {

// What the issuing screen hands to the pipeline.
struct EmissaoInput {
    std::int64_t tomadorId = 0;
    std::string competencia;  // "AAAA-MM"
    std::string codigoNbs;
    std::string codigoTribIss;
    std::int64_t valorCentavos = 0;
    std::string descricaoServico;
    std::optional<std::string> observacoes;
    std::string codigoMunicipioIbgePrestacao;  // as typed; empty: the company's municipality
    bool issRetido = false;
    std::optional<std::int64_t> aliquotaIssEscalada;
    std::optional<std::int64_t> notaId;  // the draft or rejected note being sent again
    TributacaoNota tributacao;
    // Issues the note as the substitute of this authorised note (its own company and
    // environment), with the reason (01-05, 99) and its text.
    std::optional<std::int64_t> notaSubstituidaId;
    std::optional<int> motivoSubstituicao;
    std::optional<std::string> justificativaSubstituicao;

    bool operator==(const EmissaoInput&) const = default;
};

struct EmissaoOutput {
    bool sucesso = false;
    std::optional<std::int64_t> notaId;
    std::optional<std::string> chaveAcesso;
    std::optional<std::string> numeroNfse;
    std::vector<std::string> erros;  // for the screen; empty on success

    bool operator==(const EmissaoOutput&) const = default;
};

// Issues one NFS-e for the active company from end to end: checks, number reservation and
// draft, build, sign, send, retries on the API's known codes, files and the authorised note,
// or the rejected note; the action log either way. Refusals are returned, never thrown.
//
// Never a duplicate NFS-e: before a transport failure or an E0014 is taken as final, the API
// is asked whether this DPS was already processed, and an NFS-e that carries this note's data
// finishes the note instead of a new number being tried. Only the API's refusal with its codes
// rejects a note: after a time-out, a failed connection, an untrustworthy lookup or an answer
// without the NFS-e document, the note stays a draft marked "not confirmed"
// (kCodigoNaoConfirmado), and every later send of an existing note, and confirmarPendentes,
// asks first. A note is authorised only with its NFS-e document in hand. Once the API accepted
// a DPS, its access key is kept on the note before anything else, so a failure while recording
// is finished by the next send without issuing again.
class EmissaoService {
  public:
    static constexpr int kMaximoTentativas = 10;
    static constexpr std::chrono::milliseconds kEsperaE0008{1000};
    // motivoRejeicaoCodigo of a draft whose last send may or may not have reached the API.
    static constexpr std::string_view kCodigoNaoConfirmado = "ENVIO_NAO_CONFIRMADO";

    // How the pipeline waits before resending after E0008 (tests pass a recorder).
    using Espera = std::function<void(std::chrono::milliseconds)>;

    struct Dependencias {
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<CertificadoMetaRepo> certificadosMeta;
        std::shared_ptr<CertificadoService> certificados;
        std::shared_ptr<TomadorRepo> tomadores;
        std::shared_ptr<NotaRepo> notas;
        std::shared_ptr<NumeroDpsService> numeros;
        std::shared_ptr<SefinClient> client;
        std::shared_ptr<SefinService> sefin;
        std::shared_ptr<const DpsBuilder> dpsBuilder;
        std::shared_ptr<const XmlSigner> signer;
        std::shared_ptr<const NotaArquivoService> arquivos;
        std::shared_ptr<LogService> log;
        std::shared_ptr<AppLogger> logger;       // default: AppLogger
        std::shared_ptr<const Relogio> relogio;  // default: the system clock
        Espera esperar;                          // default: std::this_thread::sleep_for
    };

    explicit EmissaoService(Dependencias dependencias);

    // `progresso`, when given, hears each step as it starts.
    EmissaoOutput emitir(const EmissaoInput& entrada, const ObservadorEmissao& progresso = {});

    // Settles, without sending anything, the active company's drafts whose last send was not
    // confirmed or whose recording did not finish: each one the API holds for this note becomes
    // authorised with its three files; the others wait for the next lookup. The application
    // calls it after opening. Returns the ids of the notes authorised.
    std::vector<std::int64_t> confirmarPendentes();

    // "DPS" + IBGE(7) + "2" + CNPJ(14) + série(5) + número(15); std::logic_error when the
    // result is not 45 characters long.
    static std::string _gerarIdDps(std::string_view cnpj, std::string_view codigoMunicipioIbge,
                                   std::int64_t numeroDps, std::string_view serie);

  private:
    struct Envio;
    struct Autorizacao;
    struct ConsultaEnvio;

    std::optional<EmissaoOutput> _conferirDados(Envio& envio);
    std::optional<EmissaoOutput> _conferirSubstituida(Envio& envio);
    std::optional<EmissaoOutput> _prepararNota(Envio& envio);
    void _reservarRascunho(Envio& envio);
    std::optional<EmissaoOutput> _carregarEdicao(Envio& envio);
    std::optional<EmissaoOutput> _configurarCertificado(Envio& envio);
    std::optional<EmissaoOutput> _extrairChave(Envio& envio);
    std::optional<EmissaoOutput> _verificarEnvioAnterior(Envio& envio);
    bool _confirmarPendente(const Empresa& empresa, const Nota& nota);
    std::string _montarEAssinar(const Envio& envio) const;
    void _avancarNumero(Envio& envio);

    // The sends, one function per kind of answer.
    struct Desfecho;
    EmissaoOutput _enviar(Envio& envio);
    Desfecho _tentar(Envio& envio, int tentativa);
    Desfecho _lerResposta(Envio& envio, EmissaoResult resultado, const std::string& xml, int tentativa);
    Autorizacao _autorizacaoDaResposta(const EmissaoResult& resultado, const std::string& xml) const;
    Desfecho _aoResponderSemAutorizacao(Envio& envio, const std::string& xml, const char* motivo);
    Desfecho _alternarIm(Envio& envio);
    std::optional<Desfecho> _aoNumeroEmUso(Envio& envio, const std::vector<SefinErro>& erros, int tentativa);
    Desfecho _aoRecusar(Envio& envio, const std::vector<SefinErro>& erros, int tentativa);
    Desfecho _aoFalharConexao(Envio& envio, const NetworkException& erro, const std::string& xml);

    ConsultaEnvio _consultarEnvio(const Envio& envio);
    bool _autorizacaoConfere(const Envio& envio, const EmissaoResult& resultado) const;

    // Recording an NFS-e the API issued, step by step.
    struct DocumentosGuardados;
    EmissaoOutput _concluirAutorizada(Envio& envio, const Autorizacao& autorizacao);
    bool _documentoConfere(const Envio& envio, const Autorizacao& autorizacao) const;
    std::optional<NfseValoresIss> _valoresIssFinais(const Autorizacao& autorizacao) const;
    DocumentosGuardados _guardarDocumentos(const Envio& envio, const Autorizacao& autorizacao);
    void _guardarChave(const Envio& envio, const Autorizacao& autorizacao,
                       const DocumentosGuardados& documentos);
    void _confirmarImENumero(const Envio& envio);
    NotasCompanion _dadosAutorizada(const Envio& envio, const Autorizacao& autorizacao,
                                    const std::optional<NfseValoresIss>& valores,
                                    const DocumentosGuardados& documentos) const;
    EmissaoOutput _registrarAutorizada(std::int64_t id, const Autorizacao& autorizacao,
                                       const NotasCompanion& dados,
                                       std::optional<std::int64_t> substituida = std::nullopt);
    EmissaoOutput _concluirRegistroPendente(Envio& envio);
    EmissaoOutput _rejeitar(Envio& envio, std::vector<std::string> mensagens,
                            std::optional<SefinErro> primeiro = std::nullopt);
    EmissaoOutput _deixarNaoConfirmada(Envio& envio, const std::string& mensagem);

    NotasCompanion _conteudo(const Envio& envio) const;
    DataHora _agora() const;
    Autorizacao _autorizacaoDaConsulta(const ConsultaEnvio& consulta) const;

    Dependencias _d;
    NfseXmlParser _parser;

    // The signing key of the last certificate read, kept while the stored file and password
    // stay the same: reading a PKCS#12 costs milliseconds on every issue otherwise.
    struct ChaveGuardada;
    std::shared_ptr<const ChaveGuardada> _chaveGuardada;
    std::mutex _mutexChave;
};

}  // namespace quenora
