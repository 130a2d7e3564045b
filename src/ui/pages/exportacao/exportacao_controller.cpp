/*
 * Drives the export page: it holds the period filter, runs one export at a time on a worker and
 * turns the outcome into the state the page shows. exportar checks the filter, freezes it into a
 * Pedido and passes it on with a new AcompanhamentoExportacao, which brings progress back and
 * takes the cancel request forward. concluirExportacao publishes the file, logs the export,
 * reloads the history and tries to share. Worker lambdas capture copies instead of this, and the
 * callbacks change the members. onInit starts the observation that loads the history; onClose ends
 * it and cancels a running export.
 */
#include "ui/pages/exportacao/exportacao_controller.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QStringList>

#include <filesystem>
#include <utility>

#include "app/executor_dominio.h"
#include "app/plataforma/compartilhador_arquivos.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/exportacao_repo.h"
#include "services/arquivos/exportacao_service.h"
#include "services/log_service.h"
#include "ui/pages/exportacao/acompanhamento_exportacao.h"

namespace quenora {

namespace {

const QString kFormatoIso = QStringLiteral("yyyy-MM-dd");
const QString kFormatoTela = QStringLiteral("dd/MM/yyyy");

constexpr const char* kInformeCompetencia = "Informe a competência.";
constexpr const char* kSelecioneDatas = "Selecione as datas inicial e final.";
constexpr const char* kNenhumaEmpresa = "Nenhuma empresa cadastrada.";
constexpr const char* kErroNaExportacao = "Erro na exportação.";

// "Exportada sem o XML de 2 notas (#12, #15): o resumo.csv as marca como ausentes."
QString textoNotasSemXml(const std::vector<std::int64_t>& ids) {
    // An empty text stands for no warning.
    if (ids.empty()) {
        return {};
    }
    QStringList nomes;
    for (const auto id : ids) {
        nomes << QStringLiteral("#") + QString::number(id);
    }
    // For note 12 alone the text reads "Exportada sem o XML de 1 nota (#12): o resumo.csv a marca
    // como ausente."
    const bool uma = ids.size() == 1;
    // The first arg fills %1 and the second call fills %2 to %5 together, so its arguments must
    // keep the order of the markers.
    return QStringLiteral("Exportada sem o XML de %1 %2 (%3): o resumo.csv %4 como ausente%5.")
        .arg(ids.size())
        .arg(uma ? QStringLiteral("nota") : QStringLiteral("notas"), nomes.join(QStringLiteral(", ")),
             uma ? QStringLiteral("a marca") : QStringLiteral("as marca"),
             uma ? QString() : QStringLiteral("s"));
}

// Text that is not a real yyyy-MM-dd date, the empty string included, becomes "no date".
std::optional<QDate> diaDe(const QString& iso) {
    const QDate dia = QDate::fromString(iso, kFormatoIso);
    return dia.isValid() ? std::optional(dia) : std::nullopt;
}

QString texto(const std::optional<QDate>& dia, const QString& formato) {
    return dia ? dia->toString(formato) : QString();
}

// What the worker brings back: the result, or why the export did not run.
struct Desfecho {
    // The worker sets one of the two: a cancelled or failed export that returned normally still
    // arrives as a result.
    std::optional<ExportacaoResult> resultado;
    std::optional<std::string> erro;
};

}  // namespace

ExportacaoController::ExportacaoController(Servicos servicos, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)) {
    connect(&_historico, &HistoricoExportacoesModel::countChanged, this,
            &ExportacaoController::historicoChanged);
}

ExportacaoController::~ExportacaoController() {
    // The worker shares ownership of this object, so it can still read the flag after the
    // controller is gone.
    if (_acompanhamento) {
        _acompanhamento->cancelar();
    }
}

DataHora ExportacaoController::inicioDoDia(const QDate& dia) {
    // The day's first valid local time, also on a day whose midnight a clock change skips.
    return DataHora{std::chrono::seconds{dia.startOfDay().toSecsSinceEpoch()}};
}

