/*
 * Sends a fiscal note's files by e-mail through a persistent queue. A request is validated and
 * registered as a row; processing reserves that row, builds the message from the note, its files
 * and the company's configuration, sends it, and records success, a later retry or final failure.
 * The sweep over due rows and the automatic send after issuing both go through that same
 * processing step. State lives in the repositories and the password in a separate store, so an
 * attempt works from what is stored at that moment.
 */
#include "services/email/email_service.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/errors/app_exception.h"
#include "core/formatters/moeda_formatter.h"
#include "platform/configuracoes.h"
#include "services/arquivos/xml_nfse_p.h"

namespace quenora {

namespace {

constexpr int kStatusAutorizada = 2;
constexpr int kStatusCancelada = 4;
constexpr int kStatusSubstituida = 5;
// How long one attempt holds its row beyond the client's longest attempt (3 × the time-out):
// past it, a process that died mid-send leaves the row to the next retry.
constexpr std::chrono::seconds kFolgaReserva{15};

// Binary mode keeps the bytes as they are on disk. The message gives only the file name, not the
// folder, since processar stores it on the row.
std::string lerArquivo(const std::filesystem::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) {
        throw BusinessException("Não foi possível ler o arquivo " + caminho.filename().string() +
                                " da nota.");
    }
    return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

// Looks for nNFSe inside infNFSe directly under the root. A missing element gives nullopt, and
// montar then shows the DPS number instead.
std::optional<std::string> numeroNfse(const std::string& xml) {
    try {
        const auto doc = xmlnfse::lerXml(xml);
        const xmlNode* topo = xmlnfse::raiz(*doc);
        const xmlNode* inf = topo == nullptr ? nullptr : xmlnfse::filho(topo, "infNFSe");
        const xmlNode* numero = inf == nullptr ? nullptr : xmlnfse::filho(inf, "nNFSe");
        if (numero != nullptr) {
            return xmlnfse::aparar(xmlnfse::textoInterno(numero));
        }
    } catch (const std::exception&) {
        // An unreadable file has no number; the send still carries it as it is.
    }
    return std::nullopt;
}

// "2026-03" → "03/2026".
std::string competenciaExibida(const std::string& competencia) {
    // Text of any other shape comes back unchanged: "2026-3" has six characters and stays as it
    // is.
    if (competencia.size() == 7 && competencia[4] == '-') {
        return competencia.substr(5, 2) + "/" + competencia.substr(0, 4);
    }
    return competencia;
}

// Stops at the first problem, and `field` says which form field it concerns.
void conferirConfiguracao(const EmailConfig& c) {
    // ClienteSmtp pastes the host into a URL before the port, so a slash, an @, a space or a line
    // break would change what that URL means.
    if (c.servidor.empty() || c.servidor.find_first_of(" /\\@\r\n") != std::string::npos) {
        throw ValidationException("Informe o servidor SMTP (por exemplo, smtp.seudominio.com.br).",
                                  {.field = "servidor"});
    }
    if (c.porta < 1 || c.porta > 65535) {
        throw ValidationException("Porta inválida: use de 1 a 65535.", {.field = "porta"});
    }
    if (!email::enderecoValido(c.remetenteEmail)) {
        throw ValidationException("Informe um e-mail de remetente válido.", {.field = "remetenteEmail"});
    }
    // An empty reply address counts as none, just as enviar leaves out the Reply-To header for it.
    if (c.responderPara && !c.responderPara->empty() && !email::enderecoValido(*c.responderPara)) {
        throw ValidationException("O e-mail de resposta é inválido.", {.field = "responderPara"});
    }
    if (c.assuntoModelo.empty()) {
        throw ValidationException("Informe o assunto do e-mail.", {.field = "assuntoModelo"});
    }
}

}  // namespace

// Replaces each {name} found in `campos` in one pass. Unknown names stay as written, and inserted
// values are not scanned again: with numero = 12, "{numero}/{x}" becomes "12/{x}".
std::string preencherModeloEmail(const std::string& modelo,
                                 const std::map<std::string, std::string>& campos) {
    std::string saida;
    // No increment here: the loop moves past a whole placeholder after a replacement, or by one
    // character otherwise.
    for (std::size_t i = 0; i < modelo.size();) {
        if (modelo[i] == '{') {
            const auto fim = modelo.find('}', i);
            if (fim != std::string::npos) {
                const auto campo = campos.find(modelo.substr(i + 1, fim - i - 1));
                if (campo != campos.end()) {
                    saida += campo->second;
                    i = fim + 1;
                    continue;
                }
            }
        }
        // An unmatched brace is copied alone, so a placeholder after it is still found: in "{a
        // {numero}" the first brace passes through and {numero} is replaced.
        saida += modelo[i++];
    }
    return saida;
}

// Fills in the logger, clock, time-out and portal address when they are absent. The repositories,
// the password store and the file service get no default and are used without a null check, so the
// caller must supply them.
EmailService::EmailService(Dependencias dependencias) : _d(std::move(dependencias)) {
    if (!_d.logger) {
        _d.logger = std::make_shared<AppLogger>();
    }
    if (!_d.relogio) {
        _d.relogio = Relogio::sistema();
    }
    // Zero or less means unset. The resulting value feeds both the SMTP client and the length of
    // the reservation in processar.
    if (_d.tempoLimite.count() <= 0) {
        _d.tempoLimite = ClienteSmtp::tempoLimitePadrao();
    }
    if (_d.urlPortal.empty()) {
        _d.urlPortal = configuracoes::urlPortal();
    }
}

DataHora EmailService::agora() const {
    return _d.relogio->agora();
}

EmailConfig EmailService::configuracao(std::int64_t empresaId) const {
    if (auto config = _d.configuracoes->obter(empresaId)) {
        return *config;
    }
    // The defaults are returned but not saved, so configurado() still answers false and sending
    // still asks for a configuration.
    EmailConfig padrao;
    padrao.empresaId = empresaId;
    padrao.assuntoModelo = kAssuntoPadrao;
    padrao.corpoModelo = kCorpoPadrao;
    return padrao;
}

bool EmailService::configurado(std::int64_t empresaId) const {
    return _d.configuracoes->obter(empresaId).has_value();
}

// Validation comes first, so a rejected configuration changes neither the repository nor the
// stored password.
void EmailService::salvarConfiguracao(const EmailConfig& config, const std::optional<std::string>& senha) {
    conferirConfiguracao(config);
    _d.configuracoes->salvar(config);
    // Three cases: no value keeps the stored password, an empty one deletes it, and anything else
    // replaces it.
    if (senha) {
        if (senha->empty()) {
            _d.store->apagar(chaveSenha(config.empresaId));
        } else {
            _d.store->gravar(chaveSenha(config.empresaId), *senha);
        }
    }
}

bool EmailService::temSenha(std::int64_t empresaId) const {
    return _d.store->ler(chaveSenha(empresaId)).has_value();
}

ServidorSmtp EmailService::servidor(const EmailConfig& config) const {
    ServidorSmtp s;
    s.servidor = config.servidor;
    s.porta = config.porta;
    s.seguranca = config.seguranca;
    s.usuario = config.usuario;
    // Read again for each send, so a changed password applies to the next attempt, including rows
    // already queued.
    s.senha = _d.store->ler(chaveSenha(config.empresaId));
    s.tempoLimite = _d.tempoLimite;
    return s;
}

// Sends straight away to the sender's own address, without a queue row, so nothing is retried and
// an SmtpException goes directly to the caller.
void EmailService::testar(std::int64_t empresaId) const {
    const auto config = _d.configuracoes->obter(empresaId);
    if (!config) {
        throw BusinessException("Configure o e-mail da empresa antes de testar.");
    }
    MensagemEmail m;
    m.remetenteNome = config->remetenteNome;
    m.remetenteEmail = config->remetenteEmail;
    m.para = {config->remetenteEmail};
    m.responderPara = config->responderPara;
    m.assunto = "Quenora: e-mail de teste";
    m.corpo =
        "Este é um e-mail de teste do Quenora. Se ele chegou, o envio de notas por e-mail está pronto.\n";
    m.messageId = email::novoMessageId(config->remetenteEmail);
    m.data = agora();
    ClienteSmtp(servidor(*config)).enviar(m);
}

// Only registers the send; processar delivers it. Every check runs before the row is written, so a
// refused request leaves nothing in the queue.
EmailEnvio EmailService::solicitar(std::int64_t notaId, TipoEnvioEmail tipo,
                                   const std::vector<std::string>& destinatarios) {
    const auto detalhe = _d.notas->obterPorIdComTomador(notaId);
    if (!detalhe) {
        throw NotFoundException("Nota não encontrada (id " + std::to_string(notaId) + ").");
    }
    const Nota& nota = detalhe->nota;
    // A substituted note counts as cancelled. Status 5 is therefore accepted for both kinds of
    // send, while status 2 is accepted only for the note itself.
    const bool cancelada = nota.status == kStatusCancelada || nota.status == kStatusSubstituida;
    if (tipo == TipoEnvioEmail::nota && nota.status != kStatusAutorizada && !cancelada) {
        throw NotaStatusException("Só uma nota emitida pode ser enviada por e-mail.");
    }
    if (tipo == TipoEnvioEmail::cancelamento && !cancelada) {
        throw NotaStatusException("Só uma nota cancelada tem cancelamento para enviar.");
    }
    if (destinatarios.empty()) {
        throw ValidationException("Informe ao menos um e-mail de destinatário.", {.field = "destinatarios"});
    }
    for (const auto& d : destinatarios) {
        if (!email::enderecoValido(d)) {
            throw ValidationException("E-mail inválido: " + d + ".", {.field = "destinatarios"});
        }
    }
    const auto config = _d.configuracoes->obter(nota.empresaId);
    if (!config) {
        throw BusinessException("Configure o e-mail da empresa em Configuração antes de enviar.");
    }
    // The Message-ID is created once and stored with the row; montar reuses it, so each retry
    // carries the same one.
    return _d.envios->registrar(notaId, tipo, destinatarios, email::novoMessageId(config->remetenteEmail),
                                agora());
}

// Runs on every attempt. Recipients and Message-ID come from the row, but the templates, sender
// and files are read as they are now, so edits made after queuing show up in the message.
MensagemEmail EmailService::montar(const EmailEnvio& envio, const NotaDetalhe& detalhe,
                                   const EmailConfig& config) const {
    const Nota& nota = detalhe.nota;
    const auto xml = _d.arquivos->arquivoDaNota(nota.id, NotaArquivoService::kArquivoNfse, nota.xmlNfsePath);
    const auto pdf =
        _d.arquivos->arquivoDaNota(nota.id, NotaArquivoService::kArquivoDanfse, nota.danfsePdfPath);
    // Both files are required. The exception makes processar postpone the row, so the send can
    // still succeed once they exist.
    if (!xml || !pdf) {
        throw BusinessException("Faltam arquivos da nota (XML ou DANFSe) para o envio por e-mail.");
    }
    const std::string xmlNfse = lerArquivo(*xml);
    const std::string chave = nota.chaveAcesso.value_or("");
    const std::map<std::string, std::string> campos{
        {"numero", numeroNfse(xmlNfse).value_or(std::to_string(nota.numeroDps))},
        {"tomador", detalhe.tomador ? detalhe.tomador->nomeRazaoSocial : std::string()},
        {"valor", MoedaFormatter::format(nota.valorCentavos)},
        {"competencia", competenciaExibida(nota.competencia)},
        {"chave", chave},
        {"link", DanfsePdfBuilder(configuracoes::pastaAssets(), _d.urlPortal, _d.relogio).urlConsulta(chave)},
    };

    MensagemEmail m;
    m.remetenteNome = config.remetenteNome;
    m.remetenteEmail = config.remetenteEmail;
    m.para = envio.destinatarios;
    m.responderPara = config.responderPara;
    m.messageId = envio.messageId;
    m.data = agora();
    m.assunto = preencherModeloEmail(config.assuntoModelo, campos);
    m.corpo = preencherModeloEmail(config.corpoModelo, campos);
    // Without an access key the note's id names the files: note 15 gives "NFSe_15.pdf" and
    // "NFSe_15.xml".
    const std::string base = "NFSe_" + (chave.empty() ? std::to_string(nota.id) : chave);
    // A cancellation uses the same templates with a prefixed subject, and its event XML goes ahead
    // of the PDF and the note's XML.
    if (envio.tipo == TipoEnvioEmail::cancelamento) {
        m.assunto = "Cancelamento: " + m.assunto;
        auto evento =
            _d.arquivos->arquivoDaNota(nota.id, NotaArquivoService::kArquivoEventoCancelamento, std::nullopt);
        if (!evento) {
            // Second name to try when the event is not found under the usual one.
            evento = _d.arquivos->arquivoDaNota(nota.id, "evento_101101.xml", std::nullopt);
        }
        if (!evento) {
            throw BusinessException("Falta o XML do evento de cancelamento para o envio por e-mail.");
        }
        m.anexos.push_back({base + "_cancelamento.xml", "application/xml", lerArquivo(*evento)});
    }
    m.anexos.push_back({base + ".pdf", "application/pdf", lerArquivo(*pdf)});
    m.anexos.push_back({base + ".xml", "application/xml", xmlNfse});
    return m;
}

// Makes one attempt on a row and returns the row as stored afterwards. SMTP and other application
// failures inside the attempt are recorded on it instead of being thrown.
EmailEnvio EmailService::processar(std::int64_t envioId, const ClienteSmtp::Progresso& progresso) {
    const auto inicio = agora();
    // With a 30-second limit the row is held for 30 × 3 + 15 = 105 seconds, longer than the 90
    // that ClienteSmtp allows a transfer. The two factors of 3 must change together, or a second
    // attempt could start while the first is still sending.
    if (!_d.envios->reservar(envioId, inicio, inicio + _d.tempoLimite * 3 + kFolgaReserva)) {
        // The row could not be reserved: nothing is sent and it is returned as it stands. Only an
        // unknown id is an error.
        if (auto envio = _d.envios->obter(envioId)) {
            return *envio;
        }
        throw NotFoundException("Envio de e-mail não encontrado (id " + std::to_string(envioId) + ").");
    }
    // Read after the reservation, so the attempt count used below is the one stored at that point.
    const EmailEnvio envio = *_d.envios->obter(envioId);
    try {
        // Inside the try, so a missing note or configuration postpones the row instead of leaving
        // it reserved until the hold runs out.
        const auto detalhe = _d.notas->obterPorIdComTomador(envio.notaId);
        if (!detalhe) {
            throw NotFoundException("Nota não encontrada (id " + std::to_string(envio.notaId) + ").");
        }
        const auto config = _d.configuracoes->obter(detalhe->nota.empresaId);
        if (!config) {
            throw BusinessException("Configure o e-mail da empresa em Configuração antes de enviar.");
        }
        ClienteSmtp(servidor(*config)).enviar(montar(envio, *detalhe, *config), progresso);
        _d.envios->concluir(envioId, agora());
    } catch (const SmtpException& erro) {
        // SmtpException derives from AppException, so this handler has to stay before the general
        // one, which knows nothing of final refusals.
        _d.logger->info("[email] envio " + std::to_string(envioId) + " falhou: " + erro.message());
        // A permanent refusal ends the row at once, even on the first attempt; other SMTP failures
        // end it when the attempts reach the maximum.
        if (erro.definitiva() || envio.tentativas >= kTentativasMaximas) {
            _d.envios->falhar(envioId, erro.message());
        } else {
            _d.envios->adiar(envioId, erro.message(), agora() + espera(envio.tentativas));
        }
    } catch (const AppException& erro) {
        _d.logger->info("[email] envio " + std::to_string(envioId) + " falhou: " + erro.message());
        // Problems outside SMTP, such as a missing file, are postponed whatever the attempt count.
        _d.envios->adiar(envioId, erro.message(), agora() + espera(envio.tentativas));
    }
    return *_d.envios->obter(envioId);
}

std::vector<EmailEnvio> EmailService::processarPendentes(bool ignorarEspera) {
    std::vector<EmailEnvio> resultado;
    // The maximum time makes rows still waiting for their retry count as due.
    const auto limite = ignorarEspera ? DataHora::max() : agora();
    // The list is fetched once, so a row postponed during the sweep is not tried again in it. A
    // failed send is recorded by processar and the loop goes on.
    for (const auto& envio : _d.envios->vencidos(limite)) {
        resultado.push_back(processar(envio.id));
    }
    return resultado;
}

// An empty result means nothing was queued. Otherwise the first attempt runs in this call, which
// blocks until it ends, and a failed one stays in the queue under the usual retry rules.
std::optional<EmailEnvio> EmailService::aoEmitir(std::int64_t notaId) {
    const auto nota = _d.notas->obterPorId(notaId);
    if (!nota) {
        return std::nullopt;
    }
    const auto config = _d.configuracoes->obter(nota->empresaId);
    const auto destinatarios = destinatariosSugeridos(notaId);
    // The automatic send needs a saved configuration, its option switched on and at least one
    // usable recipient.
    if (!config || !config->envioAutomatico || destinatarios.empty()) {
        return std::nullopt;
    }
    const auto envio = solicitar(notaId, TipoEnvioEmail::nota, destinatarios);
    return processar(envio.id);
}

std::vector<EmailEnvio> EmailService::historico(std::int64_t notaId) const {
    return _d.envios->daNota(notaId);
}

std::vector<std::string> EmailService::destinatariosSugeridos(std::int64_t notaId) const {
    const auto detalhe = _d.notas->obterPorIdComTomador(notaId);
    if (!detalhe || !detalhe->tomador || !detalhe->tomador->email) {
        return {};
    }
    try {
        return email::lerDestinatarios(*detalhe->tomador->email);
    } catch (const ValidationException&) {
        // An address list that cannot be read counts as no suggestion, so aoEmitir skips the send
        // instead of throwing after the note was issued.
        return {};
    }
}

// Doubles the wait from one minute up to an hour: attempts 1, 2 and 3 give 60, 120 and 240
// seconds, attempt 6 gives 1920, and attempt 7 would give 3840 but is cut to 3600. The clamp keeps
// the shift between 0 and 6 for any count.
std::chrono::seconds EmailService::espera(int tentativas) {
    const int expoente = std::clamp(tentativas - 1, 0, 6);
    return std::min(std::chrono::seconds{60 << expoente}, std::chrono::seconds{3600});
}

}  // namespace quenora
