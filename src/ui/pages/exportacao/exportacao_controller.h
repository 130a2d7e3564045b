#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador.h"
#include "services/arquivos/exportacao_result.h"
#include "services/arquivos/exportacao_service.h"
#include "ui/pages/exportacao/historico_exportacoes_model.h"

namespace quenora {

class CompartilhadorArquivos;
class EmpresaRepo;
class ExportacaoRepo;
class ExportacaoService;
class LogService;
class Observacao;
class AcompanhamentoExportacao;

// The state of the export screen: the filter (a competência or a range of days), the export
// running off the UI thread with its progress and cancellation, the last zip and its sharing,
// and the history of the active company's environment, which follows the active company.
class ExportacaoController : public QObject, public Controlador {
    Q_OBJECT
    // 1 competência, 2 intervalo (ModoFiltroExportacao).
    Q_PROPERTY(int modo READ modo WRITE definirModo NOTIFY modoChanged)
    Q_PROPERTY(QString competencia READ competencia WRITE definirCompetencia NOTIFY competenciaChanged)
    // The chosen days as "yyyy-MM-dd" (for the date picker) and "dd/MM/yyyy"; "" while none.
    Q_PROPERTY(QString dataInicio READ dataInicioIso NOTIFY dataInicioChanged)
    Q_PROPERTY(QString dataInicioTexto READ dataInicioTexto NOTIFY dataInicioChanged)
    Q_PROPERTY(QString dataFim READ dataFimIso NOTIFY dataFimChanged)
    Q_PROPERTY(QString dataFimTexto READ dataFimTexto NOTIFY dataFimChanged)
    // Complete an export although some notes' XML is missing (they are listed) instead of failing.
    Q_PROPERTY(bool permitirNotasSemXml READ permitirNotasSemXml WRITE definirPermitirNotasSemXml NOTIFY
                   permitirNotasSemXmlChanged)
    Q_PROPERTY(bool exportando READ exportando NOTIFY exportandoChanged)
    Q_PROPERTY(bool cancelando READ cancelando NOTIFY cancelandoChanged)
    // Notes done of the selected total; the total is 0 until the notes are selected.
    Q_PROPERTY(int notasConcluidas READ notasConcluidas NOTIFY progressoChanged)
    Q_PROPERTY(int totalNotas READ totalNotas NOTIFY progressoChanged)
    // "312 de 4.800 notas"; "Selecionando notas..." before the total is known.
    Q_PROPERTY(QString progressoTexto READ progressoTexto NOTIFY progressoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    Q_PROPERTY(QString ultimoArquivo READ ultimoArquivo NOTIFY ultimoArquivoChanged)
    // The notes the last zip went without, named; "" when it has every XML.
    Q_PROPERTY(QString avisoNotasSemXml READ avisoNotasSemXml NOTIFY avisoNotasSemXmlChanged)
    // No share plug-in answered for the last zip: the page offers to copy its path.
    Q_PROPERTY(bool compartilhamentoIndisponivel READ compartilhamentoIndisponivel NOTIFY
                   compartilhamentoIndisponivelChanged)
    Q_PROPERTY(quenora::HistoricoExportacoesModel* historico READ historicoModel CONSTANT)
    Q_PROPERTY(bool historicoVazio READ historicoVazio NOTIFY historicoChanged)

  public:
    struct Servicos {
        std::shared_ptr<ExportacaoService> exportacao;
        std::shared_ptr<ExportacaoRepo> exportacoes;
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<LogService> log;
        // The host's share plug-in; none without a host.
        std::shared_ptr<CompartilhadorArquivos> compartilhador;
    };

    explicit ExportacaoController(Servicos servicos, QObject* pai = nullptr);
    ~ExportacaoController() override;

    void onInit() override;
    void onClose() override;

    // Starts an export of the chosen filter; `aoConcluir` runs on the UI thread once it ended
    // (or at once when the filter is refused).
    void exportar(std::function<void()> aoConcluir);
    Q_INVOKABLE void exportar() { exportar({}); }
    // Asks the running export to stop; it ends with nothing written.
    Q_INVOKABLE void cancelar();
    // Hands the last zip to the host's share plug-in; without an answer, the path is offered.
    Q_INVOKABLE void compartilhar();
    Q_INVOKABLE void copiarCaminho();
    void carregarHistorico(std::function<void()> aoConcluir);
    Q_INVOKABLE void carregarHistorico() { carregarHistorico({}); }

    // Days as "yyyy-MM-dd" from the date picker; "" clears.
    Q_INVOKABLE void definirDataInicio(const QString& iso);
    Q_INVOKABLE void definirDataFim(const QString& iso);
    // A date typed as dd/mm/aaaa: the digits with the slashes put in ("15032" → "15/03/2").
    Q_INVOKABLE static QString mascararData(const QString& texto);
    // The typed date becomes the filter's once complete and valid (anything else clears it);
    // returns the field's message: empty, or why a complete date is refused.
    Q_INVOKABLE QString digitarDataInicio(const QString& texto);
    Q_INVOKABLE QString digitarDataFim(const QString& texto);

    int modo() const { return static_cast<int>(_modo); }
    void definirModo(int modo);
    QString competencia() const { return _competencia; }
    void definirCompetencia(const QString& competencia);
    std::optional<QDate> dataInicio() const { return _dataInicio; }
    std::optional<QDate> dataFim() const { return _dataFim; }
    QString dataInicioIso() const;
    QString dataInicioTexto() const;
    QString dataFimIso() const;
    QString dataFimTexto() const;
    bool permitirNotasSemXml() const { return _permitirNotasSemXml; }
    void definirPermitirNotasSemXml(bool valor);
    bool exportando() const { return _exportando; }
    bool cancelando() const { return _cancelando; }
    int notasConcluidas() const { return static_cast<int>(_concluidas); }
    int totalNotas() const { return static_cast<int>(_total); }
    QString progressoTexto() const;
    QString erro() const { return QString::fromStdString(_erro); }
    QString ultimoArquivo() const { return _ultimoArquivo; }
    QString avisoNotasSemXml() const { return _avisoNotasSemXml; }
    bool compartilhamentoIndisponivel() const { return _compartilhamentoIndisponivel; }
    HistoricoExportacoesModel* historicoModel() { return &_historico; }
    bool historicoVazio() const { return _historico.rowCount() == 0; }

    // The progress reported by the running export (UI thread).
    void aplicarProgresso(const AcompanhamentoExportacao* origem, std::int64_t concluidas,
                          std::int64_t total);

    // The action log's text of a successful export.
    std::string _detalheHistorico(const ExportacaoResult& resultado) const;

    // The instants the service compares creation times with: midnight of the first day and the
    // last second of the last day (a note created on the last day is in the range).
    static DataHora inicioDoDia(const QDate& dia);
    static DataHora fimDoDia(const QDate& dia);

  signals:
    void modoChanged();
    void competenciaChanged();
    void dataInicioChanged();
    void dataFimChanged();
    void exportandoChanged();
    void cancelandoChanged();
    void progressoChanged();
    void erroChanged();
    void ultimoArquivoChanged();
    void permitirNotasSemXmlChanged();
    void avisoNotasSemXmlChanged();
    void compartilhamentoIndisponivelChanged();
    void historicoChanged();
    // An export ended: concluded (the zip is written), or cancelled by the user.
    void exportacaoConcluida();
    void exportacaoCancelada();
    void caminhoCopiado();

  private:
    // What one export asked for, taken when it starts.
    struct Pedido {
        ModoFiltroExportacao modo;
        std::string competencia;
        DataHora inicio{};
        DataHora fim{};
        OpcoesExportacao opcoes;
    };

    std::optional<std::string> recusaDoFiltro() const;
    void concluirExportacao(const ExportacaoResult& resultado);
    void definirExportando(bool valor);
    void definirCancelando(bool valor);
    void definirErro(std::string texto);
    void definirUltimoArquivo(const QString& caminho);
    void definirAvisoNotasSemXml(const QString& texto);
    void definirCompartilhamentoIndisponivel(bool valor);
    void definirProgresso(std::int64_t concluidas, std::int64_t total);

    Servicos _servicos;
    ModoFiltroExportacao _modo = ModoFiltroExportacao::competencia;
    QString _competencia;
    std::optional<QDate> _dataInicio;
    std::optional<QDate> _dataFim;
    bool _exportando = false;
    bool _cancelando = false;
    std::int64_t _concluidas = 0;
    std::int64_t _total = 0;
    std::string _erro;
    QString _ultimoArquivo;
    bool _permitirNotasSemXml = false;
    QString _avisoNotasSemXml;
    bool _compartilhamentoIndisponivel = false;
    HistoricoExportacoesModel _historico;
    std::optional<Pedido> _pedidoAtual;

    std::shared_ptr<AcompanhamentoExportacao> _acompanhamento;
    std::shared_ptr<Observacao> _observacaoAtiva;
    std::uint64_t _geracaoHistorico = 0;
    bool _fechado = false;
};

}  // namespace quenora
