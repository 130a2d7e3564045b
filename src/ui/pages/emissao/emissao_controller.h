#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador.h"
#include "data/db/database.h"
#include "data/db/rows.h"
#include "platform/relogio.h"
#include "services/emissao/emissao_service.h"
#include "services/fiscal/iss_retention_calculator.h"
#include "ui/components/aviso_arquivo_salvo.h"
#include "ui/pages/emissao/grupos_nota_controller.h"
#include "ui/pages/emissao/servico_selection_controller.h"
#include "ui/pages/emissao/tomador_selection_controller.h"

namespace quenora {

class EmailService;

class EmpresaRepo;
class NotaArquivoService;
class NotaRepo;
class ServicoRepo;
class TomadorRepo;

// The state of the issuing screen: the customer and service choices, the form, the ISS
// withholding with its preview, the issue itself (off the UI thread, its steps reported as
// they happen), the success view's downloads, and the note loaded for editing or copying.
// Every failure ends in `erro`; the busy flags return on every path.
class EmissaoController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(quenora::TomadorSelectionController* tomador READ tomador CONSTANT)
    Q_PROPERTY(quenora::ServicoSelectionController* servico READ servico CONSTANT)
    Q_PROPERTY(quenora::GruposNotaController* grupos READ grupos CONSTANT)

    Q_PROPERTY(QString competencia READ competencia WRITE definirCompetencia NOTIFY competenciaChanged)
    Q_PROPERTY(
        QString localPrestacao READ localPrestacao WRITE definirLocalPrestacao NOTIFY localPrestacaoChanged)
    Q_PROPERTY(qint64 valorCentavos READ valorCentavos WRITE definirValorCentavos NOTIFY valorCentavosChanged)
    // The value as the field shows it ("1.500,00"; "" for 0).
    Q_PROPERTY(QString valorTexto READ valorTexto NOTIFY valorCentavosChanged)
    Q_PROPERTY(QString descricao READ descricao WRITE definirDescricao NOTIFY descricaoChanged)
    Q_PROPERTY(QString observacoes READ observacoes WRITE definirObservacoes NOTIFY observacoesChanged)
    // Under the value and the description: a typed text a service choice left in place.
    Q_PROPERTY(QString avisoValor READ avisoValor NOTIFY avisosServicoChanged)
    Q_PROPERTY(QString avisoDescricao READ avisoDescricao NOTIFY avisosServicoChanged)
    Q_PROPERTY(QString codigoNbs READ codigoNbs NOTIFY codigosChanged)
    Q_PROPERTY(QString codigoTribIss READ codigoTribIss NOTIFY codigosChanged)

    Q_PROPERTY(int opcaoSimplesNacional READ opcaoSimplesNacional NOTIFY opcaoSimplesNacionalChanged)
    Q_PROPERTY(bool podeReterIss READ podeReterIss NOTIFY opcaoSimplesNacionalChanged)
    Q_PROPERTY(bool issRetido READ issRetido WRITE alterarRetencaoIss NOTIFY issRetidoChanged)
    Q_PROPERTY(
        QString aliquotaIssTexto READ aliquotaIssTexto WRITE atualizarAliquotaIss NOTIFY aliquotaIssChanged)
    Q_PROPERTY(bool aliquotaIssValida READ aliquotaIssValida NOTIFY aliquotaIssChanged)
    Q_PROPERTY(QString aliquotaIssMinTexto READ aliquotaIssMinTexto CONSTANT)
    Q_PROPERTY(bool temPreviaIss READ temPreviaIss NOTIFY previaIssChanged)
    Q_PROPERTY(QString previaIssRetidoTexto READ previaIssRetidoTexto NOTIFY previaIssChanged)
    Q_PROPERTY(QString previaValorLiquidoTexto READ previaValorLiquidoTexto NOTIFY previaIssChanged)

