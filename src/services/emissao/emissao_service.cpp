#include "services/emissao/emissao_service.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core/errors/app_exception.h"
#include "core/formatters/data_hora_iso.h"
#include "core/formatters/numero_nota.h"
#include "core/utils/texto.h"
#include "core/utils/texto_sefin.h"
#include "core/validators/obrigatorio_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "core/validators/serie_dps_validator.h"
#include "services/arquivos/dps_da_nfse.h"
#include "services/arquivos/xml_nfse_p.h"
#include "services/certificados/pem_key_info.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/fiscal/iss_retention_calculator.h"
#include "services/fiscal/valores_nota.h"
#include "services/sefin/conferencia_documentos.h"

namespace quenora {

namespace {

const std::string kTag = "[EmissaoService] ";

constexpr const char* kSemEmpresa = "Nenhuma empresa cadastrada. Configure a empresa primeiro.";
constexpr const char* kSemCertificado = "Nenhum certificado digital cadastrado.";
constexpr const char* kCertificadoExpirado = "Certificado digital expirado. Renove para emitir notas.";
constexpr const char* kTomadorNaoEncontrado = "Tomador não encontrado.";
constexpr const char* kSemAliquota = "Informe a alíquota do ISS para calcular a retenção.";
constexpr const char* kConfiraIss = "Confira a base, a alíquota e o valor da nota.";
constexpr const char* kNotaNaoEncontrada = "Nota não encontrada para edição.";
constexpr const char* kCertificadoNaoArmazenado = "Certificado não encontrado no armazenamento seguro.";
constexpr const char* kErroDesconhecido = "Erro desconhecido na emissão.";
constexpr const char* kErroInterno =
    "Não foi possível concluir a emissão por um erro interno. A nota continua salva; tente novamente e, se o "
    "erro persistir, consulte o suporte.";
constexpr const char* kRespostaSemAutorizacao =
    "O Sistema Nacional respondeu ao envio sem confirmar a autorização da NFS-e.";
constexpr const char* kRespostaSemDocumento =
    "A resposta do Sistema Nacional veio sem o XML da NFS-e; a emissão será confirmada por uma nova "
    "consulta.";
// Reservations of a new note's number before a conflict is given up to.
constexpr int kMaximoReservas = 5;
constexpr const char* kMaximoTentativasE0014 = "Máximo de tentativas excedido para E0014.";
constexpr const char* kOpcaoSimplesAusente =
    "Escolha a opção pelo Simples Nacional da empresa em Configuração.";
constexpr const char* kCorrijaEmConfiguracao = " Corrija na Configuração da empresa.";
constexpr const char* kNotaDeOutraEmpresa =
    "Esta nota pertence a outra empresa. Ative a empresa da nota para enviá-la.";
constexpr const char* kAvisoNaoConfirmada =
    "Não foi possível confirmar com o Sistema Nacional se a NFS-e foi emitida. A nota continua como "
    "rascunho: envie-a novamente para confirmar (a consulta feita antes do reenvio evita uma NFS-e em "
    "duplicidade).";

std::string notaDeOutroAmbiente(int ambiente) {
    return "Esta nota foi criada no ambiente " + rotuloAmbiente(ambiente) +
           ". Mude a empresa para esse ambiente para enviá-la.";
}

// The detail of the failure goes to the log; the user is told what to do.
std::string registroPendente(const std::optional<std::string>& chave) {
    return "A NFS-e foi emitida" + (chave ? " (chave " + *chave + ")" : std::string()) +
           ", mas não foi possível registrá-la nesta nota. Envie a nota novamente para concluir o registro.";
}

// Our own errors carry a Portuguese sentence; a library's text never reaches the screen.
std::string mensagemDoErro(const std::exception& erro, const char* alternativa) {
    const auto* app = dynamic_cast<const AppException*>(&erro);
    return app != nullptr && dynamic_cast<const DatabaseException*>(&erro) == nullptr
               ? app->message()
               : std::string(alternativa);
}

std::string simNao(bool valor) {
    return valor ? "true" : "false";
}

EmissaoOutput falha(std::string mensagem, std::optional<std::int64_t> notaId = std::nullopt) {
    EmissaoOutput saida;
    saida.notaId = notaId;
    saida.erros.push_back(std::move(mensagem));
    return saida;
}

bool temCodigo(const std::vector<SefinErro>& erros, std::string_view codigo) {
    return std::any_of(erros.begin(), erros.end(), [&](const SefinErro& e) { return e.codigo == codigo; });
}

std::string juntar(const std::vector<std::string>& partes, std::string_view separador) {
    std::string texto;
    for (const auto& parte : partes) {
        if (!texto.empty()) {
            texto += separador;
        }
        texto += parte;
    }
    return texto;
}

// The API answers an NFS-e document, or, on a success without one, some other text (the
// answer's JSON) that is not the NFS-e and must not be stored or read as one.
bool pareceXml(std::string_view texto) {
    const auto inicio = texto.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return inicio != std::string_view::npos && texto[inicio] == '<';
}

std::string lerTexto(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::runtime_error("não foi possível ler " + arquivo.string());
    }
    return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

// What tells one DPS of a provider from another with the same number: the customer, the
// value, the competência and the service.
struct ConteudoDps {
    std::string cnpjPrestador;
    std::string documentoTomador;
    std::string valorServico;  // as written in the DPS ("1500.00")
    std::string competencia;   // dCompet ("2025-03-01")
    std::string codigoTributacao;

    bool operator==(const ConteudoDps&) const = default;
};

ConteudoDps conteudoDe(const std::string& cnpj, const std::string& documentoTomador,
                       std::int64_t valorCentavos, const std::string& competencia,
                       const std::string& codigoTribIss) {
    return {cnpj, documentoTomador, DpsBuilder::_formatValor(valorCentavos), competencia + "-01",
            codigoTribIss};
}

struct LeituraNfse {
    std::optional<std::string> numero;
    std::optional<std::string> dhProc;
    std::optional<ConteudoDps> dps;  // from the DPS the NFS-e carries
};

LeituraNfse lerNfse(std::string_view xml) noexcept {
    using namespace xmlnfse;
    LeituraNfse leitura;
    try {
        const auto doc = lerXml(xml);
        const xmlNode* topo = raiz(*doc);
        if (topo == nullptr) {
            return leitura;
        }
        auto texto = [](const xmlNode* no) -> std::optional<std::string> {
            if (no == nullptr) {
                return std::nullopt;
            }
            return aparar(textoInterno(no));
        };
        if (const xmlNode* inf = filho(topo, "infNFSe")) {
            leitura.numero = texto(filho(inf, "nNFSe"));
            leitura.dhProc = texto(filho(inf, "dhProc"));
        }
        if (const xmlNode* dps = descendente(topo, "infDPS")) {
            const xmlNode* toma = filho(dps, "toma");
            const xmlNode* documento = toma == nullptr ? nullptr : filho(toma, "CNPJ");
            if (toma != nullptr && documento == nullptr) {
                documento = filho(toma, "CPF");
            }
            leitura.dps =
                ConteudoDps{texto(caminho(dps, "prest/CNPJ")).value_or(""), texto(documento).value_or(""),
                            texto(caminho(dps, "valores/vServPrest/vServ")).value_or(""),
                            texto(filho(dps, "dCompet")).value_or(""),
                            texto(caminho(dps, "serv/cServ/cTribNac")).value_or("")};
        }
    } catch (...) {
        // An unreadable document simply tells nothing.
    }
    return leitura;
}

// The customer's single-line fields that the API's rule would refuse, named by the first one.
std::optional<std::string> recusaDeTextoDoTomador(const Tomadore& tomador) {
    using namespace texto_sefin;
    const auto opcional = [](const std::optional<std::string>& valor) {
        return valor ? std::string_view(*valor) : std::string_view();
    };
    const std::pair<std::string_view, const CampoLinha*> campos[] = {
        {tomador.logradouro, &kLogradouro},
        {tomador.numero, &kNumero},
        {opcional(tomador.complemento), &kComplemento},
        {tomador.bairro, &kBairro},
        {opcional(tomador.email), &kEmail},
    };
    for (const auto& [valor, campo] : campos) {
        if (const auto recusado = normalizarLinha(valor).caractereRecusado) {
            return mensagemCaractereRecusado(*campo, *recusado);
        }
    }
    return std::nullopt;
}

// The signature value of a signed document: unique to one signed DPS (its dhEmi differs
// from one attempt to the next).
std::optional<std::string> valorDaAssinatura(std::string_view xml) {
    const auto inicio = xml.find("<SignatureValue>");
    const auto fim = xml.find("</SignatureValue>");
    if (inicio == std::string_view::npos || fim == std::string_view::npos || fim < inicio) {
        return std::nullopt;
    }
    return std::string(xml.substr(inicio, fim - inicio));
}

}  // namespace

// The state of one call of emitir.
struct EmissaoService::Envio {
    const EmissaoInput& entrada;
    Empresa empresa;
    std::string serie;  // the company's; an edited note keeps its own
    Tomadore tomador;
    std::string localPrestacao;
    std::int64_t issRetidoCentavos = 0;
    std::int64_t valorLiquidoCentavos = 0;
    std::optional<std::string> chaveSubstituida;  // of entrada.notaSubstituidaId

