/*
 * Drives the form that issues an NFS-e: it keeps the typed fields as state, checks them, hands an
 * EmissaoInput to the issuing service and publishes progress and outcome through change signals.
 * The observed company starts everything: its first arrival resets the form, loads the customer
 * and service lists and opens the note named by the page argument. Edits go through setters that
 * store, emit and then re-evaluate the unsaved-changes signature. emitir runs validarPedido,
 * montarEntrada, the issue itself and concluirEmissao, in that order, and a success leaves the
 * note id that the downloads need. Repository and service work runs in ExecutorDominio tasks whose
 * results return to callbacks.
 */
#include "ui/pages/emissao/emissao_controller.h"

#include "core/formatters/numero_nota.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <cstdio>

#include "app/executor_dominio.h"
#include "core/formatters/moeda_formatter.h"
#include "core/formatters/moeda_input_formatter.h"
#include "core/logging/app_logger.h"
#include "core/utils/argumento_invalido_error.h"
#include "core/utils/texto.h"
#include "core/utils/texto_sefin.h"
#include "core/validators/competencia_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/email/email_service.h"

namespace quenora {

namespace {

const std::string kTag = "[EmissaoCtrl] ";

// validarPedido returns these as the message of the first check that fails, so each one has to
// make sense alone, without a field beside it.
const QString kSemTomador = QStringLiteral("Selecione um tomador.");
const QString kSemCompetencia = QStringLiteral("Informe a competência.");
const QString kValorInvalido = QStringLiteral("Informe um valor válido.");
const QString kSemServico = QStringLiteral("Selecione um serviço.");
// The two "kept" notices appear after a service is chosen, when the choice did not replace what
// was already typed.
const QString kValorMantido = QStringLiteral("O valor digitado foi mantido.");
const QString kDescricaoMantida = QStringLiteral("A descrição digitada foi mantida.");
const QString kSemAliquota = QStringLiteral("Informe uma alíquota de ISS para a retenção.");
const QString kIssExcedeBruto = QStringLiteral("O ISS retido não pode exceder o valor bruto da nota.");
const QString kRetencaoNaoPermitida =
    QStringLiteral("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional.");
const QString kOpcaoSimplesAusente =
    QStringLiteral("Escolha a opção pelo Simples Nacional da empresa em Configuração.");
const QString kNotaNaoEncontrada = QStringLiteral("Nota não encontrada para edição.");
const QString kNotaNaoEditavel =
    QStringLiteral("Só rascunhos e notas rejeitadas podem ser editados. Esta nota não foi carregada.");
const QString kXmlIndisponivel = QStringLiteral("XML da nota indisponível.");
const QString kDanfseIndisponivel = QStringLiteral("DANFSE indisponível. Tente novamente em instantes.");
const QString kMensagemValor = QStringLiteral("Valor deve ser maior que zero");
const QString kMensagemLocal =
    QStringLiteral("Informe 7 dígitos ou deixe vazio para usar o município da empresa");

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals, and callbacks that capture no controller can still log through it.
AppLogger& logger() {
    static AppLogger instancia;
    return instancia;
}

QString q(const std::string& texto) {
    return QString::fromStdString(texto);
}

// An absent value becomes an empty string, which is how the form's text fields represent "not
// filled in".
QString q(const std::optional<std::string>& texto) {
    return texto ? QString::fromStdString(*texto) : QString();
}

// Reads a note id from a loosely typed argument and yields nothing when it is not a whole number
// in an accepted form. Examples: 42, 42.0 and "42" all give 42, while 42.5, "-1", "4a" and an
// empty string give nullopt.
std::optional<std::int64_t> inteiroDe(const QVariant& valor) {
    switch (valor.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return valor.toLongLong();
        case QMetaType::Double: {
            const double numero = valor.toDouble();
            const auto inteiro = static_cast<std::int64_t>(numero);
            // The round trip back to double detects a fraction: 42.5 is cut to 42, which no longer
            // equals 42.5, so the id is refused instead of silently opening note 42.
            return static_cast<double>(inteiro) == numero ? std::optional(inteiro) : std::nullopt;
        }
        case QMetaType::QString: {
            // Eighteen digits are the most that fit whatever the digits are: the 64-bit maximum,
            // 9223372036854775807, has nineteen, so toLongLong cannot overflow on a match.
            static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,18}$"));
            const QString texto = valor.toString();
            return digitos.match(texto).hasMatch() ? std::optional(texto.toLongLong()) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

// A map selects the mode by the first key present, in the order replace, copy, edit, and at most
// one id is filled. A present key whose value cannot be read still ends the search, so the form
// then opens blank instead of falling through to the next mode. An argument that is not a map is
// taken as the id of the note to edit.
EmissaoController::Argumentos EmissaoController::Argumentos::deArgumento(const QVariant& argumento) {
    Argumentos argumentos;
    if (argumento.typeId() == QMetaType::QVariantMap) {
        const QVariantMap mapa = argumento.toMap();
        if (mapa.contains(QStringLiteral("substituirNotaId"))) {
            argumentos.substituirNotaId = inteiroDe(mapa.value(QStringLiteral("substituirNotaId")));
        } else if (mapa.contains(QStringLiteral("copiarDeNotaId"))) {
            argumentos.copiarDeNotaId = inteiroDe(mapa.value(QStringLiteral("copiarDeNotaId")));
        } else if (mapa.contains(QStringLiteral("notaId"))) {
            argumentos.editarNotaId = inteiroDe(mapa.value(QStringLiteral("notaId")));
        }
        return argumentos;
    }
    argumentos.editarNotaId = inteiroDe(argumento);
    return argumentos;
}

// The two selection controllers are built from _servicos, so that member must be initialised
// before them. The signature taken here is the baseline of an untouched form, and it has to follow
// the competência, which is part of it; otherwise a new form would already count as changed.
EmissaoController::EmissaoController(Servicos servicos, Argumentos argumentos, QObject* pai)
    : QObject(pai),
      _servicos(std::move(servicos)),
      _argumentos(argumentos),
      _tomador(_servicos.tomadores, _servicos.empresas),
      _servico(_servicos.servicos, _servicos.empresas) {
    // competenciaAtual dereferences the clock, so the fallback must be in place before the first
    // call below.
    if (!_servicos.relogio) {
        _servicos.relogio = Relogio::sistema();
    }
    _competencia = competenciaAtual();
    _assinaturaLimpa = assinatura();
    // The selected ids are part of the signature but change outside this class's setters, so their
    // signals must trigger the unsaved-changes check themselves.
    connect(&_tomador, &TomadorSelectionController::selecaoChanged, this,
            &EmissaoController::atualizarPendencias);
    connect(&_servico, &ServicoSelectionController::selecaoChanged, this,
            &EmissaoController::atualizarPendencias);
    // The groups' previews start from the service value and the ISS withheld, as typed.
    const auto baseDosGrupos = [this] {
        const auto previa = previaIss();
        _grupos.definirBase(_valorCentavos, _issRetido && previa ? previa->issRetidoCentavos : 0);
    };
    // The withheld amount depends on the value, the rate and the switch, so each signal that can
    // move one of them recomputes the base. Without a valid preview the groups receive 0 as the
    // ISS withheld.
    connect(this, &EmissaoController::valorCentavosChanged, this, baseDosGrupos);
    connect(this, &EmissaoController::previaIssChanged, this, baseDosGrupos);
    connect(this, &EmissaoController::issRetidoChanged, this, baseDosGrupos);
}

EmissaoController::~EmissaoController() = default;

// Gives the current month as year-month text, for example "2025-03" for any day of March 2025. The
// instant is converted to local time first: late on the last evening of a month, UTC may already
// be in the next one, and the form would propose the wrong month.
QString EmissaoController::competenciaAtual() const {
    const auto local = _servicos.relogio->paraLocal(_servicos.relogio->agora());
    // year_month_day converts only from whole days, so the time of day is floored away first.
    const std::chrono::year_month_day data{std::chrono::floor<std::chrono::days>(local)};
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()));
    return QString::fromLatin1(texto);
}

// --- Lifecycle ---------------------------------------------------------------------------------

void EmissaoController::onInit() {
    // The observer can fire after this page is gone, so it holds a QPointer, which becomes null
    // with the controller, and not a bare this. Each notification is passed to the interface
    // thread before it touches the form.
    QPointer<EmissaoController> guarda(this);
    auto empresas = _servicos.empresas;
    ExecutorDominio::executar(
        this,
        [empresas, guarda] {
            return std::make_shared<Observacao>(
                empresas->observarAtiva([guarda](const std::optional<Empresa>& e) {
                    ExecutorDominio::naThreadDaInterface(guarda, [guarda, e] { guarda->aoMudarEmpresa(e); });
                }));
        },
        [this](std::shared_ptr<Observacao> observacao) {
            // The subscription is delivered asynchronously and may arrive after onClose, which
            // could not have cancelled it then; in that case it is not stored.
            if (!_fechado) {
                _observacaoEmpresa = std::move(observacao);
            }
        },
        [this](std::exception_ptr falha) {
            logger().error(kTag + "empresa ativa não observada: " + textoDaFalha(falha));
            // Treating the failure as "no company" still performs the first-time reset and list
            // loading, so the page does not stay waiting for a notification.
            aoMudarEmpresa(std::nullopt);
        });
}

void EmissaoController::onClose() {
    _fechado = true;
    if (_observacaoEmpresa) {
        _observacaoEmpresa->cancelar();
    }
}

// A switch of company or environment resets the form and reloads the lists. Other changes of
// the company row (the issue itself records what the municipality asks for) only refresh the
// Simples option, so an issue under way is never reset by its own side effects.
void EmissaoController::aoMudarEmpresa(const std::optional<Empresa>& empresa) {
    // This runs before the early return below, because the option must follow every change of the
    // company row, even one that leaves the form alone.
    definirOpcaoSimplesNacional(empresa ? empresa->opcaoSimplesNacional : 0);
    const auto vista = empresa ? std::optional(std::pair(empresa->id, empresa->ambienteAtivo)) : std::nullopt;
    const bool primeira = _primeiraEmpresa;
    _primeiraEmpresa = false;
    // The first notification always passes, even with no company, since the comparison alone would
    // find nullopt equal to an initial nullopt and skip the initial load. Later ones pass only
    // when the pair of company id and environment differs.
    if (!primeira && vista == _empresaVista) {
        return;
    }
    _empresaVista = vista;
    // The reset must precede the loading below; done afterwards, it would erase the note that was
    // just applied.
    limpar();
    _tomador.carregar();
    // The service list and the note load independently. This callback covers the case where the
    // note arrived first and its service could not be selected yet.
    _servico.carregar([this] { restaurarServicoDaNota(); });
    // The page argument is honoured once. After a switch of company or environment the form stays
    // blank, because the note was opened under the previous one.
    if (primeira) {
        if (_argumentos.editarNotaId) {
            carregarNota(*_argumentos.editarNotaId, false);
        } else if (_argumentos.copiarDeNotaId) {
            carregarNota(*_argumentos.copiarDeNotaId, true);
        } else if (_argumentos.substituirNotaId) {
            carregarNota(*_argumentos.substituirNotaId, true);
        }
    }
}

// --- Loading a note ----------------------------------------------------------------------------

void EmissaoController::carregarNota(std::int64_t id, bool copiar) {
    definirCarregandoNota(true);
    auto notas = _servicos.notas;
    ExecutorDominio::executar(
        this, [notas, id] { return notas->obterPorId(id); },
        [this, id, copiar](std::optional<Nota> nota) {
            if (!nota) {
                logger().info(kTag + "nota não encontrada: " + std::to_string(id));
                definirErro(kNotaNaoEncontrada);
                definirCarregandoNota(false);
                return;
            }
            // Status 0 (draft) and 3 (rejected) are the editable ones. A copy skips the test,
            // since it starts a new note and leaves the source untouched, whatever its status.
            if (!copiar && nota->status != 0 && nota->status != 3) {
                definirErro(kNotaNaoEditavel);
                definirCarregandoNota(false);
                return;
            }
            // The fields are applied only in this callback, so that the customer is already chosen
            // when aplicarNota takes its clean signature. The note is captured by value because
            // the result it came from ends with the outer callback.
            _tomador.carregarNomePorId(nota->tomadorId, [this, nota = *nota, copiar] {
                aplicarNota(nota, copiar);
                definirCarregandoNota(false);
            });
        },
        [this](std::exception_ptr falha) {
            definirErro(q(textoDaFalha(falha)));
            definirCarregandoNota(false);
        });
}

// Fills the form through the setters. A copy drops the note's identity and takes the current
// month; an edit keeps id, DPS number and competência, so that issuing it sends the same note
// again.
void EmissaoController::aplicarNota(const Nota& nota, bool copiar) {
    if (copiar) {
        definirNotaEmEdicao(std::nullopt, {});
        definirCompetencia(competenciaAtual());
    } else {
        definirNotaEmEdicao(nota.id, QStringLiteral("Editando a DPS nº %1.").arg(nota.numeroDps));
        definirCompetencia(q(nota.competencia));
        // A draft carrying this code is one whose send got no confirmed answer, which the page
        // must tell apart from a draft that has no such pending send.
        definirEnvioNaoConfirmado(nota.status == 0 &&
                                  nota.motivoRejeicaoCodigo == EmissaoService::kCodigoNaoConfirmado);
    }
    definirCodigos(q(nota.codigoNbs), q(nota.codigoTribIss));
    definirValorCentavos(nota.valorCentavos);
    definirDescricao(q(nota.descricaoServico));
    definirObservacoes(q(nota.observacoes));
    definirLocalPrestacao(q(nota.codigoMunicipioIbgePrestacao));
    definirIssRetido(nota.issRetido.value_or(false));
    definirAliquota(formatarAliquota(nota.aliquotaIssEscalada), nota.aliquotaIssEscalada);
    // The notices belong to a service choice made by hand, so any left over from before the load
    // are removed.
    definirAvisosServico({}, {});
    _grupos.aplicar(nota.tributacao);
    // Only the replace mode links the new note to the old one. A plain copy fills the same fields
    // but records no note to be substituted.
    if (copiar && _argumentos.substituirNotaId == nota.id) {
        _grupos.substituir(nota.id, q(NumeroNota::titulo(nota.chaveAcesso, nota.numeroDps)));
    }
    // A loaded note is the starting point: nothing is unsaved yet.
    _assinaturaLimpa = assinatura();
    atualizarPendencias();
    // The note is kept until its service can be selected: at once if the list is already loaded,
    // otherwise when the list's callback calls restaurarServicoDaNota.
    _notaSemServico = nota;
    restaurarServicoDaNota();
}

// The note keeps its service: issuing it again needs no new choice, and choosing another one
// replaces only what this one filled.
void EmissaoController::restaurarServicoDaNota() {
    // Does nothing without a waiting note, or when a service is already selected, so a choice made
    // by the user while the list was loading is not overwritten.
    if (!_notaSemServico || _servico.selecionadoId()) {
        return;
    }
    // Selecting the service changes the signature. The state is sampled before that, so that a
    // form the user had not touched stays clean, while edits made in the meantime still count as
    // unsaved.
    const bool limpo = !alteracoesPendentes();
    _servico.restaurar(*_notaSemServico);
    // If the service could not be selected, the note stays waiting and a later call tries again.
    if (_servico.selecionadoId()) {
        _notaSemServico.reset();
        if (limpo) {
            _assinaturaLimpa = assinatura();
        }
        atualizarPendencias();
    }
}

// --- Choices and the ISS block -----------------------------------------------------------------

void EmissaoController::selecionarServicoIndice(int indice) {
    const auto& lista = _servico.lista();
    if (indice >= 0 && indice < static_cast<int>(lista.size())) {
        selecionarServico(lista[static_cast<std::size_t>(indice)]);
    }
}

// The selection controller receives what is typed now and decides which fields the service may
// fill; an absent effect means there is nothing to apply. A filled value or description goes
// through the normal setters.
void EmissaoController::selecionarServico(const Servico& servico) {
    const auto efeito = _servico.selecionar(servico, _descricao.toStdString(), _valorCentavos);
    if (!efeito) {
        return;
    }
    _notaSemServico.reset();
    definirCodigos(q(efeito->codigoNbs), q(efeito->codigoTribIss));
    if (efeito->valorCentavos) {
        definirValorCentavos(*efeito->valorCentavos);
    }
    if (efeito->descricao) {
        definirDescricao(q(*efeito->descricao));
    }
    // The notices must be set last: definirValorCentavos and definirDescricao each clear their own
    // notice when the content changes.
    definirAvisosServico(efeito->valorMantido ? kValorMantido : QString(),
                         efeito->descricaoMantida ? kDescricaoMantida : QString());
    atualizarPendencias();
}

void EmissaoController::alterarRetencaoIss(bool retido) {
    definirIssRetido(retido);
    if (!retido) {
        // Clearing the rate keeps a hidden one from surviving, so turning withholding on again
        // starts with an empty field.
        definirAliquota({}, std::nullopt);
    }
}

// The text is kept exactly as typed even when it cannot be read, so the user can go on editing it.
// Only the scaled rate becomes absent, which removes the preview and makes validarAliquota
// complain.
void EmissaoController::atualizarAliquotaIss(const QString& texto) {
    std::optional<std::int64_t> escalada;
    try {
        escalada = IssRetentionCalculator::parseAliquotaEscalada(texto.toStdString());
    } catch (const ArgumentoInvalidoError&) {
        escalada = std::nullopt;
    }
    definirAliquota(texto, escalada);
}

QString EmissaoController::formatarAliquota(std::optional<std::int64_t> escalada) {
    if (!escalada) {
        return {};
    }
    // The rate is stored in hundredths of a percent. Padding the remainder to two digits matters:
    // 205 splits into 2 and 5 and must read "2,05", not "2,5"; 500 gives "5,00".
    return QStringLiteral("%1,%2").arg(*escalada / 100).arg(*escalada % 100, 2, 10, QLatin1Char('0'));
}

bool EmissaoController::aliquotaIssValida() const {
    return _aliquotaIssEscalada && *_aliquotaIssEscalada >= IssRetentionCalculator::kAliquotaMinimaRetencao &&
           *_aliquotaIssEscalada <= IssRetentionCalculator::kAliquotaMaximaRetencao;
}

QString EmissaoController::aliquotaIssMinTexto() const {
    return formatarAliquota(IssRetentionCalculator::kAliquotaMinimaRetencao) + QLatin1Char('%');
}

// Derives the preview anew on each call instead of storing it, so it cannot disagree with the
// fields. It is absent when nothing is withheld, when the rate is outside the limits (both
// inclusive) or when the calculator refuses the amounts; validarPedido relies on that last case.
std::optional<IssRetentionPreview> EmissaoController::previaIss() const {
    if (!_issRetido || !aliquotaIssValida()) {
        return std::nullopt;
    }
    try {
        return IssRetentionCalculator::calcular(*_aliquotaIssEscalada, _valorCentavos, _valorCentavos);
    } catch (const ArgumentoInvalidoError&) {
        return std::nullopt;
    }
}

QString EmissaoController::previaIssRetidoTexto() const {
    const auto previa = previaIss();
    return previa ? q(MoedaFormatter::format(previa->issRetidoCentavos)) : QString();
}

QString EmissaoController::previaValorLiquidoTexto() const {
    const auto previa = previaIss();
    return previa ? q(MoedaFormatter::format(previa->valorLiquidoCentavos)) : QString();
}

QString EmissaoController::valorTexto() const {
    // Zero is shown as an empty field, because it stands for "no value yet" in this form.
    return _valorCentavos == 0 ? QString() : q(MoedaFormatter::formatSemSimbolo(_valorCentavos));
}

// --- Field validators --------------------------------------------------------------------------

QString EmissaoController::validarCompetencia(const QString& texto) const {
    return q(CompetenciaValidator::validate(texto.toStdString(), *_servicos.relogio).value_or(""));
}

// Blank input passes, as the field is optional; only a non-blank code is held to the validator.
QString EmissaoController::validarLocalPrestacao(const QString& texto) const {
    const std::string valor = texto.trimmed().toStdString();
    if (valor.empty()) {
        return {};
    }
    return ObrigatorioValidator::validateCodigoIbge(valor) ? kMensagemLocal : QString();
}

// Zero, blank text and a number too large to parse all lead to the same message.
QString EmissaoController::validarValor(const QString& texto) const {
    if (texto.trimmed().isEmpty()) {
        return kMensagemValor;
    }
    try {
        return MoedaFormatter::parse(texto.toStdString()) > 0 ? QString() : kMensagemValor;
    } catch (const std::out_of_range&) {
        return kMensagemValor;
    }
}

QString EmissaoController::validarDescricao(const QString& texto) const {
    return q(ObrigatorioValidator::validate(texto.toStdString(), "Descrição do serviço").value_or(""));
}

QString EmissaoController::validarObservacoes(const QString& texto) const {
    const auto linha = texto_sefin::normalizarLinha(texto.toStdString());
    if (linha.caractereRecusado) {
        return q(texto_sefin::mensagemCaractereRecusado(texto_sefin::kObservacoes, *linha.caractereRecusado));
    }
    return {};
}

// The argument is ignored: the check uses the rate already stored by atualizarAliquotaIss, so that
// must run before this for the answer to match the typed text.
QString EmissaoController::validarAliquota(const QString&) const {
    if (_issRetido && !aliquotaIssValida()) {
        return QStringLiteral("Informe uma alíquota entre ") + aliquotaIssMinTexto() +
               QStringLiteral(" e 5,00%, com até duas casas decimais.");
    }
    return {};
}

// Unlike validarObservacoes, which only reports, this writes the normalised line back into the
// field. The refused character, if there is one, is still reported afterwards.
QString EmissaoController::sairDeObservacoes() {
    const auto linha = texto_sefin::normalizarLinha(_observacoes.toStdString());
    definirObservacoes(q(linha.valor));
    return linha.caractereRecusado ? q(texto_sefin::mensagemCaractereRecusado(texto_sefin::kObservacoes,
                                                                              *linha.caractereRecusado))
                                   : QString();
}

// Runs one keystroke through the currency mask and returns the text and cursor the field must
// show. The stored cents are updated on the way, so text and value change together; a number
// beyond the parser's range counts as 0.
QVariantMap EmissaoController::editarValor(const QString& anterior, const QString& novo, int cursor) {
    // A negative cursor would turn into a huge unsigned position, so it is raised to 0 first.
    const auto posicao = static_cast<std::size_t>(std::max(0, cursor));
    const ValorEdicao resultado = MoedaInputFormatter().formatEditUpdate(
        ValorEdicao{anterior.toStdString(), 0, 0}, ValorEdicao{novo.toStdString(), posicao, posicao});
    const QString texto = q(resultado.texto);
    try {
        definirValorCentavos(MoedaFormatter::parse(resultado.texto));
    } catch (const std::out_of_range&) {
        definirValorCentavos(0);
    }
    return {{QStringLiteral("texto"), texto},
            {QStringLiteral("cursor"), static_cast<int>(resultado.selecaoExtensao)}};
}

// --- Issuing -----------------------------------------------------------------------------------

// The form's checks before an issue, in order (customer, competência, value, service, ISS
// withholding, Simples option); the first message found.
std::optional<std::string> EmissaoController::validarPedido() const {
    // The groups' own error comes before all the checks of the main form.
    if (const QString erro = _grupos.erro(); !erro.isEmpty()) {
        return erro.toStdString();
    }
    if (!_tomador.selecionadoId()) {
        logger().info(kTag + "validação falhou: sem tomador");
        return kSemTomador.toStdString();
    }
    if (_competencia.isEmpty()) {
        logger().info(kTag + "validação falhou: sem competência");
        return kSemCompetencia.toStdString();
    }
    if (_valorCentavos < 1) {
        logger().info(kTag + "validação falhou: valor <= 0");
        return kValorInvalido.toStdString();
    }
    if (!_servico.selecionadoId() || _codigoNbs.isEmpty()) {
        logger().info(kTag + "validação falhou: sem serviço selecionado");
        return kSemServico.toStdString();
    }
    // A missing preview has three causes, told apart here: no readable rate, a valid rate whose
    // calculation was refused, and a rate outside the limits. With limits that admit 5,00%, a
    // typed "9,00" ends in the last one.
    if (_issRetido && !previaIss()) {
        if (!_aliquotaIssEscalada) {
            return kSemAliquota.toStdString();
        }
        if (aliquotaIssValida()) {
            return kIssExcedeBruto.toStdString();
        }
        return ("Informe uma alíquota de ISS entre " + aliquotaIssMinTexto() + " e 5,00% para retenção.")
            .toStdString();
    }
    if (_issRetido && !podeReterIss()) {
        return kRetencaoNaoPermitida.toStdString();
    }
    // The layout admits only options 1 to 3; 0 means the company never chose one.
    if (_opcaoSimplesNacional < 1 || _opcaoSimplesNacional > 3) {
        logger().info(kTag + "validação falhou: opção pelo Simples Nacional não escolhida");
        return kOpcaoSimplesAusente.toStdString();
    }
    return std::nullopt;
}

// Requires a successful validarPedido, since the customer id is dereferenced without a check. The
// groups fill their part last and may throw, which emitir turns into a form error.
EmissaoInput EmissaoController::montarEntrada() const {
    EmissaoInput entrada;
    entrada.tomadorId = *_tomador.selecionadoId();
    entrada.competencia = _competencia.toStdString();
    entrada.codigoNbs = _codigoNbs.toStdString();
    entrada.codigoTribIss = _codigoTribIss.toStdString();
    entrada.valorCentavos = _valorCentavos;
    entrada.descricaoServico = _descricao.toStdString();
    // Observations made only of spaces count as absent, so the field is left unset instead of
    // being sent blank.
    if (!_observacoes.trimmed().isEmpty()) {
        entrada.observacoes = _observacoes.toStdString();
    }
    entrada.codigoMunicipioIbgePrestacao = _localPrestacao.toStdString();
    entrada.issRetido = _issRetido;
    // The rate travels only together with the withholding flag, so the input cannot carry a rate
    // that does not apply.
    entrada.aliquotaIssEscalada = _issRetido ? _aliquotaIssEscalada : std::nullopt;
    // With an id the pipeline works on that existing note; without one a new note is opened.
    entrada.notaId = _notaEmEdicaoId;
    _grupos.preencher(entrada);
    return entrada;
}

// Runs one issue at a time. Every return here, and both final callbacks, call aoConcluir when it
// was given, so a caller waiting on it is released even if the press was ignored or the form is
// invalid.
void EmissaoController::emitir(std::function<void()> aoConcluir) {
    if (_emitindo) {
        logger().info(kTag + "emitir ignorado: já emitindo (double-submit guard)");
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    // The flag is raised before validation so that a second press is refused from the first
    // moment; each exit below therefore has to lower it.
    definirEmitindo(true);
    logger().info(kTag + "emitir iniciado");
    if (auto mensagem = validarPedido()) {
        definirErro(q(*mensagem));
        definirEmitindo(false);
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    EmissaoInput entrada;
    try {
        entrada = montarEntrada();
    } catch (const std::exception& erro) {
        logger().error(kTag + "erro ao emitir: " + erro.what());
        definirErro(QString::fromUtf8(erro.what()));
        definirEmitindo(false);
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    logger().info(kTag + "dados: tomadorId=" + std::to_string(entrada.tomadorId) +
                  ", competencia=" + entrada.competencia + ", nbs=" + entrada.codigoNbs +
                  ", tribIss=" + entrada.codigoTribIss + ", valor=" + std::to_string(entrada.valorCentavos) +
                  ", descricao=" + entrada.descricaoServico);
    // The previous outcome is cleared only once the input is ready, so an old success or error is
    // not shown beside the new progress.
    definirErro({});
    definirSucesso(false, {}, {});
    definirEtapa(QStringLiteral("Emitindo NFS-e..."));

    struct Resultado {
        EmissaoOutput saida;
        bool naoConfirmada = false;
    };
    QPointer<EmissaoController> guarda(this);
    auto emissao = _servicos.emissao;
    auto notas = _servicos.notas;
    ObservadorEmissao progresso = [guarda](const EtapaEmissao& etapa) {
        ExecutorDominio::naThreadDaInterface(guarda, [guarda, texto = q(etapa.texto)] {
            // A progress message may be delivered after the issue has ended. Dropping it then
            // keeps the finished form from showing a stage text again.
            if (guarda->_emitindo) {
                guarda->definirEtapa(texto);
            }
        });
    };
    // The work captures copies of the services and the input, not the controller, so edits to the
    // form during the send do not affect what is being sent.
    ExecutorDominio::executar(
        this,
        [emissao, notas, entrada, progresso] {
            Resultado resultado{emissao->emitir(entrada, progresso)};
            // The output says that the issue failed but not how. Reading the note back separates a
            // send without confirmation (draft with that code) from a plain failure.
            if (!resultado.saida.sucesso && resultado.saida.notaId) {
                const auto nota = notas->obterPorId(*resultado.saida.notaId);
                resultado.naoConfirmada = nota && nota->status == 0 &&
                                          nota->motivoRejeicaoCodigo == EmissaoService::kCodigoNaoConfirmado;
            }
            return resultado;
        },
        [this, aoConcluir](Resultado resultado) {
            // The e-mail runs as its own task, so neither its duration nor its failure changes the
            // result of the issue. Without an e-mail service the step is skipped.
            if (_servicos.email && resultado.saida.sucesso && resultado.saida.notaId) {
                // The customer's copy goes in the background; a failure stays in the outbox.
                ExecutorDominio::executar(
                    this,
                    [email = _servicos.email, id = *resultado.saida.notaId] { (void)email->aoEmitir(id); },
                    [] {},
                    [this](std::exception_ptr falha) {
                        logger().error(kTag + "envio automático por e-mail: " + textoDaFalha(falha));
                    });
            }
            concluirEmissao(resultado.saida, resultado.naoConfirmada);
            // The stage is emptied before the flag falls, and late progress is discarded once it
            // has fallen, so the text stays empty.
            definirEtapa({});
            definirEmitindo(false);
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            const std::string texto = textoDaFalha(falha);
            logger().error(kTag + "erro ao emitir: " + texto);
            definirErro(q(texto));
            definirEtapa({});
            definirEmitindo(false);
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// Turns the service's answer into page state. Several errors are joined one per line: "A" and "B"
// become two lines, with no blank line at the start.
void EmissaoController::concluirEmissao(const EmissaoOutput& saida, bool naoConfirmada) {
    std::string erros;
    for (const auto& erro : saida.erros) {
        erros += (erros.empty() ? "" : "\n") + erro;
    }
    logger().info(kTag + "resultado: sucesso=" + (saida.sucesso ? "true" : "false") +
                  ", notaId=" + (saida.notaId ? std::to_string(*saida.notaId) : "null") +
                  ", chave=" + saida.chaveAcesso.value_or("null") + ", erros=" + erros);
    if (saida.sucesso) {
        // The downloads work on this id, so they have a note to fetch only after a successful
        // issue, until limpar resets it.
        _notaEmitidaId = saida.notaId;
        definirEnvioNaoConfirmado(false);
        definirSucesso(true, q(saida.chaveAcesso), q(saida.numeroNfse));
        atualizarPendencias();
        return;
    }
    definirErro(q(erros));
    definirEnvioNaoConfirmado(naoConfirmada);
    // The note the failed send left (rejected, or a draft not confirmed) is the one sent again,
    // with its number: a second press never opens another note beside it.
    if (saida.notaId && _notaEmEdicaoId != saida.notaId) {
        auto notas = _servicos.notas;
        const std::int64_t id = *saida.notaId;
        ExecutorDominio::executar(
            this, [notas, id] { return notas->obterPorId(id); },
            [this, id](std::optional<Nota> nota) {
                if (nota && (nota->status == 0 || nota->status == 3)) {
                    definirNotaEmEdicao(id, QStringLiteral("Editando a DPS nº %1.").arg(nota->numeroDps));
                }
            },
            [](std::exception_ptr falha) {
                // The issue's own error is already on the form, so this secondary failure is only
                // logged and does not replace it.
                logger().error(kTag + "nota da falha não lida: " + textoDaFalha(falha));
            });
    }
}

// --- Downloads ---------------------------------------------------------------------------------

void EmissaoController::baixarPdf(std::function<void()> aoConcluir) {
    baixar(QStringLiteral("pdf"), true, std::move(aoConcluir));
}

void EmissaoController::baixarXml(std::function<void()> aoConcluir) {
    baixar(QStringLiteral("xml"), false, std::move(aoConcluir));
}

// Finds the issued note's file, lets the file service save a copy and reports where it went.
// Expected absences come back as a message inside the result, while exceptions take the failure
// callback; both end the progress state.
void EmissaoController::baixar(const QString& nome, bool pdf, std::function<void()> aoConcluir) {
    definirAcaoEmProgresso(nome);
    auto notas = _servicos.notas;
    auto arquivos = _servicos.arquivos;
    // The id is copied now, so a reset of the form while the task runs does not change which note
    // is saved.
    const auto id = _notaEmitidaId;
    ExecutorDominio::executar(
        this,
        [notas, arquivos, id, pdf]() -> Download {
            // With no issued note the result is empty: no message and no destination, so the page
            // only leaves the progress state.
            if (!id) {
                return {};
            }
            const auto detalhe = notas->obterPorIdComTomador(*id);
            if (!detalhe) {
                return {};
            }
            const Nota& nota = detalhe->nota;
            std::optional<std::filesystem::path> arquivo;
            if (pdf) {
                const auto danfse = arquivos->garantirDanfse(nota);
                if (!danfse) {
                    return {kDanfseIndisponivel, std::nullopt};
                }
                // A new path means the DANFSE's location changed during this call. It is written
                // to the note so that the record points to the current file.
                if (danfse->caminhoNovo) {
                    notas->atualizarPaths(nota.id, *danfse->caminhoNovo);
                }
                arquivo = danfse->arquivo;
            } else {
                arquivo =
                    arquivos->arquivoDaNota(nota.id, NotaArquivoService::kArquivoNfse, nota.xmlNfsePath);
                if (!arquivo) {
                    return {kXmlIndisponivel, std::nullopt};
                }
            }
            // The document only contributes to the suggested file name, so a note whose customer
            // cannot be read can still be saved.
            const auto documento =
                detalhe->tomador ? std::optional(detalhe->tomador->documento) : std::nullopt;
            const auto nome = AvisoArquivoSalvo::nomeSugerido(nota, documento, pdf ? "pdf" : "xml");
            return {std::nullopt, arquivos->salvarComo(*arquivo, nome)};
        },
        [this, aoConcluir](Download resultado) {
            if (resultado.mensagem) {
                definirErro(*resultado.mensagem);
            }
            // This is called without a destination too, so a previous "saved" notice does not pass
            // for the result of this attempt.
            _arquivoSalvo.registrar(resultado.destino);
            definirAcaoEmProgresso({});
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            // Never silent: the failure is logged and shown.
            const std::string texto = textoDaFalha(falha);
            logger().error(kTag + "erro ao salvar o arquivo: " + texto);
            definirErro(q(texto));
            definirAcaoEmProgresso({});
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// Empties the form for a new note. The competência is left as it is and becomes part of the new
// baseline, so a month chosen earlier does not count as an unsaved change.
void EmissaoController::limpar() {
    _grupos.limpar();
    definirNotaEmEdicao(std::nullopt, {});
    _notaEmitidaId.reset();
    _tomador.limpar();
    _servico.limpar();
    _arquivoSalvo.limpar();
    _notaSemServico.reset();
    definirAvisosServico({}, {});
    definirCodigos({}, {});
    definirDescricao({});
    definirObservacoes({});
    definirLocalPrestacao({});
    definirAliquota({}, std::nullopt);
    definirErro({});
    definirEnvioNaoConfirmado(false);
    definirValorCentavos(0);
    definirIssRetido(false);
    definirSucesso(false, {}, {});
    // This has to follow all the setters above; taken earlier, the baseline would contain old
    // content and the empty form would look edited.
    _assinaturaLimpa = assinatura();
    atualizarPendencias();
}

// --- Unsaved changes ---------------------------------------------------------------------------

QString EmissaoController::assinatura() const {
    return QStringList{QString::number(_tomador.selecionadoIdQml()),
                       QString::number(_servico.selecionadoIdQml()),
                       _competencia,
                       _localPrestacao,
                       QString::number(_valorCentavos),
                       _descricao,
                       _observacoes,
                       _issRetido ? QStringLiteral("1") : QStringLiteral("0"),
                       _aliquotaIssTexto}
        .join(QChar(0x1F));
}

bool EmissaoController::alteracoesPendentes() const {
    // After a successful issue nothing is pending, even though the fields still differ from the
    // baseline.
    return !_sucesso && assinatura() != _assinaturaLimpa;
}

// The state is derived on demand, so this remembers the last answer announced and emits only when
// it flips, not at each keystroke.
void EmissaoController::atualizarPendencias() {
    const bool pendentes = alteracoesPendentes();
    if (pendentes != _alteracoesPendentesNotificadas) {
        _alteracoesPendentesNotificadas = pendentes;
        emit alteracoesPendentesChanged();
    }
}

// --- Setters (each notifies only a real change) ------------------------------------------------

void EmissaoController::definirCompetencia(const QString& valor) {
    if (_competencia != valor) {
        _competencia = valor;
        emit competenciaChanged();
        atualizarPendencias();
    }
}

void EmissaoController::definirLocalPrestacao(const QString& valor) {
    if (_localPrestacao != valor) {
        _localPrestacao = valor;
        emit localPrestacaoChanged();
        atualizarPendencias();
    }
}

void EmissaoController::definirValorCentavos(qint64 valor) {
    if (_valorCentavos != valor) {
        // The preview is computed from the fields, so its old state must be read before the value
        // is overwritten.
        const bool tinhaPrevia = temPreviaIss();
        const QString previa = previaIssRetidoTexto();
        _valorCentavos = valor;
        emit valorCentavosChanged();
        // A new value makes the "value kept" notice obsolete; the description's notice is passed
        // back unchanged.
        definirAvisosServico({}, _avisoDescricao);
        // The signal also fires whenever a preview existed, even if the withheld text stays equal:
        // a change of one cent can round to the same ISS and still alter the net value.
        if (tinhaPrevia != temPreviaIss() || previa != previaIssRetidoTexto() || tinhaPrevia) {
            emit previaIssChanged();
        }
        atualizarPendencias();
    }
}

void EmissaoController::definirAvisosServico(QString valor, QString descricao) {
    if (_avisoValor != valor || _avisoDescricao != descricao) {
        _avisoValor = std::move(valor);
        _avisoDescricao = std::move(descricao);
        emit avisosServicoChanged();
    }
}

void EmissaoController::definirDescricao(const QString& valor) {
    // The text is cut before the comparison, so typing past the limit neither changes the field
    // nor emits a signal.
    const QString limitado = valor.left(kMaximoDescricao);
    if (_descricao != limitado) {
        _descricao = limitado;
        emit descricaoChanged();
        definirAvisosServico(_avisoValor, {});
        atualizarPendencias();
    }
}

void EmissaoController::definirObservacoes(const QString& valor) {
    const QString limitado = valor.left(kMaximoObservacoes);
    if (_observacoes != limitado) {
        _observacoes = limitado;
        emit observacoesChanged();
        atualizarPendencias();
    }
}

// The codes follow the chosen service, whose id is already in the signature, so no pending-changes
// check is needed here.
void EmissaoController::definirCodigos(QString nbs, QString tribIss) {
    if (_codigoNbs != nbs || _codigoTribIss != tribIss) {
        _codigoNbs = std::move(nbs);
        _codigoTribIss = std::move(tribIss);
        emit codigosChanged();
    }
}

void EmissaoController::definirIssRetido(bool valor) {
    if (_issRetido != valor) {
        _issRetido = valor;
        emit issRetidoChanged();
        // The preview exists only while withholding is on, so switching it can make the preview
        // appear or vanish.
        emit previaIssChanged();
        atualizarPendencias();
    }
}

// Text and scaled rate are compared together: "2,5" and "2,50" may be the same rate, yet the field
// must still show what was typed.
void EmissaoController::definirAliquota(QString texto, std::optional<std::int64_t> escalada) {
    if (_aliquotaIssTexto != texto || _aliquotaIssEscalada != escalada) {
        _aliquotaIssTexto = std::move(texto);
        _aliquotaIssEscalada = escalada;
        emit aliquotaIssChanged();
        emit previaIssChanged();
        atualizarPendencias();
    }
}

void EmissaoController::definirEmitindo(bool valor) {
    if (_emitindo != valor) {
        _emitindo = valor;
        emit emitindoChanged();
    }
}

void EmissaoController::definirEtapa(QString valor) {
    if (_etapa != valor) {
        _etapa = std::move(valor);
        emit etapaChanged();
    }
}

void EmissaoController::definirErro(QString valor) {
    if (_erro != valor) {
        _erro = std::move(valor);
        emit erroChanged();
    }
}

void EmissaoController::definirEnvioNaoConfirmado(bool valor) {
    if (_envioNaoConfirmado != valor) {
        _envioNaoConfirmado = valor;
        emit envioNaoConfirmadoChanged();
    }
}

void EmissaoController::definirSucesso(bool valor, QString chave, QString numero) {
    if (_sucesso != valor || _chaveAcesso != chave || _numeroNfse != numero) {
        _sucesso = valor;
        _chaveAcesso = std::move(chave);
        _numeroNfse = std::move(numero);
        emit sucessoChanged();
        // Success alone decides whether anything is pending, so the check is repeated here
        // although no signature field changed.
        atualizarPendencias();
    }
}

void EmissaoController::definirAcaoEmProgresso(QString valor) {
    if (_acaoEmProgresso != valor) {
        _acaoEmProgresso = std::move(valor);
        emit acaoEmProgressoChanged();
    }
}

// The id and its notice change as a pair under one signal, so a listener does not see the number
// of one note with the id of another.
void EmissaoController::definirNotaEmEdicao(std::optional<std::int64_t> id, QString aviso) {
    if (_notaEmEdicaoId != id || _avisoEdicao != aviso) {
        _notaEmEdicaoId = id;
        _avisoEdicao = std::move(aviso);
        emit notaEmEdicaoChanged();
    }
}

void EmissaoController::definirCarregandoNota(bool valor) {
    if (_carregandoNota != valor) {
        _carregandoNota = valor;
        emit carregandoNotaChanged();
    }
}

void EmissaoController::definirOpcaoSimplesNacional(int valor) {
    if (_opcaoSimplesNacional != valor) {
        _opcaoSimplesNacional = valor;
        emit opcaoSimplesNacionalChanged();
    }
}

}  // namespace quenora
