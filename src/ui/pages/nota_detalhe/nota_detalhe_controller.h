#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/controlador.h"
#include "data/db/rows.h"
#include "services/emissao/motivo_cancelamento.h"
#include "ui/components/aviso_arquivo_salvo.h"

namespace quenora {

class CancelamentoService;
class EmissaoService;
class LogService;
class NotaArquivoService;
class NotaRepo;

// One note: its status, data, customer and events, and the actions its status allows
// (download, cancel, substitute, issue the same again, edit, delete). Domain calls run off the
// UI thread; every failure ends in `erro`, never in a throw.
class NotaDetalheController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(qint64 notaId READ notaId NOTIFY notaIdChanged)
    Q_PROPERTY(QString titulo READ titulo NOTIFY notaChanged)
    Q_PROPERTY(bool temNota READ temNota NOTIFY notaChanged)
    Q_PROPERTY(int status READ status NOTIFY notaChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY notaChanged)
    Q_PROPERTY(QString statusIcone READ statusIcone NOTIFY notaChanged)
    Q_PROPERTY(QString statusCor READ statusCor NOTIFY notaChanged)
    // A note the sync brought from the national system: "Emitida fora do Quenora"; else empty.
    Q_PROPERTY(bool emitidaFora READ emitidaFora NOTIFY notaChanged)
    Q_PROPERTY(QString rotuloOrigem READ rotuloOrigem NOTIFY notaChanged)
    Q_PROPERTY(bool podeCancelar READ podeCancelar NOTIFY notaChanged)
    Q_PROPERTY(bool podeSubstituir READ podeSubstituir NOTIFY notaChanged)
    // An authorised note is substituted the national way: a new note that names it.
    Q_PROPERTY(bool podeSubstituirAutorizada READ podeSubstituirAutorizada NOTIFY notaChanged)
    Q_PROPERTY(bool podeEditar READ podeEditar NOTIFY notaChanged)
    Q_PROPERTY(bool podeEmitirIgual READ podeEmitirIgual NOTIFY notaChanged)
    Q_PROPERTY(bool podeBaixar READ podeBaixar NOTIFY notaChanged)
    // The note this one replaces, or the one that replaced it: "Substitui a NFS-e nº 12",
    // "Substituída pela NFS-e nº 15"; empty when there is none.
    Q_PROPERTY(QString vinculoSubstituicao READ vinculoSubstituicao NOTIFY notaChanged)
    // Rows {rotulo, valor} of the data card and of the customer card (empty: no customer).
    Q_PROPERTY(QVariantList dados READ dados NOTIFY notaChanged)
    Q_PROPERTY(QVariantList tomador READ tomador NOTIFY notaChanged)
    // {titulo, situacao, aceito, data, justificativa, resposta}, oldest first.
    Q_PROPERTY(QVariantList eventos READ eventos NOTIFY eventosChanged)
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    // The e-mail section's own controller (EnvioEmailController).
    Q_PROPERTY(QObject* envioEmail READ envioEmail CONSTANT)
    Q_PROPERTY(bool cancelando READ cancelando NOTIFY cancelandoChanged)
    Q_PROPERTY(bool ocupado READ ocupado NOTIFY ocupadoChanged)
    // "pdf" or "xml" while that download runs.
    Q_PROPERTY(QString acaoEmProgresso READ acaoEmProgresso NOTIFY acaoEmProgressoChanged)
    // Where the last save-as put its copy.
    Q_PROPERTY(quenora::AvisoArquivoSalvo* arquivoSalvo READ arquivoSalvo CONSTANT)
    // The message under the justification field when a character is refused.
    Q_PROPERTY(QString erroMotivo READ erroMotivo NOTIFY erroMotivoChanged)
    // The reasons the cancellation dialog offers, {codigo, texto}, and the one it starts on.
    Q_PROPERTY(QVariantList motivosCancelamento READ motivosCancelamento CONSTANT)
    Q_PROPERTY(int indiceMotivoPadrao READ indiceMotivoPadrao CONSTANT)
    // A draft whose last send may have reached the API (the answer never came back): deleting it
    // asks to confirm with the national system first.
    Q_PROPERTY(bool envioNaoConfirmado READ envioNaoConfirmado NOTIFY notaChanged)
    Q_PROPERTY(bool confirmando READ confirmando NOTIFY confirmandoChanged)
    // What the last confirmation found; empty before one.
    Q_PROPERTY(QString resultadoConfirmacao READ resultadoConfirmacao NOTIFY confirmandoChanged)
    // The delete dialog's text for this note.
    Q_PROPERTY(QString mensagemExclusao READ mensagemExclusao NOTIFY notaChanged)