    std::int64_t notaId = 0;
    std::int64_t numero = 0;
    std::optional<Nota> anterior;  // an edited note as it was stored before this call
    std::optional<PemKeyInfo> chave;
    std::optional<Segredo> certificadoBytes;  // the stored PKCS#12 and its password
    std::optional<Segredo> senha;

    bool temIm = false;
    bool imExigida = true;
    bool jaAlternou = false;
    // The note's earlier send may have reached the API: failures keep it a draft.
    bool naoConfirmada = false;
    // The API accepted the note's DPS already; only the recording is left.
    bool registroPendente = false;
    const ObservadorEmissao* progresso = nullptr;

    void avisar(EtapaEmissao::Tipo tipo, std::string texto) const {
        if (progresso != nullptr && *progresso) {
            (*progresso)(EtapaEmissao{tipo, std::move(texto)});
        }
    }

    std::optional<std::string> idDps() const {
        try {
            return _gerarIdDps(empresa.cnpj, empresa.codigoMunicipioIbge, numero, serie);
        } catch (const std::logic_error&) {
            return std::nullopt;  // such an Id is never sent
        }
    }
};

struct EmissaoService::ChaveGuardada {
    Segredo certificadoBytes;
    Segredo senha;
    PemKeyInfo chave;
};

// An NFS-e the API issued for this note's DPS.
struct EmissaoService::Autorizacao {
    std::optional<std::string> chaveAcesso;
    std::optional<std::string> numeroNfse;
    DataHora dataEmissao{};
    std::string xmlNfse;                // empty when the API returned no NFS-e document
    std::optional<std::string> xmlDps;  // the signed DPS, when it is known to be the one issued
    bool restaurarConteudoAnterior = false;
};

// What the API knows of the DPS Id of the note's current number.
struct EmissaoService::ConsultaEnvio {
    enum class Situacao { ausente, nossa, deOutro, indeterminada };
    Situacao situacao = Situacao::ausente;
    std::string chaveAcesso;
    std::string xmlNfse;
    std::string erro;
    bool doConteudoAnterior = false;  // matched the edited note as it was before this call
};

EmissaoService::EmissaoService(Dependencias dependencias) : _d(std::move(dependencias)) {
    if (!_d.logger) {
        _d.logger = std::make_shared<AppLogger>();
    }
    if (!_d.relogio) {
        _d.relogio = Relogio::sistema();
    }
    if (!_d.esperar) {
        _d.esperar = [](std::chrono::milliseconds duracao) { std::this_thread::sleep_for(duracao); };
    }
}

std::string EmissaoService::_gerarIdDps(std::string_view cnpj, std::string_view codigoMunicipioIbge,
                                        std::int64_t numeroDps, std::string_view serie) {
    return DpsBuilder::_gerarIdDps(codigoMunicipioIbge, cnpj, serie, numeroDps);
}

DataHora EmissaoService::_agora() const {
    return _d.relogio->agora();
}

// The note's authorisation as the API's lookup found it (its document, number and processing time).
EmissaoService::Autorizacao EmissaoService::_autorizacaoDaConsulta(const ConsultaEnvio& consulta) const {
    const LeituraNfse leitura = lerNfse(consulta.xmlNfse);
    Autorizacao autorizacao;
    autorizacao.chaveAcesso = consulta.chaveAcesso;
    autorizacao.numeroNfse = leitura.numero;
    autorizacao.dataEmissao =
        (leitura.dhProc ? lerInstanteIso(*leitura.dhProc, *_d.relogio) : std::nullopt).value_or(_agora());
    autorizacao.xmlNfse = consulta.xmlNfse;
    autorizacao.restaurarConteudoAnterior = consulta.doConteudoAnterior;
    return autorizacao;
}

EmissaoOutput EmissaoService::emitir(const EmissaoInput& original, const ObservadorEmissao& progresso) {
    _d.logger->info(kTag + "emitir iniciado: tomadorId=" + std::to_string(original.tomadorId));
    // The observations go out (and are stored) as the API's single-line rule makes them.
    EmissaoInput entrada = original;
    if (entrada.observacoes) {
        auto linha = texto_sefin::normalizarLinha(*entrada.observacoes);
        if (linha.caractereRecusado) {
            return falha(
                texto_sefin::mensagemCaractereRecusado(texto_sefin::kObservacoes, *linha.caractereRecusado));
        }
        entrada.observacoes =
            linha.valor.empty() ? std::nullopt : std::optional<std::string>(std::move(linha.valor));
    }
    Envio envio{entrada};
    envio.progresso = &progresso;
    envio.avisar(EtapaEmissao::Tipo::conferindo, "Conferindo os dados…");
    if (auto saida = _conferirDados(envio)) {
        return *saida;
    }
    if (auto saida = _prepararNota(envio)) {
        return *saida;
    }
    if (auto saida = _configurarCertificado(envio)) {
        return *saida;
    }
    if (envio.registroPendente) {
        return _concluirRegistroPendente(envio);
    }
    if (auto saida = _extrairChave(envio)) {
        return *saida;
    }
    const auto& im = envio.empresa.inscricaoMunicipal;
    envio.temIm = im.has_value() && !im->empty();
    envio.imExigida = envio.empresa.imExigidaMunicipio.value_or(true);
    envio.jaAlternou = false;
    if (envio.anterior) {
        if (auto saida = _verificarEnvioAnterior(envio)) {
            return *saida;
        }
    }
    return _enviar(envio);
}

// The checks before anything is written: the company, its certificate, the series, the
// customer, the place of service and the ISS retention.
std::optional<EmissaoOutput> EmissaoService::_conferirDados(Envio& envio) {
    const EmissaoInput& entrada = envio.entrada;
    auto empresa = _d.empresas->obterAtiva();
    if (!empresa) {
        _d.logger->info(kTag + "nenhuma empresa cadastrada");
        return falha(kSemEmpresa);
    }
    envio.empresa = std::move(*empresa);
    _d.logger->info(kTag + "empresa: cnpj=" + envio.empresa.cnpj +
                    ", ambiente=" + std::to_string(envio.empresa.ambienteAtivo));
    // The layout admits only 1 to 3; 0 means the option was never chosen.
    if (envio.empresa.opcaoSimplesNacional < 1 || envio.empresa.opcaoSimplesNacional > 3) {
        _d.logger->info(kTag + "opção pelo Simples Nacional não escolhida: " +
                        std::to_string(envio.empresa.opcaoSimplesNacional));
        return falha(kOpcaoSimplesAusente);
    }
    // The API refuses these combinations of the regime (E0166, E0174, E0175): the company's
    // configuration is what to correct, before anything is numbered or sent.
    if (auto recusa = RegimeTributarioValidator::validar(
            envio.empresa.opcaoSimplesNacional,
            RegimeTributarioValidator::regimeApuracaoEfetivo(envio.empresa.opcaoSimplesNacional,
                                                             envio.empresa.regimeApuracaoSimplesNacional),
            envio.empresa.regimeEspecialTributacao)) {
        _d.logger->info(kTag + "regime tributário recusado (" + recusa->codigo + ")");
        return falha(recusa->mensagem + kCorrijaEmConfiguracao);
    }

    const auto certificado = _d.certificadosMeta->obterPorEmpresa(envio.empresa.id);
    if (!certificado) {
        _d.logger->info(kTag + "nenhum certificado cadastrado");
        return falha(kSemCertificado);
    }
    _d.logger->info(kTag + "certificado: " + certificado->subjectCn);
    const auto info = CertificadoInfo::deMetadados(*certificado);
    if (_d.certificados->estado(info) == CertificadoEstado::aindaNaoValido) {
        _d.logger->info(kTag + "certificado ainda não válido");
        return falha(_d.certificados->mensagemAlerta(info).value_or(kCertificadoExpirado));
    }
    if (!_d.certificados->podeEmitir(info)) {
        _d.logger->info(kTag + "certificado expirado");
        return falha(kCertificadoExpirado);
    }

    envio.serie = envio.empresa.serieDps;
    if (auto mensagem = SerieDpsValidator::validate(std::string_view(envio.serie))) {
        return falha(*mensagem);
    }

    auto tomador = _d.tomadores->obterPorId(entrada.tomadorId);
    if (!tomador) {
        _d.logger->info(kTag + "tomador não encontrado: " + std::to_string(entrada.tomadorId));
        return falha(kTomadorNaoEncontrado);
    }
    envio.tomador = std::move(*tomador);
    _d.logger->info(kTag + "tomador: " + envio.tomador.nomeRazaoSocial);
    if (auto mensagem = recusaDeTextoDoTomador(envio.tomador)) {
        _d.logger->info(kTag + "tomador com texto recusado: " + *mensagem);
        return falha(*mensagem);
    }
    // Before numbering: a note the layout cannot carry must not use up a DPS number.
    if (auto mensagem = DpsBuilder::recusaCnpjAlfanumericoPrestador(envio.empresa.cnpj)) {
        return falha(*mensagem);
    }
    if (auto mensagem = DpsBuilder::recusaCnpjAlfanumericoTomador(
            envio.tomador.nomeRazaoSocial, envio.tomador.tipoDocumento, envio.tomador.documento)) {
        return falha(*mensagem);
    }

    const std::string_view local = texto::aparar(entrada.codigoMunicipioIbgePrestacao);
    if (!local.empty()) {
        if (auto mensagem = ObrigatorioValidator::validateCodigoIbge(local)) {
            return falha(*mensagem);
        }
        envio.localPrestacao = texto::extrairDigitos(local);
    } else {
        envio.localPrestacao = envio.empresa.codigoMunicipioIbge;
    }

    if (entrada.issRetido) {
        if (!entrada.aliquotaIssEscalada) {
            return falha(kSemAliquota);
        }
        try {
            const auto previa = IssRetentionCalculator::calcular(
                *entrada.aliquotaIssEscalada, entrada.valorCentavos, entrada.valorCentavos);
            envio.issRetidoCentavos = previa.issRetidoCentavos;
            envio.valorLiquidoCentavos = previa.valorLiquidoCentavos;
        } catch (const std::invalid_argument&) {
            return falha(kConfiraIss);
        }
    } else {
        envio.issRetidoCentavos = 0;
        envio.valorLiquidoCentavos = entrada.valorCentavos;
    }
    envio.valorLiquidoCentavos =
        calcularValoresNota(entrada.valorCentavos, envio.issRetidoCentavos, entrada.tributacao)
            .valorLiquidoCentavos;
    if (entrada.notaSubstituidaId) {
        return _conferirSubstituida(envio);
    }
    return std::nullopt;
}

// Only an authorised note of this company and environment, with its access key, is substituted.
std::optional<EmissaoOutput> EmissaoService::_conferirSubstituida(Envio& envio) {
    const std::int64_t id = *envio.entrada.notaSubstituidaId;
    const auto original = _d.notas->obterPorId(id);
    if (!original || original->empresaId != envio.empresa.id ||
        original->ambiente != envio.empresa.ambienteAtivo) {
        _d.logger->info(kTag + "nota a substituir não encontrada: " + std::to_string(id));
        return falha(kNotaNaoEncontrada);
    }
    if (original->status != 2 || !original->chaveAcesso) {
        _d.logger->info(kTag + "nota a substituir #" + std::to_string(id) + " está " +
                        rotuloStatusNota(original->status));
        return falha("Só uma nota autorizada pode ser substituída; " +
                     NumeroNota::titulo(original->chaveAcesso, original->numeroDps) + " está " +
                     rotuloStatusNota(original->status) + ".");
    }
    envio.chaveSubstituida = original->chaveAcesso;
    return std::nullopt;
}

// The note's own data as given on the form (everything but company, environment, series and
// number).
NotasCompanion EmissaoService::_conteudo(const Envio& envio) const {
    const EmissaoInput& entrada = envio.entrada;
    NotasCompanion dados;
    dados.competencia = entrada.competencia;
    dados.tomadorId = entrada.tomadorId;
    dados.descricaoServico = entrada.descricaoServico;
    dados.codigoNbs = entrada.codigoNbs;
    dados.codigoTribIss = entrada.codigoTribIss;
    dados.codigoMunicipioIbgePrestacao.emplace(envio.localPrestacao);
    dados.valorCentavos = entrada.valorCentavos;
    dados.observacoes.emplace(entrada.observacoes);
    dados.issRetido.emplace(entrada.issRetido);
    dados.baseIssCentavos.emplace(entrada.issRetido ? std::optional(entrada.valorCentavos) : std::nullopt);
    dados.aliquotaIssEscalada.emplace(entrada.issRetido ? entrada.aliquotaIssEscalada : std::nullopt);
    dados.issRetidoCentavos.emplace(envio.issRetidoCentavos);
    dados.valorLiquidoCentavos.emplace(envio.valorLiquidoCentavos);
    dados.tributacao = entrada.tributacao;
    dados.notaOriginalId.emplace(entrada.notaSubstituidaId);
    dados.substMotivo.emplace(entrada.notaSubstituidaId ? entrada.motivoSubstituicao : std::nullopt);
    dados.substJustificativa.emplace(entrada.notaSubstituidaId ? entrada.justificativaSubstituicao
                                                               : std::nullopt);
    return dados;
}

// The note to send: a new draft under the counter's lock, or the edited note reset to draft.
std::optional<EmissaoOutput> EmissaoService::_prepararNota(Envio& envio) {
    if (!envio.entrada.notaId) {
        _reservarRascunho(envio);
        return std::nullopt;
    }
    return _carregarEdicao(envio);
}

// The reservation holds across processes (one write transaction), so a conflict is left only
// to writers that do not reserve this way, or to a database held past the busy timeout: the
// reservation is tried again, with the number read afresh, before the error is given up to.
void EmissaoService::_reservarRascunho(Envio& envio) {
    const Empresa& empresa = envio.empresa;
    NotasCompanion dados = _conteudo(envio);
    dados.empresaId = empresa.id;
    dados.ambiente = empresa.ambienteAtivo;
    dados.serieDps = envio.serie;
    for (int tentativa = 1;; ++tentativa) {
        try {
            const auto reserva =
                _d.numeros->reservar(empresa.ambienteAtivo, empresa.cnpj, empresa.id, envio.serie,
                                     empresa.ultimaNfseEmitida, [&](std::int64_t numero) {
                                         envio.numero = numero;
                                         dados.numeroDps = numero;
                                         dados.idDps.emplace(envio.idDps());
                                         return _d.notas->inserir(dados);
                                     });
            envio.notaId = reserva.notaId;
            envio.numero = reserva.numero;
            break;
        } catch (const DatabaseException& erro) {
            if (tentativa >= kMaximoReservas || !(erro.violouUnicidade() || erro.bancoOcupado())) {
                throw;
            }
            _d.logger->info(kTag + "reserva do número em conflito (tentativa " + std::to_string(tentativa) +
                            "): " + erro.message() + "; reservando de novo");
        }
    }
    _d.logger->info(kTag + "rascunho criado: notaId=" + std::to_string(envio.notaId) +
                    ", numeroDps=" + std::to_string(envio.numero));
}

std::optional<EmissaoOutput> EmissaoService::_carregarEdicao(Envio& envio) {
    const std::int64_t id = *envio.entrada.notaId;
    auto nota = _d.notas->obterPorId(id);
    if (!nota) {
        _d.logger->info(kTag + "nota existente não encontrada: " + std::to_string(id));
        return falha(kNotaNaoEncontrada, id);
    }
    // The note's number belongs to its own company, environment and series.
    if (nota->empresaId != envio.empresa.id) {
        _d.logger->info(kTag + "nota #" + std::to_string(id) + " é de outra empresa");
        return falha(kNotaDeOutraEmpresa, id);
    }
    if (nota->ambiente != envio.empresa.ambienteAtivo) {
        _d.logger->info(kTag + "nota #" + std::to_string(id) + " é do ambiente " +
                        std::to_string(nota->ambiente));
        return falha(notaDeOutroAmbiente(nota->ambiente), id);
    }
    // An issued note (settled meanwhile by a lookup, a sync or another window) is never sent again.
    if (nota->status == 2 || nota->status == 4 || nota->status == 5) {
        _d.logger->info(kTag + "nota #" + std::to_string(id) + " já está " + rotuloStatusNota(nota->status));
        return falha(NumeroNota::titulo(nota->chaveAcesso, nota->numeroDps) + " já está " +
                         rotuloStatusNota(nota->status) + " no Sistema Nacional; nada foi enviado.",
                     id);
    }
    envio.notaId = id;
    envio.numero = nota->numeroDps;
    envio.serie = nota->serieDps;
    _d.logger->info(kTag + "editando nota existente: notaId=" + std::to_string(id) +
                    ", numeroDps=" + std::to_string(envio.numero));
    envio.anterior = nota;

    if (nota->status == 0 && nota->chaveAcesso) {
        envio.registroPendente = true;
        return std::nullopt;
    }
    envio.naoConfirmada = nota->status == 0 && nota->motivoRejeicaoCodigo == kCodigoNaoConfirmado;

    NotasCompanion dados = _conteudo(envio);
    dados.status = 0;
    dados.idDps.emplace(envio.idDps());
    if (!envio.naoConfirmada) {
        dados.motivoRejeicaoCodigo.emplace();
        dados.motivoRejeicaoMsg.emplace();
    }
    dados.updatedAt = _agora();
    _d.notas->atualizar(id, dados);
    return std::nullopt;
}

// The company's PKCS#12 and password from the secure store, and the API client set up with them.
std::optional<EmissaoOutput> EmissaoService::_configurarCertificado(Envio& envio) {
    const Empresa& empresa = envio.empresa;
    _d.logger->info(kTag + "carregando certificado do storage...");
    envio.certificadoBytes = _d.certificados->obterBytes(empresa.id);
    envio.senha = _d.certificados->obterSenha(empresa.id);
    const auto& bytes = envio.certificadoBytes;
    const auto& senha = envio.senha;
    if (!bytes || !senha) {
        _d.logger->info(kTag + "certificado não encontrado no storage");
        return _rejeitar(envio, {kCertificadoNaoArmazenado});
    }
    _d.logger->info(kTag + "certificado carregado do storage");
    if (!_d.client->estaConfiguradoPara(empresa.id, empresa.ambienteAtivo, bytes->bytes())) {
        _d.logger->info(kTag + "configurando SefinClient com certificado...");
        _d.client->configurar(empresa.ambienteAtivo, bytes->bytes(), empresa.id, senha->texto());
        _d.logger->info(kTag + "SefinClient configurado");
    }
    return std::nullopt;
}

// The signing key, read once for all attempts (and kept while the certificate stays the same).
std::optional<EmissaoOutput> EmissaoService::_extrairChave(Envio& envio) {
    _d.logger->info(kTag + "extraindo key material para assinatura...");
    try {
        std::lock_guard trava(_mutexChave);
        // Read by _configurarCertificado just before.
        const Segredo& bytes = envio.certificadoBytes.value();
        const Segredo& senha = envio.senha.value();
        if (!_chaveGuardada || _chaveGuardada->certificadoBytes != bytes || _chaveGuardada->senha != senha) {
            _chaveGuardada.reset();
            const KeyMaterial material =
                Pkcs12Parser(_d.logger).extrairKeyMaterial(bytes.bytes(), senha.texto());
            _chaveGuardada = std::make_shared<const ChaveGuardada>(ChaveGuardada{
                bytes, senha, PemKeyInfo(material.privateKeyPem.texto(), material.certificateDer)});
        }
        envio.chave.emplace(_chaveGuardada->chave);
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro ao extrair key material: " + textoDoErro(erro));
        return _rejeitar(envio, {"Erro ao extrair chave do certificado: " + textoDoErro(erro)});
    }
    _d.logger->info(kTag + "key material extraído para assinatura");
    return std::nullopt;
}

EmissaoService::ConsultaEnvio EmissaoService::_consultarEnvio(const Envio& envio) {
    using Situacao = ConsultaEnvio::Situacao;
    ConsultaEnvio consulta;
    const auto idDps = envio.idDps();
    if (!idDps) {
        return consulta;
    }
    envio.avisar(EtapaEmissao::Tipo::confirmandoEnvioAnterior, "Confirmando um envio anterior…");
    try {
        const auto chave = _d.sefin->consultarDps(*idDps);
        if (!chave) {
            consulta.situacao = Situacao::ausente;
        } else if (!conferencia::chavePertenceADps(*chave, envio.empresa.codigoMunicipioIbge,
                                                   envio.empresa.cnpj)) {
            consulta.situacao = Situacao::indeterminada;
            consulta.erro = "chave de acesso que não pertence a esta DPS: " + chave->substr(0, 100);
        } else {
            consulta.chaveAcesso = *chave;
            auto xml = _d.sefin->consultarNfse(*chave);
            if (!xml) {
                consulta.situacao = Situacao::indeterminada;
                consulta.erro = "NFS-e " + *chave + " não encontrada pela chave de acesso.";
            } else if (!conferencia::nfseConfere(*xml, *chave, *idDps)) {
                consulta.situacao = Situacao::indeterminada;
                consulta.erro = "NFS-e da consulta não corresponde à chave " + *chave + " e à DPS " + *idDps;
            } else {
                consulta.xmlNfse = std::move(*xml);
                const auto conteudo = lerNfse(consulta.xmlNfse).dps;
                const Empresa& empresa = envio.empresa;
                const EmissaoInput& entrada = envio.entrada;
                const ConteudoDps atual =
                    conteudoDe(empresa.cnpj, envio.tomador.documento, entrada.valorCentavos,
                               entrada.competencia, entrada.codigoTribIss);
                if (conteudo && *conteudo == atual) {
                    consulta.situacao = Situacao::nossa;
                } else if (conteudo && envio.anterior) {
                    const Nota& nota = *envio.anterior;
                    const auto tomador = nota.tomadorId == envio.tomador.id
                                             ? std::optional(envio.tomador)
                                             : _d.tomadores->obterPorId(nota.tomadorId);
                    const bool igual =
                        tomador &&
                        *conteudo == conteudoDe(empresa.cnpj, tomador->documento, nota.valorCentavos,
                                                nota.competencia, nota.codigoTribIss);
                    consulta.situacao = igual ? Situacao::nossa : Situacao::deOutro;
                    consulta.doConteudoAnterior = igual;
                } else {
                    consulta.situacao = Situacao::deOutro;
                }
            }
        }
    } catch (const std::exception& erro) {
        consulta.situacao = Situacao::indeterminada;
        consulta.erro = textoDoErro(erro);
        if (const auto* app = dynamic_cast<const AppException*>(&erro); app != nullptr && app->detail()) {
            consulta.erro += " (" + *app->detail() + ")";
        }
    }
    static constexpr const char* kNomes[] = {"não processada", "processada para esta nota",
                                             "processada com outros dados", "sem resposta"};
    _d.logger->info(kTag + "consulta da DPS " + *idDps + ": " + kNomes[static_cast<int>(consulta.situacao)] +
                    (consulta.chaveAcesso.empty() ? "" : ", chave=" + consulta.chaveAcesso) +
                    (consulta.erro.empty() ? "" : ", erro=" + consulta.erro));
    return consulta;
}

// Before an existing note is sent again: its DPS may have reached the API already.
std::optional<EmissaoOutput> EmissaoService::_verificarEnvioAnterior(Envio& envio) {
    using Situacao = ConsultaEnvio::Situacao;
    const ConsultaEnvio consulta = _consultarEnvio(envio);
    if (consulta.situacao == Situacao::nossa) {
        _d.logger->info(kTag + "nota #" + std::to_string(envio.notaId) +
                        " já emitida pelo Sistema Nacional; concluída sem novo envio");
        Autorizacao autorizacao = _autorizacaoDaConsulta(consulta);
        return _concluirAutorizada(envio, autorizacao);
    }
    if (consulta.situacao != Situacao::indeterminada && envio.naoConfirmada) {
        // The API never issued it: an ordinary draft again.
        NotasCompanion dados;
        dados.motivoRejeicaoCodigo.emplace();
        dados.motivoRejeicaoMsg.emplace();
        dados.updatedAt = _agora();
        _d.notas->atualizar(envio.notaId, dados);
        envio.naoConfirmada = false;
    }
    // Unanswered: sending is still safe, since the number only changes after an E0014 that
    // the API confirms as another DPS.
    return std::nullopt;
}

std::vector<std::int64_t> EmissaoService::confirmarPendentes() {
    std::vector<std::int64_t> autorizadas;
    const auto empresa = _d.empresas->obterAtiva();
    if (!empresa) {
        return autorizadas;
    }
    for (const Nota& nota : _d.notas->listarEnvioPendente(empresa->id, empresa->ambienteAtivo,
                                                          std::string(kCodigoNaoConfirmado))) {
        try {
            if (_confirmarPendente(*empresa, nota)) {
                autorizadas.push_back(nota.id);
            }
        } catch (const std::exception& erro) {
            _d.logger->error(kTag + "nota #" + std::to_string(nota.id) +
                             ": confirmação adiada: " + textoDoErro(erro));
        }
    }
    return autorizadas;
}

// One pending note, as a send of the note unchanged would see it, up to (and never beyond) the
// lookup.
bool EmissaoService::_confirmarPendente(const Empresa& empresa, const Nota& nota) {
    EmissaoInput entrada;
    entrada.tomadorId = nota.tomadorId;
    entrada.competencia = nota.competencia;
    entrada.codigoNbs = nota.codigoNbs;
    entrada.codigoTribIss = nota.codigoTribIss;
    entrada.valorCentavos = nota.valorCentavos;
    entrada.descricaoServico = nota.descricaoServico;
    entrada.observacoes = nota.observacoes;
    entrada.codigoMunicipioIbgePrestacao = nota.codigoMunicipioIbgePrestacao.value_or("");
    entrada.issRetido = nota.issRetido.value_or(false);
    entrada.aliquotaIssEscalada = nota.aliquotaIssEscalada;
    entrada.notaId = nota.id;
    entrada.tributacao = nota.tributacao;
    if (nota.substMotivo) {
        entrada.notaSubstituidaId = nota.notaOriginalId;
        entrada.motivoSubstituicao = nota.substMotivo;
        entrada.justificativaSubstituicao = nota.substJustificativa;
    }
    Envio envio{entrada};
    envio.empresa = empresa;
    envio.serie = nota.serieDps;
    envio.tomador = _d.tomadores->obterPorId(nota.tomadorId).value_or(Tomadore{});
    envio.localPrestacao = nota.codigoMunicipioIbgePrestacao.value_or(empresa.codigoMunicipioIbge);
    envio.notaId = nota.id;
    envio.numero = nota.numeroDps;
    envio.anterior = nota;
    envio.naoConfirmada = true;  // nothing here may reject it
    envio.registroPendente = nota.chaveAcesso.has_value();
    _d.logger->info(kTag + "confirmando a nota #" + std::to_string(nota.id) + " pendente");
    if (_configurarCertificado(envio)) {
        return false;
    }
    if (envio.registroPendente) {
        return _concluirRegistroPendente(envio).sucesso;
    }
    const ConsultaEnvio consulta = _consultarEnvio(envio);
    if (consulta.situacao != ConsultaEnvio::Situacao::nossa) {
        return false;
    }
    return _concluirAutorizada(envio, _autorizacaoDaConsulta(consulta)).sucesso;
}

std::string EmissaoService::_montarEAssinar(const Envio& envio) const {
    const Empresa& empresa = envio.empresa;
    const Tomadore& tomador = envio.tomador;
    const EmissaoInput& entrada = envio.entrada;
    DpsDados dados;
    dados.idDps = _gerarIdDps(empresa.cnpj, empresa.codigoMunicipioIbge, envio.numero, envio.serie);
    dados.ambiente = empresa.ambienteAtivo;
    dados.cnpjPrestador = empresa.cnpj;
    dados.imPrestador = envio.imExigida ? empresa.inscricaoMunicipal : std::nullopt;
    dados.codigoMunicipioIbgePrestador = empresa.codigoMunicipioIbge;
    dados.codigoMunicipioIbgePrestacao = envio.localPrestacao;
    dados.opcaoSimplesNacional = empresa.opcaoSimplesNacional;
    // regApTribSN: the company's regime for option 3 (ME/EPP), absent for any other option.
    dados.regimeApuracaoSimplesNacional = RegimeTributarioValidator::regimeApuracaoEfetivo(
        empresa.opcaoSimplesNacional, empresa.regimeApuracaoSimplesNacional);
    dados.regimeEspecialTributacao = empresa.regimeEspecialTributacao;
    dados.codigoNbs = entrada.codigoNbs;
    dados.codigoTributacaoIss = entrada.codigoTribIss;
    dados.competencia = entrada.competencia;
    dados.valorCentavos = entrada.valorCentavos;
    dados.descricaoServico = entrada.descricaoServico;
    dados.tomadorDocumento = tomador.documento;
    dados.tomadorTipoDocumento = tomador.tipoDocumento;
    dados.tomadorNome = tomador.nomeRazaoSocial;
    dados.tomadorMunicipioIbge = tomador.codigoMunicipioIbge;
    dados.tomadorCep = tomador.cep;
    dados.tomadorLogradouro = tomador.logradouro;
    dados.tomadorNumero = tomador.numero;
    dados.tomadorBairro = tomador.bairro;
    dados.tomadorComplemento = tomador.complemento;
    dados.tomadorEmail = tomador.email;
    dados.observacoes = entrada.observacoes;
    dados.serie = texto::preencherEsquerda(envio.serie, 5);
    dados.numeroDps = envio.numero;
    dados.issRetido = entrada.issRetido;
    dados.aliquotaIssEscalada = entrada.issRetido ? entrada.aliquotaIssEscalada : std::nullopt;
    dados.pTotTribSnEscalada = empresa.pTotTribSnEscalada;
    dados.tomadorMotivoSemNif = tomador.motivoSemNif;
    dados.tomadorPais = tomador.paisIso.value_or("");
    dados.tomadorCodigoPostal = tomador.codigoPostalExterior.value_or("");
    dados.tomadorCidade = tomador.cidadeExterior.value_or("");
    dados.tomadorEstadoProvincia = tomador.estadoProvinciaExterior.value_or("");
    dados.tributacao = entrada.tributacao;
    if (envio.chaveSubstituida) {
        dados.chaveSubstituida = envio.chaveSubstituida;
        dados.motivoSubstituicao = entrada.motivoSubstituicao;
        dados.justificativaSubstituicao = entrada.justificativaSubstituicao;
    }

    const std::string xml = _d.dpsBuilder->build(dados);
    _d.logger->info(kTag + "DPS montada: " + std::to_string(xml.size()) + " chars");
    std::string assinado = _d.signer->sign(*envio.chave, xml);
    _d.logger->info(kTag + "DPS assinada: " + std::to_string(assinado.size()) + " chars");
    // Never the document itself: it carries the customer's data and the certificate.
    _d.logger->info(kTag + "DPS enviada: " + dados.idDps);
    return assinado;
}

// E0014: the number is taken. The next one is taken under the counter's lock and skips the
// numbers other notes of the counter already hold.
void EmissaoService::_avancarNumero(Envio& envio) {
    const Empresa& empresa = envio.empresa;
    std::lock_guard trava(_d.numeros->lockPara(empresa.ambienteAtivo, empresa.cnpj, envio.serie));
    _d.numeros->confirmar(empresa.ambienteAtivo, empresa.cnpj, envio.numero, envio.serie);
    const std::int64_t anterior = envio.numero;
    // Read and moved in one write transaction, as a reservation: another process's draft
    // cannot take the same number in between.
    _d.notas->transaction([&] {
        const std::int64_t seguinte =
            _d.numeros->proximo(empresa.ambienteAtivo, empresa.cnpj, empresa.id, envio.serie, envio.numero);
        const std::int64_t livre = _d.numeros->proximo(empresa.ambienteAtivo, empresa.cnpj, empresa.id,
                                                       envio.serie, std::nullopt, empresa.ultimaNfseEmitida);
        envio.numero = std::max(seguinte, livre);
        NotasCompanion dados;
        dados.numeroDps = envio.numero;
        dados.idDps.emplace(envio.idDps());
        dados.updatedAt = _agora();
        _d.notas->atualizar(envio.notaId, dados);
    });
    envio.avisar(
        EtapaEmissao::Tipo::numeroEmUso,
        "Número " + std::to_string(anterior) + " já usado, tentando " + std::to_string(envio.numero) + "…");
}

// A success must show this DPS's NFS-e: a key of its municipality and CNPJ, and, when the
// answer carries the document, one that parses with that key and this DPS's identifier.
bool EmissaoService::_autorizacaoConfere(const Envio& envio, const EmissaoResult& resultado) const {
    const auto idDps = envio.idDps();
    const std::string chave = resultado.chaveAcesso.value_or("");
    if (!idDps ||
        !conferencia::chavePertenceADps(chave, envio.empresa.codigoMunicipioIbge, envio.empresa.cnpj)) {
        _d.logger->info(kTag +
                        "chave de acesso da resposta não pertence a esta DPS: " + chave.substr(0, 100));
        return false;
    }
    if (resultado.nfseNaResposta) {
        if (!conferencia::nfseConfere(resultado.xmlNfse.value_or(""), chave, *idDps)) {
            _d.logger->info(kTag + "NFS-e da resposta não corresponde à chave e à DPS enviadas");
            return false;
        }
    }
    return true;
}

// What one attempt came to: the answer to return, an NFS-e to record, or (neither) another
// attempt.
struct EmissaoService::Desfecho {
    std::optional<EmissaoOutput> saida;
    std::optional<Autorizacao> autorizada;

