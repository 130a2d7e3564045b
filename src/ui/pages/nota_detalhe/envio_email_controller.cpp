/*
 * Drives the e-mailing of one note: loads its state, suggested recipients and send history, then
 * sends on request and reports progress and outcome. Both operations hand a work lambda to
 * ExecutorDominio, with one callback for the result and one for the exception; the work captures
 * copies and shared pointers, and only the callbacks touch the controller's fields. Whatever a
 * send leaves pending is picked up again by the next load.
 */
#include "ui/pages/nota_detalhe/envio_email_controller.h"

#include <QPointer>
#include <QVariantMap>

#include "app/executor_dominio.h"
#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "data/repositories/nota_repo.h"
#include "services/email/email_service.h"

namespace quenora {

namespace {

constexpr int kStatusAutorizada = 2;
constexpr int kStatusCancelada = 4;
constexpr int kStatusSubstituida = 5;

QString q(const std::string& texto) {
    return QString::fromStdString(texto);
}

// Turns a captured exception into text for the screen by rethrowing it: an AppException gives its
// own message, anything else goes through textoDaFalha. The pointer must hold an exception, since
// rethrowing a null one is undefined.
QString mensagemDaFalha(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const AppException& erro) {
        return q(erro.message());
    } catch (...) {
        return q(textoDaFalha(falha));
    }
}

QString juntar(const std::vector<std::string>& enderecos) {
    QStringList lista;
    for (const auto& e : enderecos) {
        lista << q(e);
    }
    return lista.join(QStringLiteral(", "));
}

// Flattens each send into a map whose keys are the names QML reads, so renaming a key here breaks
// the page without a compile error.
QVariantList linhasDoHistorico(const std::vector<EmailEnvio>& envios) {
    QVariantList linhas;
    for (const auto& e : envios) {
        QString resultado;
        switch (e.status) {
            case StatusEnvioEmail::enviado:
                resultado = QStringLiteral("Enviado");
                break;
            case StatusEnvioEmail::falhou:
                resultado = QStringLiteral("Não enviado");
                break;
            default:
                // A send that is neither delivered nor failed is still queued: zero attempts reads
                // "Na fila", later ones show the time of the next try. The cut skips 11 characters
                // and keeps 5, so "15/03/2024 14:30:05" becomes "14:30".
                resultado = e.tentativas == 0
                                ? QStringLiteral("Na fila")
                                : QStringLiteral("Nova tentativa às %1")
                                      .arg(q(DataFormatter::formatDateTimeWithSeconds(e.proximaTentativa)
                                                 .substr(11, 5)));
                break;
        }
        const QString tipo =
            e.tipo == TipoEnvioEmail::cancelamento ? QStringLiteral("Cancelamento") : QStringLiteral("Nota");
        // The date shown is the delivery time once there is one, otherwise the creation time. An
        // error left by an earlier attempt is hidden once the send succeeds.
        linhas.append(QVariantMap{
            {QStringLiteral("para"), juntar(e.destinatarios)},
            {QStringLiteral("quando"),
             q(DataFormatter::formatDateTimeWithSeconds(e.enviadoEm ? *e.enviadoEm : e.criadoEm))},
            {QStringLiteral("tipo"), tipo},
            {QStringLiteral("resultado"), resultado},
            {QStringLiteral("detalhe"),
             e.status == StatusEnvioEmail::enviado ? QString() : q(e.ultimoErro.value_or(""))},
            {QStringLiteral("enviado"), e.status == StatusEnvioEmail::enviado},
            {QStringLiteral("falhou"), e.status == StatusEnvioEmail::falhou},
        });
    }
    return linhas;
}

}  // namespace

EnvioEmailController::EnvioEmailController(Servicos servicos, std::int64_t notaId, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)), _notaId(notaId) {}

void EnvioEmailController::definirDestinatarios(const QString& texto) {
    // Set even when the text is unchanged: from the first edit on, a later load must not replace
    // the recipients with the suggestions.
    _destinatariosEditados = true;
    if (texto != _destinatarios) {
        _destinatarios = texto;
        emit destinatariosChanged();
    }
}

