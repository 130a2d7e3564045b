/*
 * Registers the e-mail commands: configuring, showing and testing the SMTP settings, retrying
 * pending messages, and sending one note. The callbacks build a ContextoEmail and delegate to its
 * EmailService, then turn the result into JSON without ever including the password. The settings
 * commands act on the active company, while sending starts from a note id. Sending first records a
 * request and then processes it by id. Another entry point lets the issuing command send a note
 * right after it is issued.
 */
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "platform/libsecret_store.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/email/email_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// The mail graph the screens use, over the desktop's keyring.
struct ContextoEmail {
    // Declared before servico, whose repositories are built from it; one database object is shared
    // by all of them.
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    EmailService servico{{.configuracoes = std::make_shared<EmailConfigRepo>(db),
                          .envios = std::make_shared<EmailEnvioRepo>(db),
                          .notas = std::make_shared<NotaRepo>(db),
                          .store = std::make_shared<LibsecretStore>(),
                          .arquivos = std::make_shared<NotaArquivoService>(nullptr),
                          .logger = nullptr,
                          .relogio = nullptr,
                          .tempoLimite = {},
                          .urlPortal = {}}};

    // Throws when no company is active, so the settings commands stop before touching any
    // configuration.
    std::int64_t empresaAtiva() {
        const auto ativa = EmpresaRepo(db).obterAtiva();
        if (!ativa) {
            throw BusinessException("Nenhuma empresa ativa: cadastre uma com empresa criar.");
        }
        return ativa->id;
    }
};

// The texts match those that --seguranca accepts, so a printed value can be typed back. Anything
// other than nenhuma and tls is shown as starttls.
const char* rotuloSeguranca(SegurancaSmtp s) {
    switch (s) {
        case SegurancaSmtp::nenhuma:
            return "nenhuma";
        case SegurancaSmtp::tls:
            return "tls";
        default:
            return "starttls";
    }
}

// Any status other than enviado and falhou is shown as pendente.
const char* rotuloStatus(StatusEnvioEmail s) {
    switch (s) {
        case StatusEnvioEmail::enviado:
            return "enviado";
        case StatusEnvioEmail::falhou:
            return "falhou";
        default:
            return "pendente";
    }
}

// The sending time is printed as the raw count since the epoch and is null until one is recorded.
Json paraJson(const EmailEnvio& e) {
    return {{"id", e.id},
            {"notaId", e.notaId},
            {"tipo", e.tipo == TipoEnvioEmail::cancelamento ? "cancelamento" : "nota"},
            {"destinatarios", e.destinatarios},
            {"messageId", e.messageId},
            {"status", rotuloStatus(e.status)},
            {"tentativas", e.tentativas},
            {"ultimoErro", e.ultimoErro ? Json(*e.ultimoErro) : Json(nullptr)},
            {"enviadoEm", e.enviadoEm ? Json(e.enviadoEm->time_since_epoch().count()) : Json(nullptr)}};
}

// The caller passes just whether a password is stored, so the secret itself never enters this
// function.
Json paraJson(const EmailConfig& c, bool temSenha) {
    return {{"empresaId", c.empresaId},
            {"servidor", c.servidor},
            {"porta", c.porta},
            {"seguranca", rotuloSeguranca(c.seguranca)},
            {"usuario", c.usuario ? Json(*c.usuario) : Json(nullptr)},
            {"senhaGravada", temSenha},
            {"remetenteNome", c.remetenteNome},
            {"remetenteEmail", c.remetenteEmail},
            {"responderPara", c.responderPara ? Json(*c.responderPara) : Json(nullptr)},
            {"assuntoModelo", c.assuntoModelo},
            {"corpoModelo", c.corpoModelo},
            {"envioAutomatico", c.envioAutomatico}};
}

// Empty optionals mean that the option was not typed, which differs from an option given with an
// empty text: the first keeps the stored value, the second replaces it.
struct OpcoesConfigurar {
    std::optional<std::string> servidor, seguranca, usuario, remetenteNome, remetenteEmail, responderPara,
        assunto, corpo;
    std::optional<int> porta;
    std::optional<bool> automatico;
};