    static Desfecho responder(EmissaoOutput saida) { return {std::move(saida), std::nullopt}; }
    static Desfecho registrar(Autorizacao autorizada) { return {std::nullopt, std::move(autorizada)}; }
    static Desfecho reenviar() { return {}; }
};

// Up to kMaximoTentativas sends: a number the API says is taken, the municipality's other IM
// rule and a request to wait each lead to one more.
EmissaoOutput EmissaoService::_enviar(Envio& envio) {
    for (int tentativa = 1; tentativa <= kMaximoTentativas; ++tentativa) {
        Desfecho desfecho = _tentar(envio, tentativa);
        if (desfecho.saida) {
            return std::move(*desfecho.saida);
        }
        if (desfecho.autorizada) {
            return _concluirAutorizada(envio, *desfecho.autorizada);
        }
    }
    const Empresa& empresa = envio.empresa;
    _d.numeros->confirmar(empresa.ambienteAtivo, empresa.cnpj, envio.numero, envio.serie);
    return _rejeitar(envio, {kMaximoTentativasE0014});
}

// Builds, signs and sends the DPS of the note's current number, and reads the answer.
EmissaoService::Desfecho EmissaoService::_tentar(Envio& envio, int tentativa) {
    _d.logger->info(kTag + "tentativa " + std::to_string(tentativa) + "/" +
                    std::to_string(kMaximoTentativas) + ", numeroDps=" + std::to_string(envio.numero));
    std::string xml;
    envio.avisar(EtapaEmissao::Tipo::assinando, "Assinando a DPS…");
    try {
        xml = _montarEAssinar(envio);
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro ao montar/assinar: " + textoDoErro(erro));
        return Desfecho::responder(
            _rejeitar(envio, {"Erro ao montar/assinar DPS: " +
                              mensagemDoErro(erro, "confira os dados da nota e o certificado.")}));
    }
    try {
        envio.avisar(EtapaEmissao::Tipo::enviando, "Enviando à SEFIN…");
        return _lerResposta(envio, _d.sefin->emitir(xml), xml, tentativa);
    } catch (const NetworkException& erro) {
        return _aoFalharConexao(envio, erro, xml);
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro inesperado: " + textoDoErro(erro));
        return Desfecho::responder(_rejeitar(envio, {mensagemDoErro(erro, kErroInterno)}));
    }
}

EmissaoService::Desfecho EmissaoService::_lerResposta(Envio& envio, EmissaoResult resultado,
                                                      const std::string& xml, int tentativa) {
    const std::vector<SefinErro> erros = resultado.erros.value_or(std::vector<SefinErro>{});
    _d.logger->info(kTag + "SefinService retornou: sucesso=" + simNao(resultado.sucesso) + ", chave=" +
                    resultado.chaveAcesso.value_or("null") + ", erros=" + std::to_string(erros.size()));
    if (resultado.sucesso && !resultado.nfseNaResposta) {
        // A key alone proves nothing: the API's own record gives the key and the document.
        _d.logger->info(kTag + "resposta sem o XML da NFS-e; confirmando pela consulta da DPS");
        return _aoResponderSemAutorizacao(envio, xml, kRespostaSemDocumento);
    }
    if (resultado.sucesso && !_autorizacaoConfere(envio, resultado)) {
        resultado.sucesso = false;
        resultado.incerta = true;
    }
    if (resultado.incerta) {
        return _aoResponderSemAutorizacao(envio, xml, kRespostaSemAutorizacao);
    }
    if (resultado.sucesso) {
        return Desfecho::registrar(_autorizacaoDaResposta(resultado, xml));
    }
    if (envio.temIm && !envio.jaAlternou &&
        ((envio.imExigida && temCodigo(erros, "E0120")) || (!envio.imExigida && temCodigo(erros, "E0116")))) {
        return _alternarIm(envio);
    }
    if (temCodigo(erros, "E0014")) {
        if (auto desfecho = _aoNumeroEmUso(envio, erros, tentativa)) {
            return std::move(*desfecho);
        }
    }
    return _aoRecusar(envio, erros, tentativa);
}

// The note's NFS-e as the API's answer carries it.
EmissaoService::Autorizacao EmissaoService::_autorizacaoDaResposta(const EmissaoResult& resultado,
                                                                   const std::string& xml) const {
    Autorizacao autorizacao;
    autorizacao.chaveAcesso = resultado.chaveAcesso;
    autorizacao.numeroNfse = resultado.numeroNfse;
    autorizacao.dataEmissao = resultado.dataEmissao.value_or(_agora());
    const std::string xmlNfse = resultado.xmlNfse.value_or("");
    autorizacao.xmlNfse = pareceXml(xmlNfse) ? xmlNfse : std::string();
    if (!autorizacao.numeroNfse && !autorizacao.xmlNfse.empty()) {
        // The API's answer may carry the number only inside the document.
        autorizacao.numeroNfse = lerNfse(autorizacao.xmlNfse).numero;
    }
    autorizacao.xmlDps = xml;
    return autorizacao;
}

// A 2xx that shows no authorisation of this DPS: only the API's own record tells.
EmissaoService::Desfecho EmissaoService::_aoResponderSemAutorizacao(Envio& envio, const std::string& xml,
                                                                    const char* motivo) {
    const ConsultaEnvio consulta = _consultarEnvio(envio);
    if (consulta.situacao != ConsultaEnvio::Situacao::nossa) {
        _d.log->registrarEmissao(LogService::textoEmissaoErroDeRede(envio.notaId, motivo));
        return Desfecho::responder(_deixarNaoConfirmada(envio, motivo));
    }
    Autorizacao autorizacao = _autorizacaoDaConsulta(consulta);
    autorizacao.xmlDps = xml;
    return Desfecho::registrar(std::move(autorizacao));
}

// E0120/E0116: the municipality wants the IM the other way; the company remembers it, once
// per issue.
EmissaoService::Desfecho EmissaoService::_alternarIm(Envio& envio) {
    envio.imExigida = !envio.imExigida;
    _d.logger->info(kTag + "SEFIN exige IM=" + simNao(envio.imExigida) + ", reenviando...");
    _d.empresas->atualizarImExigida(envio.imExigida);
    envio.jaAlternou = true;
    return Desfecho::reenviar();
}

// E0014: taken by this note's own earlier send, or by another DPS? None when the last attempt
// found another DPS: the refusal stands.
std::optional<EmissaoService::Desfecho> EmissaoService::_aoNumeroEmUso(Envio& envio,
                                                                       const std::vector<SefinErro>& erros,
                                                                       int tentativa) {
    using Situacao = ConsultaEnvio::Situacao;
    const ConsultaEnvio consulta = _consultarEnvio(envio);
    if (consulta.situacao == Situacao::nossa) {
        return Desfecho::registrar(_autorizacaoDaConsulta(consulta));
    }
    if (consulta.situacao == Situacao::indeterminada) {
        const SefinErro& primeiro =
            *std::find_if(erros.begin(), erros.end(), [](const SefinErro& e) { return e.codigo == "E0014"; });
        return Desfecho::responder(_deixarNaoConfirmada(envio, primeiro.codigo + ": " + primeiro.descricao));
    }
    if (tentativa < kMaximoTentativas) {
        _avancarNumero(envio);
        return Desfecho::reenviar();
    }
    return std::nullopt;
}

// The API refused the DPS: after E0008 (the emission time is ahead of the API's clock) it is
// sent again after a pause; otherwise the note is rejected with every reason given.
EmissaoService::Desfecho EmissaoService::_aoRecusar(Envio& envio, const std::vector<SefinErro>& erros,
                                                    int tentativa) {
    if (temCodigo(erros, "E0008") && tentativa < kMaximoTentativas) {
        envio.avisar(EtapaEmissao::Tipo::aguardando, "A SEFIN pediu para aguardar; reenviando em instantes…");
        _d.esperar(kEsperaE0008);
        return Desfecho::reenviar();
    }
    std::vector<std::string> mensagens;
    for (const auto& erro : erros) {
        mensagens.push_back(erro.codigo + ": " + erro.descricao);
    }
    if (mensagens.empty()) {
        mensagens.emplace_back(kErroDesconhecido);
    }
    _d.logger->info(kTag + "nota #" + std::to_string(envio.notaId) +
                    " rejeitada: " + juntar(mensagens, "; "));
    EmissaoOutput saida =
        _rejeitar(envio, mensagens, erros.empty() ? std::nullopt : std::optional(erros.front()));
    _d.log->registrarEmissao(LogService::textoEmissaoRejeitada(envio.notaId, mensagens));
    return Desfecho::responder(std::move(saida));
}

// The DPS may have reached the API before the connection failed, and the API may still issue
// it after a lookup found nothing: only a later lookup settles the note, never a guess.
EmissaoService::Desfecho EmissaoService::_aoFalharConexao(Envio& envio, const NetworkException& erro,
                                                          const std::string& xml) {
    using Situacao = ConsultaEnvio::Situacao;
    _d.logger->info(kTag + "NetworkException: " + erro.message() +
                    " | detail: " + erro.detail().value_or(""));
    if (erro.code() == kCodigoConexaoSeguraRecusada) {
        // The handshake was refused: the DPS never left this machine, so there is nothing to
        // confirm and the note stays as it was (a draft).
        _d.log->registrarEmissao(LogService::textoEmissaoErroDeRede(envio.notaId, erro.message()));
        return Desfecho::responder(falha(erro.message() + " A nota continua como rascunho.", envio.notaId));
    }
    const ConsultaEnvio consulta = _consultarEnvio(envio);
    if (consulta.situacao == Situacao::nossa) {
        Autorizacao autorizacao = _autorizacaoDaConsulta(consulta);
        const auto assinatura = valorDaAssinatura(xml);
        if (assinatura && consulta.xmlNfse.find(*assinatura) != std::string::npos) {
            autorizacao.xmlDps = xml;
        }
        return Desfecho::registrar(std::move(autorizacao));
    }
    EmissaoOutput saida = _deixarNaoConfirmada(envio, erro.message());
    _d.log->registrarEmissao(LogService::textoEmissaoErroDeRede(envio.notaId, erro.message()));
    return Desfecho::responder(std::move(saida));
}

// Where the documents of an authorised note were kept.
struct EmissaoService::DocumentosGuardados {
    std::optional<std::string> dps;
    std::optional<std::string> nfse;
    std::optional<std::string> pdf;
    bool falhou = false;
};

// From here on the NFS-e exists at the API: nothing marks the note rejected. The key and the
// documents are kept first, so that a failure further on is finished by the next send instead
// of a second issue.
EmissaoOutput EmissaoService::_concluirAutorizada(Envio& envio, const Autorizacao& autorizacao) {
    if (!_documentoConfere(envio, autorizacao)) {
        _d.logger->info(kTag + "nota #" + std::to_string(envio.notaId) +
                        ": NFS-e sem documento conferido; não registrada como autorizada");
        return _deixarNaoConfirmada(envio, kRespostaSemDocumento);
    }
    envio.avisar(EtapaEmissao::Tipo::concluindo, "NFS-e autorizada. Guardando o XML e o DANFSe…");
    const std::optional<NfseValoresIss> valores = _valoresIssFinais(autorizacao);
    DocumentosGuardados documentos = _guardarDocumentos(envio, autorizacao);
    _guardarChave(envio, autorizacao, documentos);
    _confirmarImENumero(envio);
    if (!documentos.falhou && autorizacao.chaveAcesso) {
        documentos.pdf = _d.arquivos->baixarEPersistirDanfse(
            *autorizacao.chaveAcesso, envio.notaId,
            autorizacao.xmlNfse.empty() ? std::nullopt : std::optional(autorizacao.xmlNfse));
    }
    return _registrarAutorizada(envio.notaId, autorizacao,
                                _dadosAutorizada(envio, autorizacao, valores, documentos),
                                envio.entrada.notaSubstituidaId);
}

// An authorised note always has its NFS-e in hand: the document of this DPS under the key.
bool EmissaoService::_documentoConfere(const Envio& envio, const Autorizacao& autorizacao) const {
    const auto idDps = envio.idDps();
    return idDps && autorizacao.chaveAcesso &&
           conferencia::chavePertenceADps(*autorizacao.chaveAcesso, envio.empresa.codigoMunicipioIbge,
                                          envio.empresa.cnpj) &&
           conferencia::nfseConfere(autorizacao.xmlNfse, *autorizacao.chaveAcesso, *idDps);
}

// The ISS as the NFS-e states it (the API may have corrected what was sent).
std::optional<NfseValoresIss> EmissaoService::_valoresIssFinais(const Autorizacao& autorizacao) const {
    if (autorizacao.xmlNfse.empty()) {
        return std::nullopt;
    }
    try {
        return _parser.extrairValoresIss(autorizacao.xmlNfse);
    } catch (const std::exception& erro) {
        _d.logger->info(kTag + "valores ISS finais não extraídos: " + std::string(erro.what()));
        return std::nullopt;
    }
}

EmissaoService::DocumentosGuardados EmissaoService::_guardarDocumentos(const Envio& envio,
                                                                       const Autorizacao& autorizacao) {
    const std::int64_t id = envio.notaId;
    DocumentosGuardados documentos;
    // Both documents share the note's folder: one folder sync before the paths are recorded.
    NotaArquivoService::Pendentes pastas;
    try {
        if (autorizacao.xmlDps) {
            documentos.dps = _d.arquivos->salvarXmlDps(id, *autorizacao.xmlDps, &pastas);
        } else if (const auto guardado = _d.arquivos->arquivoDaNota(
                       id, NotaArquivoService::kArquivoDps,
                       envio.anterior ? envio.anterior->xmlDpsPath : std::nullopt)) {
            documentos.dps = guardado->string();  // kept when the API accepted it, before a failure
        } else if (const auto dps = dpsDaNfse(autorizacao.xmlNfse)) {
            // Finished from a lookup: the DPS the API issued is the one its NFS-e carries.
            documentos.dps = _d.arquivos->salvarXmlDps(id, *dps, &pastas);
        }
        if (!autorizacao.xmlNfse.empty()) {
            documentos.nfse = _d.arquivos->salvarXmlNfse(id, autorizacao.xmlNfse, &pastas);
        }
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro ao persistir arquivos: " + textoDoErro(erro));
        documentos.falhou = true;
    }
    pastas.sincronizar();
    return documentos;
}

void EmissaoService::_guardarChave(const Envio& envio, const Autorizacao& autorizacao,
                                   const DocumentosGuardados& documentos) {
    try {
        NotasCompanion aceite;
        aceite.chaveAcesso.emplace(autorizacao.chaveAcesso);
        aceite.idDps.emplace(envio.idDps());
        aceite.emitidaEm.emplace(autorizacao.dataEmissao);
        if (documentos.dps) {
            aceite.xmlDpsPath.emplace(documentos.dps);
        }
        if (documentos.nfse) {
            aceite.xmlNfsePath.emplace(documentos.nfse);
        }
        aceite.updatedAt = _agora();
        _d.notas->atualizar(envio.notaId, aceite);
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro ao guardar a chave da NFS-e aceita: " + textoDoErro(erro));
    }
}

// What the issue taught: the municipality wants the IM (when the company did not know), and
// the number is used.
void EmissaoService::_confirmarImENumero(const Envio& envio) {
    const Empresa& empresa = envio.empresa;
    if (envio.temIm && envio.imExigida && !envio.jaAlternou && !empresa.imExigidaMunicipio) {
        try {
            _d.empresas->atualizarImExigida(true);
        } catch (const std::exception& erro) {
            _d.logger->error(kTag + "erro ao gravar a exigência de IM: " + textoDoErro(erro));
        }
    }
    try {
        _d.numeros->confirmar(empresa.ambienteAtivo, empresa.cnpj, envio.numero, envio.serie);
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro ao confirmar o número da DPS: " + textoDoErro(erro));
    }
}

NotasCompanion EmissaoService::_dadosAutorizada(const Envio& envio, const Autorizacao& autorizacao,
                                                const std::optional<NfseValoresIss>& valores,
                                                const DocumentosGuardados& documentos) const {
    NotasCompanion dados;
    dados.status = 2;
    dados.chaveAcesso.emplace(autorizacao.chaveAcesso);
    dados.idDps.emplace(envio.idDps());
    dados.emitidaEm.emplace(autorizacao.dataEmissao);
    dados.issRetido.emplace();
    if (valores && valores->issRetido != IssRetido::desconhecido) {
        dados.issRetido.emplace(valores->issRetido == IssRetido::sim);
    }
    dados.baseIssCentavos.emplace(valores ? valores->baseIssCentavos : std::nullopt);
    dados.aliquotaIssEscalada.emplace(valores ? valores->aliquotaIssEscalada : std::nullopt);
    dados.issRetidoCentavos.emplace(valores ? valores->issRetidoCentavos : std::nullopt);
    dados.valorLiquidoCentavos.emplace(valores ? valores->valorLiquidoCentavos : std::nullopt);
    if (documentos.dps) {
        dados.xmlDpsPath.emplace(documentos.dps);
    }
    if (documentos.nfse) {
        dados.xmlNfsePath.emplace(documentos.nfse);
    }
    if (documentos.pdf) {
        dados.danfsePdfPath.emplace(documentos.pdf);
    }
    dados.motivoRejeicaoCodigo.emplace();
    dados.motivoRejeicaoMsg.emplace();
    if (autorizacao.restaurarConteudoAnterior && envio.anterior) {
        // The NFS-e carries what was sent before the note was edited.
        const Nota& nota = *envio.anterior;
        dados.competencia = nota.competencia;
        dados.tomadorId = nota.tomadorId;
        dados.descricaoServico = nota.descricaoServico;
        dados.codigoNbs = nota.codigoNbs;
        dados.codigoTribIss = nota.codigoTribIss;
        dados.codigoMunicipioIbgePrestacao.emplace(nota.codigoMunicipioIbgePrestacao);
        dados.valorCentavos = nota.valorCentavos;
        dados.observacoes.emplace(nota.observacoes);
        _d.logger->info(kTag + "nota #" + std::to_string(envio.notaId) +
                        ": a NFS-e traz os dados enviados antes da edição; a nota volta a eles");
    }
    dados.updatedAt = _agora();
    return dados;
}

// The authorised state and its log entry share one commit (one sync of the database). When it
// fails, the key kept earlier lets the next send finish the recording.
EmissaoOutput EmissaoService::_registrarAutorizada(std::int64_t id, const Autorizacao& autorizacao,
                                                   const NotasCompanion& dados,
                                                   std::optional<std::int64_t> substituida) {
    EmissaoOutput saida;
    try {
        _d.notas->transaction([&] {
            _d.notas->atualizar(id, dados);
            // The API substituted the original when it authorised this note: both change together.
            if (substituida) {
                NotasCompanion original;
                original.status = 5;
                original.updatedAt = _agora();
                _d.notas->atualizar(*substituida, original);
            }
            try {
                _d.log->registrarEmissao(LogService::textoEmissaoAutorizada(id));
                if (substituida) {
                    _d.log->registrarSubstituicao(LogService::textoSubstituicao(*substituida, id), id);
                }
            } catch (const std::exception& erro) {
                _d.logger->error(kTag + "erro ao registrar a emissão no histórico: " + textoDoErro(erro));
            }
        });
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro ao registrar a nota autorizada: " + textoDoErro(erro));
        saida = falha(registroPendente(autorizacao.chaveAcesso), id);
    }
    if (saida.erros.empty()) {
        _d.logger->info(kTag + "nota #" + std::to_string(id) + " autorizada");
        saida.sucesso = true;
        saida.notaId = id;
    }
    saida.chaveAcesso = autorizacao.chaveAcesso;
    saida.numeroNfse = autorizacao.numeroNfse;
    return saida;
}

// A note the API accepted earlier whose recording did not finish: finished from the kept
// NFS-e (or the API's copy), without sending anything.
EmissaoOutput EmissaoService::_concluirRegistroPendente(Envio& envio) {
    const Nota& nota = *envio.anterior;
    _d.logger->info(kTag + "nota #" + std::to_string(envio.notaId) + " já aceita (chave " +
                    *nota.chaveAcesso + "); concluindo o registro sem novo envio");
    Autorizacao autorizacao;
    autorizacao.chaveAcesso = nota.chaveAcesso;
    autorizacao.dataEmissao = nota.emitidaEm.value_or(_agora());
    try {
        if (const auto arquivo = _d.arquivos->arquivoDaNota(envio.notaId, NotaArquivoService::kArquivoNfse,
                                                            nota.xmlNfsePath)) {
            autorizacao.xmlNfse = lerTexto(*arquivo);
        }
        if (!_documentoConfere(envio, autorizacao)) {
            autorizacao.xmlNfse = _d.sefin->consultarNfse(*nota.chaveAcesso).value_or("");
        }
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "NFS-e da nota aceita indisponível: " + textoDoErro(erro));
        EmissaoOutput saida = falha(registroPendente(nota.chaveAcesso), envio.notaId);
        saida.chaveAcesso = nota.chaveAcesso;
        return saida;
    }
    if (!pareceXml(autorizacao.xmlNfse)) {
        autorizacao.xmlNfse.clear();
    }
    autorizacao.numeroNfse = lerNfse(autorizacao.xmlNfse).numero;
    envio.temIm = false;  // what the municipality asked was recorded by the send itself
    return _concluirAutorizada(envio, autorizacao);
}

