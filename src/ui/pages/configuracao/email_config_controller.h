#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>

#include "data/repositories/email_config_repo.h"

namespace quenora {

class EmailService;
class EmpresaRepo;

// The "E-mail" card of the configuration screen: the active company's SMTP settings and
// templates, the password (written to the keyring on save, never shown back) and the test
// message. Every domain call runs off the UI thread.
class EmailConfigController : public QObject {
    Q_OBJECT
    // servidor, porta, seguranca (0 nenhuma, 1 STARTTLS, 2 TLS), usuario, remetenteNome,
    // remetenteEmail, responderPara, assuntoModelo, corpoModelo, envioAutomatico.
    Q_PROPERTY(QVariantMap valores READ valores NOTIFY valoresChanged)
    Q_PROPERTY(bool temSenha READ temSenha NOTIFY valoresChanged)
    Q_PROPERTY(bool semSeguranca READ semSeguranca NOTIFY valoresChanged)
    Q_PROPERTY(bool carregando READ carregando NOTIFY estadoChanged)
    Q_PROPERTY(bool ocupado READ ocupado NOTIFY estadoChanged)
    // What is running now ("Salvando...", "Enviando e-mail de teste..."), else empty.
    Q_PROPERTY(QString acao READ acao NOTIFY estadoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY estadoChanged)
    Q_PROPERTY(QString mensagem READ mensagem NOTIFY estadoChanged)

  public:
    struct Servicos {
        std::shared_ptr<EmailService> email;
        std::shared_ptr<EmpresaRepo> empresas;
    };

    explicit EmailConfigController(Servicos servicos, QObject* pai = nullptr);
    ~EmailConfigController() override;

    QVariantMap valores() const;
    bool temSenha() const { return _temSenha; }
    bool semSeguranca() const { return _config.seguranca == SegurancaSmtp::nenhuma; }
    bool carregando() const { return _carregando; }
    bool ocupado() const { return !_acao.isEmpty(); }
    QString acao() const { return _acao; }
    QString erro() const { return _erro; }
    QString mensagem() const { return _mensagem; }

    // Reads the active company's settings.
    Q_INVOKABLE void carregar();
    Q_INVOKABLE void definir(const QString& campo, const QVariant& valor);
    // A new password, kept until the next save (an empty text keeps the stored one).
    Q_INVOKABLE void definirSenha(const QString& senha);
    Q_INVOKABLE void salvar();
    // Saves, then sends the test message to the sender's own address.
    Q_INVOKABLE void testar();

  signals:
    void valoresChanged();
    void estadoChanged();

  private:
    void executarSalvando(bool depoisTestar);
    void definirEstado(QString acao, QString erro, QString mensagem);

    Servicos _servicos;
    EmailConfig _config;
    std::optional<std::string> _senhaNova;
    bool _temSenha = false;
    bool _carregando = false;
    QString _acao;
    QString _erro;
    QString _mensagem;
};

}  // namespace quenora