// Reads everything in one pass and shows it, and only then retries pending sends in a second task,
// so the page doesn't wait for mail delivery to appear.
void EnvioEmailController::carregar() {
    struct Lido {
        std::vector<EmailEnvio> historico;
        std::vector<std::string> sugeridos;
        int status = 0;
        bool configurado = false;
    };
    auto email = _servicos.email;
    auto notas = _servicos.notas;
    const auto notaId = _notaId;
    ExecutorDominio::executar(
        this,
        [email, notas, notaId] {
            const auto nota = notas->obterPorId(notaId);
            if (!nota) {
                // Thrown inside the work, so it reaches the failure callback below and becomes the
                // page's error text.
                throw NotFoundException("Nota não encontrada.");
            }
            Lido lido;
            lido.status = nota->status;
            lido.configurado = email->configurado(nota->empresaId);
            lido.sugeridos = email->destinatariosSugeridos(notaId);
            lido.historico = email->historico(notaId);
            return lido;
        },
        [this](Lido lido) {
            // Statuses 2, 4 and 5 allow sending; 4 and 5 also count as cancelled, so a substituted
            // note is treated like a cancelled one.
            _podeEnviar = lido.status == kStatusAutorizada || lido.status == kStatusCancelada ||
                          lido.status == kStatusSubstituida;
            _cancelada = lido.status == kStatusCancelada || lido.status == kStatusSubstituida;
            _configurado = lido.configurado;
            if (!_destinatariosEditados && _destinatarios != juntar(lido.sugeridos)) {
                _destinatarios = juntar(lido.sugeridos);
                emit destinatariosChanged();
            }
            aplicarHistorico(linhasDoHistorico(lido.historico));
            emit estadoChanged();
            // Sends left pending (a failure, a closed application) are retried when due.
            auto email = _servicos.email;
            const auto id = _notaId;
            ExecutorDominio::executar(
                this,
                [email, id] {
                    // May process sends of other notes too, as no note id is passed; the history
                    // is then read again for this note alone.
                    email->processarPendentes();
                    return linhasDoHistorico(email->historico(id));
                },
                [this](QVariantList linhas) { aplicarHistorico(std::move(linhas)); },
                [](std::exception_ptr) {});
        },
        [this](std::exception_ptr falha) {
            _erro = mensagemDaFalha(falha);
            emit estadoChanged();
        });
}

// Queues a send and processes it at once. The flag admits one send at a time, and both callbacks
// must lower it, or the page could never send again.
void EnvioEmailController::enviar(bool cancelamento) {
    if (_enviando) {
        return;
    }
    _enviando = true;
    _erro.clear();
    _mensagem.clear();
    definirProgresso(0);
    emit estadoChanged();
    auto email = _servicos.email;
    const auto notaId = _notaId;
    const auto texto = _destinatarios.toStdString();
    QPointer<EnvioEmailController> guarda(this);
    // The callback may outlive the page during a long send, so it holds a QPointer, which turns
    // null when the controller is destroyed, and passes each fraction on through
    // naThreadDaInterface.
    ClienteSmtp::Progresso progresso = [guarda](double fracao) {
        ExecutorDominio::naThreadDaInterface(guarda, [guarda, fracao] { guarda->definirProgresso(fracao); });
    };
    struct Resultado {
        EmailEnvio envio;
        std::vector<EmailEnvio> historico;
    };
    ExecutorDominio::executar(
        this,
        [email, notaId, texto, cancelamento, progresso] {
            // Parsed inside the work, so an exception over a bad address ends in the failure
            // callback like any other, before anything is requested.
            const auto destinatarios = email::lerDestinatarios(texto);
            const auto pedido = email->solicitar(
                notaId, cancelamento ? TipoEnvioEmail::cancelamento : TipoEnvioEmail::nota, destinatarios);
            Resultado r{email->processar(pedido.id, progresso), {}};
            // Read after processing, so the list includes the send just made with its final
            // status.
            r.historico = email->historico(notaId);
            return r;
        },
        [this](Resultado r) {
            _enviando = false;
            aplicarHistorico(linhasDoHistorico(r.historico));
            if (r.envio.status == StatusEnvioEmail::enviado) {
                _mensagem = QStringLiteral("E-mail enviado para %1.").arg(juntar(r.envio.destinatarios));
            } else {
                _erro = q(r.envio.ultimoErro.value_or("O e-mail não foi enviado."));
                // Not delivered but still pending means another attempt will follow, and the
                // message says so; a send marked as failed shows just its error.
                if (r.envio.status == StatusEnvioEmail::pendente) {
                    _erro += QStringLiteral(" O envio fica na fila e será tentado de novo.");
                }
            }
            emit estadoChanged();
        },
        [this](std::exception_ptr falha) {
            _enviando = false;
            _erro = mensagemDaFalha(falha);
            emit estadoChanged();
        });
}

void EnvioEmailController::aplicarHistorico(QVariantList linhas) {
    if (linhas != _historico) {
        _historico = std::move(linhas);
        emit historicoChanged();
    }
}

void EnvioEmailController::definirProgresso(double valor) {
    if (valor != _progresso) {
        _progresso = valor;
        emit progressoChanged();
    }
}

}  // namespace quenora
