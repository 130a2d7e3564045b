/*
 * Holds an editable copy of the active company's e-mail settings and moves it between QML and the
 * domain services. Loading fills the copy, edits from the form change it in memory, and saving or
 * testing sends a snapshot of it to a background task whose result returns through a success or a
 * failure callback. Progress, error and success texts share one state, and a non-empty action text
 * is what marks the controller as busy.
 */
#include "ui/pages/configuracao/email_config_controller.h"

#include <QPointer>

#include "app/executor_dominio.h"
#include "core/errors/app_exception.h"
#include "data/repositories/empresa_repo.h"
#include "platform/segredo.h"
#include "services/email/email_service.h"

namespace quenora {

namespace {

QString q(const std::string& texto) {
    return QString::fromStdString(texto);
}

// The message of a failure as the card shows it: the sentence, never a type name.
QString mensagemDaFalha(const std::exception_ptr& falha) {
    // An exception_ptr can't be inspected directly, so it is rethrown here to select the message
    // by type.
    try {
        std::rethrow_exception(falha);
    } catch (const AppException& erro) {
        return q(erro.message());
    } catch (...) {
        return q(textoDaFalha(falha));
    }
}

// Text that is blank after trimming becomes nullopt, so "   " counts as not filled in. valores()
// turns nullopt back into an empty string for the form.
std::optional<std::string> opcional(const QVariant& valor) {
    const auto texto = valor.toString().trimmed().toStdString();
    return texto.empty() ? std::nullopt : std::optional(texto);
}

}  // namespace

EmailConfigController::EmailConfigController(Servicos servicos, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)) {}

// A password typed but never saved is still held here, so it goes through limparTexto before the
// string is released.
EmailConfigController::~EmailConfigController() {
    if (_senhaNova) {
        limparTexto(*_senhaNova);
    }
}

// The keys are the same names definir() accepts, so a key added here needs a branch there to be
// editable.
QVariantMap EmailConfigController::valores() const {
    return {{QStringLiteral("servidor"), q(_config.servidor)},
            {QStringLiteral("porta"), _config.porta},
            {QStringLiteral("seguranca"), static_cast<int>(_config.seguranca)},
            {QStringLiteral("usuario"), q(_config.usuario.value_or(""))},
            {QStringLiteral("remetenteNome"), q(_config.remetenteNome)},
            {QStringLiteral("remetenteEmail"), q(_config.remetenteEmail)},
            {QStringLiteral("responderPara"), q(_config.responderPara.value_or(""))},
            {QStringLiteral("assuntoModelo"), q(_config.assuntoModelo)},
            {QStringLiteral("corpoModelo"), q(_config.corpoModelo)},
            {QStringLiteral("envioAutomatico"), _config.envioAutomatico}};
}

void EmailConfigController::carregar() {
    _carregando = true;
    emit estadoChanged();
    auto email = _servicos.email;
    auto empresas = _servicos.empresas;
    struct Lido {
        EmailConfig config;
        bool temSenha = false;
    };
    // The task captures the shared pointers and not `this`: it keeps the services alive while it
    // runs and touches no member of the controller. Members change only in the callbacks.
    ExecutorDominio::executar(
        this,
        [email, empresas] {
            const auto ativa = empresas->obterAtiva();
            if (!ativa) {
                throw BusinessException("Cadastre a empresa antes de configurar o e-mail.");
            }
            Lido lido{email->configuracao(ativa->id), false};
            // Only a keyring failure is tolerated, leaving temSenha false. Other exceptions reach
            // the failure callback, and the settings are not replaced.
            try {
                lido.temSenha = email->temSenha(ativa->id);
            } catch (const SecureStorageException&) {
                // Shown when saving; the card still shows the settings.
            }
            return lido;
        },
        [this](Lido lido) {
            // The members are updated before either signal, so a binding that reads them during
            // the emit sees the loaded settings and the finished state together.
            _config = std::move(lido.config);
            _temSenha = lido.temSenha;
            _carregando = false;
            emit valoresChanged();
            emit estadoChanged();
        },
        [this](std::exception_ptr falha) {
            _carregando = false;
            _erro = mensagemDaFalha(falha);
            emit estadoChanged();
        });
}