  public:
    static constexpr int kMotivoMaximo = 255;

    struct Servicos {
        std::shared_ptr<NotaRepo> notas;
        std::shared_ptr<CancelamentoService> cancelamento;
        std::shared_ptr<NotaArquivoService> arquivos;  // none: downloads unavailable
        std::shared_ptr<LogService> log;
        std::shared_ptr<EmissaoService> emissao;  // none: no confirmation with the API
        std::shared_ptr<QObject> envioEmail;
    };

    using Linhas = std::vector<std::pair<std::string, std::string>>;

    NotaDetalheController(Servicos servicos, std::int64_t notaId, QObject* pai = nullptr);
    QObject* envioEmail() const { return _servicos.envioEmail.get(); }
    ~NotaDetalheController() override;

    // The data card's rows for a note, in order.
    static Linhas linhasDados(const Nota& nota);
    // The customer card's rows.
    static Linhas linhasTomador(const Tomadore& tomador);

    void onInit() override { carregar(); }
    void onClose() override { _fechado = true; }

    void carregar(std::function<void()> aoConcluir);
    Q_INVOKABLE void carregar() { carregar({}); }
    void baixarPdf(std::function<void()> aoConcluir);
    Q_INVOKABLE void baixarPdf() { baixarPdf({}); }
    void baixarXml(std::function<void()> aoConcluir);
    Q_INVOKABLE void baixarXml() { baixarXml({}); }
    // Result in `aoConcluir` and in cancelamentoConcluido. `codigoMotivo` is one of
    // motivosCancelamento; any other is refused in `erro` before anything is sent.
    void cancelar(const QString& motivo, int codigoMotivo, std::function<void(bool)> aoConcluir);
    void cancelar(const QString& motivo, std::function<void(bool)> aoConcluir) {
        cancelar(motivo, kCodigoMotivoCancelamentoPadrao, std::move(aoConcluir));
    }
    Q_INVOKABLE void cancelar(const QString& motivo, int codigoMotivo = kCodigoMotivoCancelamentoPadrao) {
        cancelar(motivo, codigoMotivo, std::function<void(bool)>());
    }
    // The justification as the user leaves the field: trimmed, collapsed, typographic
    // punctuation made plain; a character the API refuses sets erroMotivo.
    Q_INVOKABLE QString normalizarMotivo(const QString& motivo);
    // "12/255"
    Q_INVOKABLE QString contadorMotivo(const QString& motivo) const;
    void substituir(std::function<void()> aoConcluir);
    Q_INVOKABLE void substituir() { substituir({}); }
    Q_INVOKABLE void editar();
    Q_INVOKABLE void emitirIgual();
    void excluir(std::function<void()> aoConcluir);
    Q_INVOKABLE void excluir() { excluir({}); }
    // Asks the national system about the active company's unconfirmed sends, this note's
    // included (nothing is sent again); an issued note becomes authorised with its files.
    void confirmarComSistemaNacional(std::function<void()> aoConcluir);
    Q_INVOKABLE void confirmarComSistemaNacional() { confirmarComSistemaNacional({}); }
    // Opening a dialog clears the error first.
    Q_INVOKABLE void limparErro();