void registrarEmail(CLI::App& app) {
    auto* email = app.add_subcommand("email", "Envio de notas por e-mail (empresa ativa)");
    email->require_subcommand(1);

    auto o = std::make_shared<OpcoesConfigurar>();
    auto* configurar = email->add_subcommand(
        "configurar", "Grava o servidor SMTP e os modelos; a senha vem de QUENORA_SMTP_SENHA, se definida");
    // CLI11 calls the function only when the option is present, so the others stay empty. T comes
    // from the destination, so --porta is parsed as int and --automatico as bool. The captured
    // reference points into *o, which the callback below keeps alive.
    auto opcional = [configurar](const std::string& nome, auto& destino, const std::string& descricao) {
        using T = typename std::remove_reference_t<decltype(destino)>::value_type;
        configurar->add_option_function<T>(
            nome, [&destino](const T& v) { destino = v; }, descricao);
    };
    opcional("--servidor", o->servidor, "Servidor SMTP");
    opcional("--porta", o->porta, "Porta (padrão 587)");
    opcional("--seguranca", o->seguranca, "starttls, tls ou nenhuma");
    opcional("--usuario", o->usuario, "Usuário do servidor");
    opcional("--remetente-nome", o->remetenteNome, "Nome do remetente");
    opcional("--remetente-email", o->remetenteEmail, "E-mail do remetente");
    opcional("--responder-para", o->responderPara, "E-mail de resposta");
    opcional("--assunto", o->assunto, "Modelo do assunto");
    opcional("--corpo", o->corpo, "Modelo do corpo");
    opcional("--automatico", o->automatico, "true para enviar ao emitir");
    aoExecutar(*configurar, [o] {
        ContextoEmail contexto;
        // Starts from the current settings and overlays what was typed: with just --porta 465, the
        // port changes and the server, sender and templates stay as they were.
        auto c = contexto.servico.configuracao(contexto.empresaAtiva());
        c.servidor = o->servidor.value_or(c.servidor);
        c.porta = o->porta.value_or(c.porta);
        if (o->seguranca) {
            if (*o->seguranca == "starttls") {
                c.seguranca = SegurancaSmtp::starttls;
            } else if (*o->seguranca == "tls") {
                c.seguranca = SegurancaSmtp::tls;
            } else if (*o->seguranca == "nenhuma") {
                c.seguranca = SegurancaSmtp::nenhuma;
            } else {
                // Thrown before salvarConfiguracao, so an invalid word leaves the stored settings
                // as they were, including any other options in the same command.
                throw BusinessException("Segurança inválida: use starttls, tls ou nenhuma.");
            }
        }
        // The field is itself optional, so it is assigned only when typed; a company without a
        // user keeps none.
        if (o->usuario) {
            c.usuario = *o->usuario;
        }
        c.remetenteNome = o->remetenteNome.value_or(c.remetenteNome);
        c.remetenteEmail = o->remetenteEmail.value_or(c.remetenteEmail);
        if (o->responderPara) {
            c.responderPara = *o->responderPara;
        }
        c.assuntoModelo = o->assunto.value_or(c.assuntoModelo);
        c.corpoModelo = o->corpo.value_or(c.corpoModelo);
        c.envioAutomatico = o->automatico.value_or(c.envioAutomatico);
        // Stays empty when the variable is not set, which is distinct from a variable set to an
        // empty text.
        std::optional<std::string> senha;
        if (const char* ambiente = std::getenv("QUENORA_SMTP_SENHA")) {
            senha = ambiente;
        }
        contexto.servico.salvarConfiguracao(c, senha);
        // temSenha is asked after saving, so senhaGravada reflects the result of this command.
        return paraJson(c, contexto.servico.temSenha(c.empresaId));
    });

    auto* mostrar = email->add_subcommand("mostrar", "Mostra a configuração de e-mail (nunca a senha)");
    aoExecutar(*mostrar, [] {
        ContextoEmail contexto;
        const auto empresa = contexto.empresaAtiva();
        return paraJson(contexto.servico.configuracao(empresa), contexto.servico.temSenha(empresa));
    });

    auto* testar = email->add_subcommand("testar", "Envia um e-mail de teste ao próprio remetente");
    aoExecutar(*testar, [] {
        ContextoEmail contexto;
        contexto.servico.testar(contexto.empresaAtiva());
        // Reached only if testar did not throw; a failure leaves as an exception and this object
        // is not printed.
        return Json{{"sucesso", true}};
    });

    auto ignorarEspera = std::make_shared<bool>(false);
    auto* processar = email->add_subcommand("processar", "Tenta de novo os envios pendentes");
    processar->add_flag("--agora", *ignorarEspera, "Não espera o intervalo entre tentativas");
    aoExecutar(*processar, [ignorarEspera] {
        ContextoEmail contexto;
        // Starting from an explicit array makes an empty queue print as [] and not null.
        Json lista = Json::array();
        for (const auto& envio : contexto.servico.processarPendentes(*ignorarEspera)) {
            lista.push_back(paraJson(envio));
        }
        return lista;
    });
}