// To reject: the note becomes "Rejeitada" with the first reason. A note whose earlier send is
// still unconfirmed stays a draft instead, so that it is never shown as rejected while the
// API may hold its NFS-e.
EmissaoOutput EmissaoService::_rejeitar(Envio& envio, std::vector<std::string> mensagens,
                                        std::optional<SefinErro> primeiro) {
    EmissaoOutput saida;
    saida.notaId = envio.notaId;
    if (envio.registroPendente || envio.naoConfirmada) {
        _d.logger->info(kTag + "nota #" + std::to_string(envio.notaId) +
                        " continua como rascunho (envio anterior não confirmado)");
        saida.erros = std::move(mensagens);
        if (envio.naoConfirmada) {
            saida.erros.emplace_back(kAvisoNaoConfirmada);
        }
        return saida;
    }
    NotasCompanion dados;
    dados.status = 3;
    dados.motivoRejeicaoCodigo.emplace(primeiro ? std::optional(primeiro->codigo) : std::nullopt);
    dados.motivoRejeicaoMsg.emplace(primeiro ? primeiro->descricao : mensagens.front());
    dados.updatedAt = _agora();
    _d.notas->atualizar(envio.notaId, dados);
    saida.erros = std::move(mensagens);
    return saida;
}

EmissaoOutput EmissaoService::_deixarNaoConfirmada(Envio& envio, const std::string& mensagem) {
    NotasCompanion dados;
    dados.status = 0;
    dados.motivoRejeicaoCodigo.emplace(std::string(kCodigoNaoConfirmado));
    dados.motivoRejeicaoMsg.emplace("Envio não confirmado pelo Sistema Nacional: " + mensagem);
    dados.updatedAt = _agora();
    _d.notas->atualizar(envio.notaId, dados);
    envio.naoConfirmada = true;
    _d.logger->info(kTag + "nota #" + std::to_string(envio.notaId) +
                    " com envio não confirmado: " + mensagem);
    EmissaoOutput saida;
    saida.notaId = envio.notaId;
    saida.erros = {mensagem, kAvisoNaoConfirmada};
    return saida;
}

}  // namespace quenora