    Q_PROPERTY(bool emitindo READ emitindo NOTIFY emitindoChanged)
    // The step the issue is at, for the loading view ("Enviando à SEFIN…").
    Q_PROPERTY(QString etapa READ etapa NOTIFY etapaChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    // The note's last send may have reached the API: shown as such, never as a rejection.
    Q_PROPERTY(bool envioNaoConfirmado READ envioNaoConfirmado NOTIFY envioNaoConfirmadoChanged)
    Q_PROPERTY(bool sucesso READ sucesso NOTIFY sucessoChanged)
    Q_PROPERTY(QString chaveAcesso READ chaveAcesso NOTIFY sucessoChanged)
    Q_PROPERTY(QString numeroNfse READ numeroNfse NOTIFY sucessoChanged)
    Q_PROPERTY(QString acaoEmProgresso READ acaoEmProgresso NOTIFY acaoEmProgressoChanged)
    // Where the last save-as put its copy.
    Q_PROPERTY(quenora::AvisoArquivoSalvo* arquivoSalvo READ arquivoSalvo CONSTANT)
    // "Editando a DPS nº 57." (never the row id); "" for a new note.
    Q_PROPERTY(QString avisoEdicao READ avisoEdicao NOTIFY notaEmEdicaoChanged)
    Q_PROPERTY(bool carregandoNota READ carregandoNota NOTIFY carregandoNotaChanged)
    Q_PROPERTY(bool alteracoesPendentes READ alteracoesPendentes NOTIFY alteracoesPendentesChanged)

  public:
    static constexpr int kMaximoObservacoes = 2000;
    static constexpr int kMaximoDescricao = 2000;

    struct Servicos {
        std::shared_ptr<EmissaoService> emissao;
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<NotaArquivoService> arquivos;
        std::shared_ptr<NotaRepo> notas;
        std::shared_ptr<ServicoRepo> servicos;
        std::shared_ptr<TomadorRepo> tomadores;
        std::shared_ptr<const Relogio> relogio;  // default: the system clock
        std::shared_ptr<EmailService> email;     // the automatic send on issue; none: no send
    };

    // The route's argument: none (new note), a note id to edit (an integer or a string of
    // digits, also as {"notaId": id}), or {"copiarDeNotaId": id} for a new note filled from
    // that one. Anything else is ignored.
    struct Argumentos {
        std::optional<std::int64_t> editarNotaId;
        std::optional<std::int64_t> copiarDeNotaId;
        std::optional<std::int64_t> substituirNotaId;  // an authorised note, copied as its substitute

        static Argumentos deArgumento(const QVariant& argumento);
        bool operator==(const Argumentos&) const = default;
    };

    EmissaoController(Servicos servicos, Argumentos argumentos, QObject* pai = nullptr);
    ~EmissaoController() override;

    void onInit() override;
    void onClose() override;

    TomadorSelectionController* tomador() { return &_tomador; }
    ServicoSelectionController* servico() { return &_servico; }
    GruposNotaController* grupos() { return &_grupos; }

    // The service choice (a row of the catalogue list).
    Q_INVOKABLE void selecionarServicoIndice(int indice);
    void selecionarServico(const Servico& servico);

    Q_INVOKABLE void alterarRetencaoIss(bool retido);
    Q_INVOKABLE void atualizarAliquotaIss(const QString& texto);
    static QString formatarAliquota(std::optional<std::int64_t> escalada);
    std::optional<IssRetentionPreview> previaIss() const;

    // The form's field validators: "" when valid, else the message under the field.
    Q_INVOKABLE QString validarCompetencia(const QString& texto) const;
    Q_INVOKABLE QString validarLocalPrestacao(const QString& texto) const;
    Q_INVOKABLE QString validarValor(const QString& texto) const;
    Q_INVOKABLE QString validarDescricao(const QString& texto) const;
    Q_INVOKABLE QString validarObservacoes(const QString& texto) const;
    Q_INVOKABLE QString validarAliquota(const QString& texto) const;
    // Leaving the observations field: the text becomes what the API takes (trimmed, collapsed,
    // plain punctuation); the message names a character it still refuses, else "".
    Q_INVOKABLE QString sairDeObservacoes();
    // The money mask: the field's new text and caret → {texto, cursor}; the value follows.
    Q_INVOKABLE QVariantMap editarValor(const QString& anterior, const QString& novo, int cursor);

    // The issue; `aoConcluir` runs once it ended (also when ignored as a second submit).
    void emitir(std::function<void()> aoConcluir);
    Q_INVOKABLE void emitir() { emitir({}); }
    // Saves the issued note's PDF or XML through the save-as dialog.
    void baixarPdf(std::function<void()> aoConcluir);
    void baixarXml(std::function<void()> aoConcluir);
    Q_INVOKABLE void baixarPdf() { baixarPdf({}); }
    Q_INVOKABLE void baixarXml() { baixarXml({}); }
    Q_INVOKABLE void limpar();

    // State.
    const std::optional<std::int64_t>& notaEmEdicaoId() const { return _notaEmEdicaoId; }
    const std::optional<std::int64_t>& notaEmitidaId() const { return _notaEmitidaId; }
    const std::optional<std::int64_t>& aliquotaIssEscalada() const { return _aliquotaIssEscalada; }
    QString competencia() const { return _competencia; }
    QString localPrestacao() const { return _localPrestacao; }
    qint64 valorCentavos() const { return _valorCentavos; }
    QString valorTexto() const;
    QString descricao() const { return _descricao; }
    QString observacoes() const { return _observacoes; }
    QString avisoValor() const { return _avisoValor; }
    QString avisoDescricao() const { return _avisoDescricao; }
    QString codigoNbs() const { return _codigoNbs; }
    QString codigoTribIss() const { return _codigoTribIss; }
    int opcaoSimplesNacional() const { return _opcaoSimplesNacional; }
    bool podeReterIss() const { return _opcaoSimplesNacional == 3; }
    bool issRetido() const { return _issRetido; }
    QString aliquotaIssTexto() const { return _aliquotaIssTexto; }
    bool aliquotaIssValida() const;
    QString aliquotaIssMinTexto() const;
    bool temPreviaIss() const { return previaIss().has_value(); }
    QString previaIssRetidoTexto() const;
    QString previaValorLiquidoTexto() const;
    bool emitindo() const { return _emitindo; }
    QString etapa() const { return _etapa; }
    QString erro() const { return _erro; }
    bool envioNaoConfirmado() const { return _envioNaoConfirmado; }
    bool sucesso() const { return _sucesso; }
    QString chaveAcesso() const { return _chaveAcesso; }
    QString numeroNfse() const { return _numeroNfse; }
    QString acaoEmProgresso() const { return _acaoEmProgresso; }
    AvisoArquivoSalvo* arquivoSalvo() { return &_arquivoSalvo; }
    QString avisoEdicao() const { return _avisoEdicao; }
    bool carregandoNota() const { return _carregandoNota; }
    bool alteracoesPendentes() const;

    void definirCompetencia(const QString& valor);
    void definirLocalPrestacao(const QString& valor);
    void definirValorCentavos(qint64 valor);
    void definirDescricao(const QString& valor);
    void definirObservacoes(const QString& valor);

  signals:
    void competenciaChanged();
    void localPrestacaoChanged();
    void valorCentavosChanged();
    void descricaoChanged();
    void observacoesChanged();
    void codigosChanged();
    void avisosServicoChanged();
    void opcaoSimplesNacionalChanged();
    void issRetidoChanged();
    void aliquotaIssChanged();
    void previaIssChanged();
    void emitindoChanged();
    void etapaChanged();
    void erroChanged();
    void envioNaoConfirmadoChanged();
    void sucessoChanged();
    void acaoEmProgressoChanged();
    void notaEmEdicaoChanged();
    void carregandoNotaChanged();
    void alteracoesPendentesChanged();

  private:
    struct CargaNota {
        Nota nota;
        std::optional<Tomadore> tomador;
    };

    void aoMudarEmpresa(const std::optional<Empresa>& empresa);
    void carregarNota(std::int64_t id, bool copiar);
    void aplicarNota(const Nota& nota, bool copiar);
    std::optional<std::string> validarPedido() const;
    EmissaoInput montarEntrada() const;
    void concluirEmissao(const EmissaoOutput& saida, bool naoConfirmada);
    struct Download {
        std::optional<QString> mensagem;  // why there was nothing to save
        std::optional<std::filesystem::path> destino;
    };
    void baixar(const QString& nome, bool pdf, std::function<void()> aoConcluir);
    QString competenciaAtual() const;
    void atualizarPendencias();

    void definirCodigos(QString nbs, QString tribIss);
    void definirAvisosServico(QString valor, QString descricao);
    void restaurarServicoDaNota();
    void definirIssRetido(bool valor);
    void definirAliquota(QString texto, std::optional<std::int64_t> escalada);
    void definirEmitindo(bool valor);
    void definirEtapa(QString valor);
    void definirErro(QString valor);
    void definirEnvioNaoConfirmado(bool valor);
    void definirSucesso(bool valor, QString chave, QString numero);
    void definirAcaoEmProgresso(QString valor);
    void definirNotaEmEdicao(std::optional<std::int64_t> id, QString aviso);
    void definirCarregandoNota(bool valor);
    void definirOpcaoSimplesNacional(int valor);

    Servicos _servicos;
    Argumentos _argumentos;
    TomadorSelectionController _tomador;
    ServicoSelectionController _servico;
    GruposNotaController _grupos;
    std::shared_ptr<Observacao> _observacaoEmpresa;
    std::optional<std::pair<std::int64_t, int>> _empresaVista;  // id and environment
    bool _primeiraEmpresa = true;
    bool _fechado = false;

    std::optional<std::int64_t> _notaEmEdicaoId;
    std::optional<std::int64_t> _notaEmitidaId;
    QString _competencia;
    QString _localPrestacao;
    qint64 _valorCentavos = 0;
    QString _descricao;
    QString _observacoes;
    QString _avisoValor;
    QString _avisoDescricao;
    // The loaded note whose catalogue entry is marked once both it and the list are in.
    std::optional<Nota> _notaSemServico;
    QString _codigoNbs;
    QString _codigoTribIss;
    int _opcaoSimplesNacional = 0;
    bool _issRetido = false;
    QString _aliquotaIssTexto;
    std::optional<std::int64_t> _aliquotaIssEscalada;
    bool _emitindo = false;
    QString _etapa;
    QString _erro;
    bool _envioNaoConfirmado = false;
    bool _sucesso = false;
    QString _chaveAcesso;
    QString _numeroNfse;
    QString _acaoEmProgresso;
    AvisoArquivoSalvo _arquivoSalvo{this};
    QString _avisoEdicao;
    bool _carregandoNota = false;
    bool _alteracoesPendentesNotificadas = false;
    // What the form held when it was last empty or loaded: unsaved changes are the difference.
    QString _assinaturaLimpa;
    QString assinatura() const;
};

}  // namespace quenora