// Changes only the copy in memory; nothing is stored until salvar() or testar(). An unknown field
// name changes nothing and emits nothing.
void EmailConfigController::definir(const QString& campo, const QVariant& valor) {
    const EmailConfig antes = _config;
    if (campo == QLatin1String("servidor")) {
        _config.servidor = valor.toString().trimmed().toStdString();
    } else if (campo == QLatin1String("porta")) {
        _config.porta = valor.toInt();
    } else if (campo == QLatin1String("seguranca")) {
        // Clamping keeps the cast within the three known modes: 7 becomes 2 and -1 becomes 0.
        _config.seguranca = static_cast<SegurancaSmtp>(std::clamp(valor.toInt(), 0, 2));
    } else if (campo == QLatin1String("usuario")) {
        _config.usuario = opcional(valor);
    } else if (campo == QLatin1String("remetenteNome")) {
        _config.remetenteNome = valor.toString().trimmed().toStdString();
    } else if (campo == QLatin1String("remetenteEmail")) {
        _config.remetenteEmail = valor.toString().trimmed().toStdString();
    } else if (campo == QLatin1String("responderPara")) {
        _config.responderPara = opcional(valor);
    } else if (campo == QLatin1String("assuntoModelo")) {
        // The templates are not trimmed, unlike the other text fields, so spaces and line breaks
        // at their ends are kept.
        _config.assuntoModelo = valor.toString().toStdString();
    } else if (campo == QLatin1String("corpoModelo")) {
        _config.corpoModelo = valor.toString().toStdString();
    } else if (campo == QLatin1String("envioAutomatico")) {
        _config.envioAutomatico = valor.toBool();
    }
    // Writing back an equal value stays silent, which stops a form bound to `valores` from
    // triggering itself again.
    if (!(antes == _config)) {
        emit valoresChanged();
    }
}

// The earlier pending password is cleared before it is replaced. Empty input leaves nullopt, which
// also drops a password typed before it.
void EmailConfigController::definirSenha(const QString& senha) {
    if (_senhaNova) {
        limparTexto(*_senhaNova);
    }
    _senhaNova = senha.isEmpty() ? std::nullopt : std::optional(senha.toStdString());
}

void EmailConfigController::salvar() {
    executarSalvando(false);
}

void EmailConfigController::testar() {
    executarSalvando(true);
}

void EmailConfigController::executarSalvando(bool depoisTestar) {
    // Refuses a second run while one is active, and a save while loading, when `_config` is about
    // to be replaced.
    if (ocupado() || _carregando) {
        return;
    }
    // Sets the action text before the task is queued, so ocupado() is already true for the next
    // click.
    definirEstado(
        depoisTestar ? QStringLiteral("Enviando e-mail de teste...") : QStringLiteral("Salvando..."), {}, {});
    auto email = _servicos.email;
    auto empresas = _servicos.empresas;
    auto config = _config;
    auto senha = std::move(_senhaNova);
    // Moving from an optional leaves it engaged with a moved-from string. Without the reset, the
    // next save would take that leftover for a new password.
    _senhaNova.reset();
    // `mutable` is needed because the task sets the company id and clears the password in its own
    // captured copies.
    ExecutorDominio::executar(
        this,
        [email, empresas, config, senha = std::move(senha), depoisTestar]() mutable {
            const auto ativa = empresas->obterAtiva();
            if (!ativa) {
                throw BusinessException("Cadastre a empresa antes de configurar o e-mail.");
            }
            config.empresaId = ativa->id;
            email->salvarConfiguracao(config, senha);
            if (senha) {
                limparTexto(*senha);
            }
            // testar() receives only the company id, so the settings have to be saved before it
            // runs. If saving throws, no test is sent.
            if (depoisTestar) {
                email->testar(ativa->id);
            }
            return email->temSenha(ativa->id);
        },
        [this, depoisTestar](bool temSenha) {
            // `temSenha` notifies through valoresChanged, so that signal is emitted only when the
            // flag really changed.
            if (_temSenha != temSenha) {
                _temSenha = temSenha;
                emit valoresChanged();
            }
            // The empty first argument ends the busy state, here and in the failure callback; a
            // new way out of the task must do the same or later saves would be refused.
            definirEstado({}, {},
                          depoisTestar
                              ? QStringLiteral("E-mail de teste enviado para %1. Confira a caixa de entrada.")
                                    .arg(q(_config.remetenteEmail))
                              : QStringLiteral("Configuração de e-mail salva."));
        },
        [this](std::exception_ptr falha) { definirEstado({}, mensagemDaFalha(falha), {}); });
}

// Replaces the three texts together, so a new action clears the previous error or success message,
// and one signal covers them all.
void EmailConfigController::definirEstado(QString acao, QString erro, QString mensagem) {
    if (_acao == acao && _erro == erro && _mensagem == mensagem) {
        return;
    }
    _acao = std::move(acao);
    _erro = std::move(erro);
    _mensagem = std::move(mensagem);
    emit estadoChanged();
}

}  // namespace quenora
