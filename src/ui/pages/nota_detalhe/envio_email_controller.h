#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>

namespace quenora {

class EmailService;
class NotaRepo;

// The note detail's e-mail section: the sends of the note (to, when, result), the recipients of
// a new send (the customer's e-mail to start with) and the send itself with its progress, off
// the UI thread. Opening the section also retries the sends that are due.
class EnvioEmailController : public QObject {
    Q_OBJECT
    // Rows {para, quando, resultado, detalhe, enviado, falhou}, newest first.
    Q_PROPERTY(QVariantList historico READ historico NOTIFY historicoChanged)
    Q_PROPERTY(
        QString destinatarios READ destinatarios WRITE definirDestinatarios NOTIFY destinatariosChanged)
    // The note can go by e-mail (issued or cancelled), whether or not the company set it up.
    Q_PROPERTY(bool notaEnviavel READ notaEnviavel NOTIFY estadoChanged)
    Q_PROPERTY(bool podeEnviar READ podeEnviar NOTIFY estadoChanged)
    Q_PROPERTY(bool podeEnviarCancelamento READ podeEnviarCancelamento NOTIFY estadoChanged)
    Q_PROPERTY(bool configurado READ configurado NOTIFY estadoChanged)
    Q_PROPERTY(bool enviando READ enviando NOTIFY estadoChanged)
    // 0..1 of the message handed to the server while sending.
    Q_PROPERTY(double progresso READ progresso NOTIFY progressoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY estadoChanged)
    Q_PROPERTY(QString mensagem READ mensagem NOTIFY estadoChanged)

  public:
    struct Servicos {
        std::shared_ptr<EmailService> email;
        std::shared_ptr<NotaRepo> notas;
    };

    EnvioEmailController(Servicos servicos, std::int64_t notaId, QObject* pai = nullptr);

    QVariantList historico() const { return _historico; }
    QString destinatarios() const { return _destinatarios; }
    void definirDestinatarios(const QString& texto);
    bool notaEnviavel() const { return _podeEnviar; }
    bool podeEnviar() const { return _podeEnviar && _configurado && !_enviando; }
    bool podeEnviarCancelamento() const { return _cancelada && _configurado && !_enviando; }
    bool configurado() const { return _configurado; }
    bool enviando() const { return _enviando; }
    double progresso() const { return _progresso; }
    QString erro() const { return _erro; }
    QString mensagem() const { return _mensagem; }

    Q_INVOKABLE void carregar();
    // Records the send in the outbox and makes the first attempt.
    Q_INVOKABLE void enviar(bool cancelamento = false);

  signals:
    void historicoChanged();
    void destinatariosChanged();
    void estadoChanged();
    void progressoChanged();

  private:
    void aplicarHistorico(QVariantList linhas);
    void definirProgresso(double valor);

    Servicos _servicos;
    std::int64_t _notaId;
    QVariantList _historico;
    QString _destinatarios;
    bool _destinatariosEditados = false;
    bool _podeEnviar = false;
    bool _cancelada = false;
    bool _configurado = false;
    bool _enviando = false;
    double _progresso = 0;
    QString _erro;
    QString _mensagem;
};

}  // namespace quenora