// Adds enviar under the existing nota command. get_subcommand throws when that command is not
// there, so registrarComandosEmissao must have run on the same app first.
void registrarEnviar(CLI::App& app) {
    struct Opcoes {
        std::int64_t nota = 0;
        std::vector<std::string> para;
        bool cancelamento = false;
    };
    auto o = std::make_shared<Opcoes>();
    auto* nota = app.get_subcommand("nota");
    auto* enviar = nota->add_subcommand("enviar", "Envia a nota por e-mail (PDF e XML)");
    enviar->add_option("--nota", o->nota, "Id da nota")->required();
    enviar->add_option("--para", o->para, "Destinatários (padrão: o e-mail do tomador)");
    enviar->add_flag("--cancelamento", o->cancelamento, "Envia o cancelamento (XML do evento)");
    aoExecutar(*enviar, [o] {
        ContextoEmail contexto;
        std::string texto;
        // Joins the values so that one parser handles both repeated values and lists inside a
        // value: two values a and b become "a,b,".
        for (const auto& p : o->para) {
            texto += p + ",";
        }
        const auto destinatarios = o->para.empty() ? contexto.servico.destinatariosSugeridos(o->nota)
                                                   : email::lerDestinatarios(texto);
        // Checks both sources at once: no suggested recipient, or a --para from which no address
        // came out.
        if (destinatarios.empty()) {
            throw BusinessException("O tomador não tem e-mail: informe os destinatários com --para.");
        }
        // The request is recorded first and then attempted by its id, so the outcome belongs to
        // that record.
        const auto envio = contexto.servico.solicitar(
            o->nota, o->cancelamento ? TipoEnvioEmail::cancelamento : TipoEnvioEmail::nota, destinatarios);
        const auto resultado = contexto.servico.processar(envio.id);
        // Anything but enviado counts as failure here, pendente included. The record is printed to
        // stdout before the exception, so the caller still gets its id and attempt count.
        if (resultado.status != StatusEnvioEmail::enviado) {
            std::cout << paraJson(resultado).dump(2) << std::endl;
            throw BusinessException(resultado.ultimoErro.value_or("O e-mail não foi enviado."));
        }
        return paraJson(resultado);
    });
}

}  // namespace

// Gives the issuing command a JSON value for its email key: the sending record, null when aoEmitir
// returns nothing, or an object with erro. Only AppException is turned into that object; other
// exceptions still reach the caller.
nlohmann::ordered_json enviarAposEmitir(std::int64_t notaId) {
    try {
        // Built inside the try so that an AppException raised while assembling the services is
        // reported in the same way.
        ContextoEmail contexto;
        const auto envio = contexto.servico.aoEmitir(notaId);
        return envio ? paraJson(*envio) : Json(nullptr);
    } catch (const AppException& erro) {
        // The note is issued; a send that could not even be recorded is reported, not fatal.
        return Json{{"erro", erro.message()}};
    }
}

// Needs the nota command to be registered already, because registrarEnviar looks it up.
void registrarComandosEmail(CLI::App& app) {
    registrarEmail(app);
    registrarEnviar(app);
}

}  // namespace quenora::cli