    std::int64_t notaId() const { return _id; }
    const std::optional<Nota>& nota() const { return _nota; }
    const std::optional<Tomadore>& tomadorCarregado() const { return _tomador; }
    const std::vector<NotaEvento>& eventosCarregados() const { return _eventos; }
    QString titulo() const;
    bool temNota() const { return _nota.has_value(); }
    int status() const { return _nota ? _nota->status : -1; }
    QString statusLabel() const;
    QString statusIcone() const;
    QString statusCor() const;
    bool emitidaFora() const { return _nota && _nota->emitidaFora; }
    QString rotuloOrigem() const;
    bool podeCancelar() const { return status() == 2; }
    bool podeSubstituir() const { return status() == 4; }
    bool podeSubstituirAutorizada() const { return status() == 2 && _nota && _nota->chaveAcesso.has_value(); }
    Q_INVOKABLE void substituirAutorizada();
    bool podeEditar() const { return status() == 0 || status() == 3; }
    bool podeEmitirIgual() const { return status() == 2 || status() == 4; }
    // An issued note keeps its DANFSe and XML after it is cancelled or substituted: the provider
    // still has to file them.
    bool podeBaixar() const { return status() == 2 || status() == 4 || status() == 5; }
    QString vinculoSubstituicao() const;
    // Shows the linked note of vinculoSubstituicao on this page.
    void abrirVinculoSubstituicao(std::function<void()> aoConcluir);
    Q_INVOKABLE void abrirVinculoSubstituicao() { abrirVinculoSubstituicao({}); }
    QVariantList dados() const;
    QVariantList tomador() const;
    QVariantList eventos() const;
    bool carregando() const { return _carregando; }
    QString erro() const { return QString::fromStdString(_erro); }
    bool cancelando() const { return _cancelando; }
    bool ocupado() const { return _ocupado; }
    QString acaoEmProgresso() const { return QString::fromStdString(_acaoEmProgresso); }
    AvisoArquivoSalvo* arquivoSalvo() { return &_arquivoSalvo; }
    QString erroMotivo() const { return QString::fromStdString(_erroMotivo); }
    static QVariantList motivosCancelamento();
    static int indiceMotivoPadrao();
    bool envioNaoConfirmado() const;
    bool confirmando() const { return _confirmando; }
    QString resultadoConfirmacao() const { return _resultadoConfirmacao; }
    QString mensagemExclusao() const;

  signals:
    void notaChanged();
    void notaIdChanged();
    void eventosChanged();
    void carregandoChanged();
    void erroChanged();
    void cancelandoChanged();
    void ocupadoChanged();
    void acaoEmProgressoChanged();
    void erroMotivoChanged();
    void confirmandoChanged();
    void cancelamentoConcluido(bool sucesso);
    // Navigation the page carries out: push `caminho`, after popping this page when
    // `substituirEsta`; or back to the previous page.
    void rotaSolicitada(const QString& caminho, const QVariantMap& argumentos, bool substituirEsta);
    void voltarSolicitado();

  private:
    struct Carga {
        std::optional<Nota> nota;
        std::optional<Tomadore> tomador;
        std::vector<NotaEvento> eventos;
        std::optional<Nota> original;
        std::optional<Nota> substituta;
    };
    void aplicarCarga(Carga carga);
    struct Download {
        std::string mensagem;  // why there was nothing to save; empty otherwise
        std::optional<std::filesystem::path> destino;
    };
    void baixar(const char* nome, std::function<Download()> operacao, std::function<void()> aoConcluir);
    void definirCarregando(bool valor);
    void definirErro(std::string texto);
    void definirCancelando(bool valor);
    void definirOcupado(bool valor);
    void definirAcao(std::string valor);
    void definirErroMotivo(std::string valor);

    Servicos _servicos;
    std::int64_t _id;
    std::optional<Nota> _nota;
    std::optional<Tomadore> _tomador;
    std::optional<Nota> _original;
    std::optional<Nota> _substituta;
    std::vector<NotaEvento> _eventos;
    bool _carregando = false;
    std::string _erro;
    bool _cancelando = false;
    bool _ocupado = false;
    std::string _acaoEmProgresso;
    std::string _erroMotivo;
    AvisoArquivoSalvo _arquivoSalvo{this};
    bool _confirmando = false;
    QString _resultadoConfirmacao;
    std::uint64_t _geracaoCarga = 0;
    bool _fechado = false;
};

}  // namespace quenora