DataHora ExportacaoController::fimDoDia(const QDate& dia) {
    // The day's last moment cut to whole seconds: 23:59:59 on an ordinary day.
    return DataHora{std::chrono::seconds{dia.endOfDay().toSecsSinceEpoch()}};
}

// --- Lifecycle -------------------------------------------------------------------------------

void ExportacaoController::onInit() {
    // Starts on the current month, written like 2025-03.
    definirCompetencia(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
    // An event may come while the page is going away, so the observer holds a QPointer, which
    // turns null once the controller is destroyed.
    QPointer<ExportacaoController> guarda(this);
    auto empresas = _servicos.empresas;
    ExecutorDominio::executar(
        this,
        [empresas, guarda]() {
            // Every event, the first one included, reloads the history on the UI thread.
            return std::make_shared<Observacao>(
                empresas->observarAtiva([guarda](const std::optional<Empresa>&) {
                    ExecutorDominio::naThreadDaInterface(guarda, [guarda] { guarda->carregarHistorico(); });
                }));
        },
        [this](std::shared_ptr<Observacao> observacao) {
            // The page may close before the subscription is ready; storing it then would keep it
            // past the reset in onClose.
            if (!_fechado) {
                _observacaoAtiva = std::move(observacao);
            }
        },
        [this](std::exception_ptr falha) { definirErro(textoDaFalha(falha)); });
}

void ExportacaoController::onClose() {
    // Set before the reset, so that a subscription delivered later is not stored.
    _fechado = true;
    _observacaoAtiva.reset();
    // Nobody is left to see the result: the running export stops without writing anything.
    cancelar();
}

// --- Filter ----------------------------------------------------------------------------------

void ExportacaoController::definirModo(int modo) {
    // A number other than that of intervalo falls back to competencia.
    const auto novo = modo == static_cast<int>(ModoFiltroExportacao::intervalo)
                          ? ModoFiltroExportacao::intervalo
                          : ModoFiltroExportacao::competencia;
    if (novo != _modo) {
        _modo = novo;
        emit modoChanged();
    }
}

void ExportacaoController::definirPermitirNotasSemXml(bool valor) {
    if (valor != _permitirNotasSemXml) {
        _permitirNotasSemXml = valor;
        emit permitirNotasSemXmlChanged();
    }
}

void ExportacaoController::definirCompetencia(const QString& competencia) {
    if (competencia != _competencia) {
        _competencia = competencia;
        emit competenciaChanged();
    }
}

void ExportacaoController::definirDataInicio(const QString& iso) {
    // An unreadable date is not ignored: it clears the stored one.
    const auto dia = diaDe(iso);
    if (dia != _dataInicio) {
        _dataInicio = dia;
        emit dataInicioChanged();
    }
}

void ExportacaoController::definirDataFim(const QString& iso) {
    const auto dia = diaDe(iso);
    if (dia != _dataFim) {
        _dataFim = dia;
        emit dataFimChanged();
    }
}

QString ExportacaoController::mascararData(const QString& texto) {
    QString digitos;
    for (const QChar c : texto) {
        // Keeps the first eight digits and drops everything else, so pasted separators do no harm:
        // "31-12-2024" and "311220249" both become "31/12/2024".
        if (c.isDigit() && digitos.size() < 8) {
            digitos += c;
        }
    }
    QString mascarado;
    for (qsizetype i = 0; i < digitos.size(); ++i) {
        // A slash is written only when a digit follows it: "31" stays "31" and "311" becomes
        // "31/1". Deleting backwards therefore never stops at a trailing slash.
        if (i == 2 || i == 4) {
            mascarado += QLatin1Char('/');
        }
        mascarado += digitos.at(i);
    }
    return mascarado;
}

namespace {

// The calendar's range: from 2000 to the end of next year.
std::optional<QDate> diaDigitado(const QString& texto, QString& mensagem) {
    // Fewer than ten characters is a date still being typed: no date, but no message either.
    if (texto.size() < kFormatoTela.size()) {
        return std::nullopt;
    }
    const QDate dia = QDate::fromString(texto, kFormatoTela);
    // Catches complete text that names no real day, such as 31/02/2025.
    if (!dia.isValid()) {
        mensagem = QStringLiteral("Data inválida: use dd/mm/aaaa.");
        return std::nullopt;
    }
    if (dia.year() < 2000 || dia.year() > QDate::currentDate().year() + 1) {
        mensagem = QStringLiteral("Data fora do período permitido.");
        return std::nullopt;
    }
    return dia;
}

}  // namespace

QString ExportacaoController::digitarDataInicio(const QString& texto) {
    QString mensagem;
    const auto dia = diaDigitado(mascararData(texto), mensagem);
    // Unfinished or refused text clears the stored date, so an earlier valid date can't be
    // exported while the field shows something else.
    definirDataInicio(dia ? dia->toString(kFormatoIso) : QString());
    return mensagem;
}

QString ExportacaoController::digitarDataFim(const QString& texto) {
    QString mensagem;
    const auto dia = diaDigitado(mascararData(texto), mensagem);
    definirDataFim(dia ? dia->toString(kFormatoIso) : QString());
    return mensagem;
}

QString ExportacaoController::dataInicioIso() const {
    return texto(_dataInicio, kFormatoIso);
}
QString ExportacaoController::dataInicioTexto() const {
    return texto(_dataInicio, kFormatoTela);
}
QString ExportacaoController::dataFimIso() const {
    return texto(_dataFim, kFormatoIso);
}
QString ExportacaoController::dataFimTexto() const {
    return texto(_dataFim, kFormatoTela);
}

std::optional<std::string> ExportacaoController::recusaDoFiltro() const {
    // Only the fields of the current mode are checked; leftovers in the other mode don't block the
    // export.
    if (_modo == ModoFiltroExportacao::competencia) {
        return _competencia.isEmpty() ? std::optional<std::string>(kInformeCompetencia) : std::nullopt;
    }
    if (!_dataInicio || !_dataFim) {
        return kSelecioneDatas;
    }
    // Uses the same day bounds that exportar puts into the request, so the interval checked is the
    // interval exported. The exception's message becomes the refusal.
    try {
        ExportacaoService::exigirIntervaloValido(inicioDoDia(*_dataInicio), fimDoDia(*_dataFim));
    } catch (const AppException& erro) {
        return erro.message();
    }
    return std::nullopt;
}

// --- Export ----------------------------------------------------------------------------------

void ExportacaoController::exportar(std::function<void()> aoConcluir) {
    // A call during a running export is neither queued nor reported as an error; the callback
    // still runs, so the caller is not left waiting.
    if (_exportando) {
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    if (auto recusa = recusaDoFiltro()) {
        definirErro(std::move(*recusa));
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    // A copy of the filter: the user may change the fields while the export runs without affecting
    // it.
    Pedido pedido{_modo, _competencia.toStdString()};
    pedido.opcoes.permitirNotasSemXml = _permitirNotasSemXml;
    // Both dates are present here because recusaDoFiltro has refused an interval without them.
    if (_modo == ModoFiltroExportacao::intervalo) {
        pedido.inicio = inicioDoDia(*_dataInicio);
        pedido.fim = fimDoDia(*_dataFim);
    }
    // Kept for _detalheHistorico, which describes the export after it ends.
    _pedidoAtual = pedido;
    definirExportando(true);
    definirErro({});
    definirUltimoArquivo({});
    definirAvisoNotasSemXml({});
    definirCompartilhamentoIndisponivel(false);
    // A total of 0 makes progressoTexto say that notes are being selected until the first report
    // arrives.
    definirProgresso(0, 0);
    // Each export gets its own object, so an old cancel flag can't stop a new run and
    // aplicarProgresso can tell by the pointer which run an update belongs to.
    _acompanhamento = std::make_shared<AcompanhamentoExportacao>(this);

    auto servicos = _servicos;
    auto acompanhamento = _acompanhamento;
    ExecutorDominio::executar(
        this,
        [servicos, pedido, acompanhamento]() -> Desfecho {
            const auto empresa = servicos.empresas->obterAtiva();
            if (!empresa) {
                return {.erro = kNenhumaEmpresa};
            }
            // The filter's business errors are thrown: their text form becomes `erro`.
            auto resultado = pedido.modo == ModoFiltroExportacao::competencia
                                 ? servicos.exportacao->exportarPorCompetencia(
                                       empresa->ambienteAtivo, pedido.competencia, empresa->id,
                                       acompanhamento.get(), pedido.opcoes)
                                 : servicos.exportacao->exportarPorIntervalo(
                                       empresa->ambienteAtivo, empresa->id, pedido.inicio, pedido.fim,
                                       acompanhamento.get(), pedido.opcoes);
            return {.resultado = std::move(resultado)};
        },
        [this, aoConcluir](Desfecho desfecho) {
            if (desfecho.resultado) {
                concluirExportacao(*desfecho.resultado);
            } else {
                definirErro(desfecho.erro.value_or(kErroNaExportacao));
                _acompanhamento.reset();
                definirCancelando(false);
                definirExportando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            // The error is set before _exportando drops, so whoever reacts to the end of the
            // export already finds the message.
            definirErro(textoDaFalha(falha));
            _acompanhamento.reset();
            definirCancelando(false);
            definirExportando(false);
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void ExportacaoController::concluirExportacao(const ExportacaoResult& resultado) {
    // From here on, queued progress updates no longer match the pointer and are dropped.
    _acompanhamento.reset();
    definirCancelando(false);
    // Tested before sucesso, so a cancelled export ends without an error text, log entry or file
    // path.
    if (resultado.cancelada) {
        definirProgresso(0, 0);
        definirExportando(false);
        emit exportacaoCancelada();
        return;
    }
    if (!resultado.sucesso) {
        definirErro(resultado.mensagemErro.value_or(kErroNaExportacao));
        definirExportando(false);
        return;
    }
    // The path and the warning are in place before _exportando drops.
    definirUltimoArquivo(QString::fromStdString(resultado.caminhoArquivo.value_or("")));
    definirAvisoNotasSemXml(textoNotasSemXml(resultado.notasSemXml));
    definirExportando(false);
    // The action log is written off the UI thread; a failure there does not undo the export.
    auto log = _servicos.log;
    // Built here rather than in the worker, because it reads _pedidoAtual.
    const std::string detalhe = _detalheHistorico(resultado);
    ExecutorDominio::executar(
        this, [log, detalhe] { log->registrarExportacao(detalhe); }, [] {},
        [this](std::exception_ptr falha) { definirErro(textoDaFalha(falha)); });
    // The observation started in onInit follows the active company, so a finished export asks for
    // the reload itself.
    carregarHistorico();
    emit exportacaoConcluida();
    compartilhar();
}

void ExportacaoController::cancelar() {
    // Only raises the flag. _exportando stays true until the worker returns, and _cancelando marks
    // the time in between.
    if (_acompanhamento && _exportando) {
        _acompanhamento->cancelar();
        definirCancelando(true);
    }
}

void ExportacaoController::aplicarProgresso(const AcompanhamentoExportacao* origem, std::int64_t concluidas,
                                            std::int64_t total) {
    // A late update of an export that already ended is dropped.
    if (origem == _acompanhamento.get() && _exportando) {
        definirProgresso(concluidas, total);
    }
}

std::string ExportacaoController::_detalheHistorico(const ExportacaoResult& resultado) const {
    // A result without a count is described as 0 notes.
    const std::int64_t n = resultado.quantidadeNotas.value_or(0);
    if (!_pedidoAtual || _pedidoAtual->modo == ModoFiltroExportacao::competencia) {
        return LogService::textoExportacaoCompetencia(
            _pedidoAtual ? _pedidoAtual->competencia : std::string(), n);
    }
    return LogService::textoExportacaoIntervalo(_pedidoAtual->inicio, _pedidoAtual->fim, n);
}

// --- Sharing ---------------------------------------------------------------------------------

void ExportacaoController::compartilhar() {
    if (_ultimoArquivo.isEmpty()) {
        return;
    }
    // Without a sharer, or when it returns false, the page is told that sharing is unavailable.
    // The path stays set, so copiarCaminho still works.
    bool entregue = false;
    if (_servicos.compartilhador) {
        entregue =
            _servicos.compartilhador->compartilhar(std::filesystem::path(_ultimoArquivo.toStdString()));
    }
    definirCompartilhamentoIndisponivel(!entregue);
}

void ExportacaoController::copiarCaminho() {
    if (_ultimoArquivo.isEmpty()) {
        return;
    }
    // caminhoCopiado is emitted only when there was a clipboard to write to.
    if (QClipboard* area = QGuiApplication::clipboard()) {
        area->setText(_ultimoArquivo);
        emit caminhoCopiado();
    }
}

// --- History ---------------------------------------------------------------------------------

void ExportacaoController::carregarHistorico(std::function<void()> aoConcluir) {
    // If the company changes twice quickly, loads 4 and 5 may overlap; a late answer to 4 no
    // longer equals the counter and can't replace the history of 5.
    const auto geracao = ++_geracaoHistorico;
    auto servicos = _servicos;
    ExecutorDominio::executar(
        this,
        [servicos]() -> std::vector<ExportacaoResumo> {
            const auto empresa = servicos.empresas->obterAtiva();
            if (!empresa) {
                return {};
            }
            return servicos.exportacoes->listarPorAmbiente(empresa->ambienteAtivo, empresa->id);
        },
        [this, geracao, aoConcluir](std::vector<ExportacaoResumo> entradas) {
            if (geracao == _geracaoHistorico) {
                _historico.definir(std::move(entradas));
            }
            // Runs for an overtaken load too, whose entries were not applied.
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErro(textoDaFalha(falha));
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// --- Texts and setters -----------------------------------------------------------------------

QString ExportacaoController::progressoTexto() const {
    if (_total <= 0) {
        return QStringLiteral("Selecionando notas...");
    }
    // The locale is fixed, so the grouping does not follow the system: 12345 of 20000 reads
    // "12.345 de 20.000 notas". The noun follows the total, as in "0 de 1 nota".
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    return brasil.toString(static_cast<qlonglong>(_concluidas)) + QStringLiteral(" de ") +
           brasil.toString(static_cast<qlonglong>(_total)) +
           (_total == 1 ? QStringLiteral(" nota") : QStringLiteral(" notas"));
}

// Like the setters below, it emits only on a real change, so callers may set a state again freely.
void ExportacaoController::definirExportando(bool valor) {
    if (valor != _exportando) {
        _exportando = valor;
        emit exportandoChanged();
    }
}

void ExportacaoController::definirCancelando(bool valor) {
    if (valor != _cancelando) {
        _cancelando = valor;
        emit cancelandoChanged();
    }
}

// An empty text means no error, which is how exportar clears the previous one.
void ExportacaoController::definirErro(std::string texto) {
    if (texto != _erro) {
        _erro = std::move(texto);
        emit erroChanged();
    }
}

void ExportacaoController::definirUltimoArquivo(const QString& caminho) {
    if (caminho != _ultimoArquivo) {
        _ultimoArquivo = caminho;
        emit ultimoArquivoChanged();
    }
}

void ExportacaoController::definirAvisoNotasSemXml(const QString& texto) {
    if (texto != _avisoNotasSemXml) {
        _avisoNotasSemXml = texto;
        emit avisoNotasSemXmlChanged();
    }
}

void ExportacaoController::definirCompartilhamentoIndisponivel(bool valor) {
    if (valor != _compartilhamentoIndisponivel) {
        _compartilhamentoIndisponivel = valor;
        emit compartilhamentoIndisponivelChanged();
    }
}

void ExportacaoController::definirProgresso(std::int64_t concluidas, std::int64_t total) {
    // Both numbers are stored before the single signal, so a reader never pairs a new count with
    // an old total.
    if (concluidas != _concluidas || total != _total) {
        _concluidas = concluidas;
        _total = total;
        emit progressoChanged();
    }
}

}  // namespace quenora
