/*
 * Cancels an authorised note at the national API and opens a replacement draft for a cancelled
 * one. A cancellation goes through a fixed sequence: checks on the reason and the note, building
 * and signing the event, sending it, recording the answer, and then deciding the outcome. An
 * accepted answer with a matching event leads straight to the step that marks the note cancelled,
 * while an uncertain one first goes through a query for the event the API holds. Substitution
 * contacts no API: it finds or creates the draft in one repository transaction.
 */
#include "services/emissao/cancelamento_service.h"

#include "core/errors/app_exception.h"
#include "core/utils/texto.h"
#include "services/sefin/conferencia_documentos.h"

#include <algorithm>
#include "core/utils/texto_sefin.h"

namespace quenora {

namespace {

const std::string kTag = "[CancelamentoService] ";

constexpr const char* kMotivoVazio = "Informe o motivo do cancelamento.";
// The limits written in this text and the next one repeat kMotivoMinimo and kMotivoMaximo, so they
// have to change together.
constexpr const char* kMotivoCurto = "Motivo muito curto. Informe no mínimo 15 caracteres.";
constexpr const char* kMotivoLongo = "Motivo muito longo. Máximo de 255 caracteres.";
constexpr const char* kNotaNaoEncontrada = "Nota não encontrada.";
constexpr const char* kApenasAutorizadas = "Apenas notas autorizadas podem ser canceladas.";
constexpr const char* kSemChave = "Nota sem chave de acesso.";
constexpr const char* kSemEmpresa = "Nenhuma empresa cadastrada.";
constexpr const char* kRecusaSemErros = "Falha ao cancelar no Sistema Nacional.";
// Returned when the outcome is still unknown after the query. Trying again is useful because a
// repeat answered with E0840 is settled by asking for the event.
constexpr const char* kNaoConfirmado =
    "Não foi possível confirmar o cancelamento com o Sistema Nacional. A nota continua autorizada; tente "
    "cancelar novamente em alguns minutos.";
// Shown for exceptions that the typed handlers in cancelar do not catch; the actual error goes to
// the log.
constexpr const char* kErroInesperado =
    "Não foi possível preparar o pedido de cancelamento. A nota continua autorizada; tente novamente e, se o "
    "erro persistir, reimporte o certificado digital.";
// A refusal with this code is not treated as final: it leads to the same event query as a lost
// answer.
constexpr const char* kCodigoJaCancelada = "E0840";

// Compared with the status read from the note rows, so these numbers must match what is stored
// there.
constexpr int kStatusRascunho = 0;
constexpr int kStatusAutorizada = 2;
constexpr int kStatusRejeitada = 3;
constexpr int kStatusCancelada = 4;

// Gives the log a type name. Exceptions outside the AppException family get the same generic name
// whatever their real class, so their message has to tell them apart.
std::string tipoDe(const std::exception& erro) {
    if (const auto* app = dynamic_cast<const AppException*>(&erro)) {
        return app->typeName();
    }
    return "std::exception";
}

// The API's answer kept with the note: the detail screen lists it.
NotaEventosCompanion eventoDaResposta(std::int64_t notaId, const std::string& motivo,
                                      const SefinCancelamentoResult& resultado) {
    auto evento = NotaEventosCompanion::insert(notaId, NotaRepo::kEventoCancelamento);
    evento.justificativa = Nulavel<std::string>(motivo);
    if (resultado.sucesso) {
        evento.status = NotaRepo::kEventoAceito;
        evento.mensagemResposta = Nulavel<std::string>("Cancelamento registrado pelo Sistema Nacional.");
        return evento;
    }
    // Codes are joined on one line and descriptions one per line: two errors with codes A and B
    // are stored as "A; B".
    std::string codigos;
    std::string mensagens;
    for (const auto& erro : resultado.erros) {
        codigos += (codigos.empty() ? "" : "; ") + erro.codigo;
        mensagens += (mensagens.empty() ? "" : "\n") + erro.descricao;
    }
    // An answer lost to a network failure carries no errors, so it is also recorded here, with the
    // generic message and no code.
    evento.status = NotaRepo::kEventoRecusado;
    if (!codigos.empty()) {
        evento.codigoResposta = Nulavel<std::string>(codigos);
    }
    evento.mensagemResposta = Nulavel<std::string>(mensagens.empty() ? kRecusaSemErros : mensagens);
    return evento;
}

}  // namespace

CancelamentoService::CancelamentoService(Dependencias dependencias) : _d(std::move(dependencias)) {
    // The logger gets a default and the file service may be null, which is checked before use. The
    // other dependencies are used without a check, so they must be set.
    if (!_d.logger) {
        _d.logger = std::make_shared<AppLogger>();
    }
}

// Neither logs nor changes anything; each caller writes its own log line first.
CancelamentoResult CancelamentoService::_falhar(std::string mensagem) const {
    return {false, {std::move(mensagem)}};
}

// Each failed check returns at once, before anything is sent. Past the try block the request may
// have reached the API, so from there on the code records and settles an outcome instead of simply
// giving up.
CancelamentoResult CancelamentoService::cancelar(const std::string& justificativa, std::int64_t notaId,
                                                 int codigoMotivo) {
    const MotivoCancelamento motivoCodigo = exigirMotivoCancelamento(codigoMotivo);
    _d.logger->info(kTag + "cancelar: notaId=" + std::to_string(notaId) + ", codigoMotivo=" +
                    std::to_string(motivoCodigo.codigo) + ", motivo=\"" + justificativa + "\"");

    // Trimmed, collapsed and plain, as the API's single-line rule wants it.
    const auto linha = texto_sefin::normalizarLinha(justificativa);
    if (linha.caractereRecusado) {
        _d.logger->info(kTag + "motivo com caractere recusado, aborta");
        return _falhar(
            texto_sefin::mensagemCaractereRecusado(texto_sefin::kJustificativa, *linha.caractereRecusado));
    }
    const std::string& motivo = linha.valor;
    const std::size_t tamanho = texto::contarCaracteres(motivo);
    // Tested before the minimum length so that an empty reason gets its own message instead of
    // "too short".
    if (motivo.empty()) {
        _d.logger->info(kTag + "motivo vazio, aborta");
        return _falhar(kMotivoVazio);
    }
    // Both limits are inclusive and apply to the normalised text: 14 characters fail, 15 and 255
    // pass, 256 fail. Padding with spaces does not help to reach the minimum.
    if (tamanho < kMotivoMinimo) {
        _d.logger->info(kTag + "motivo curto: " + std::to_string(tamanho) + " < " +
                        std::to_string(kMotivoMinimo));
        return _falhar(kMotivoCurto);
    }
    if (tamanho > kMotivoMaximo) {
        _d.logger->info(kTag + "motivo longo: " + std::to_string(tamanho) + " > " +
                        std::to_string(kMotivoMaximo));
        return _falhar(kMotivoLongo);
    }

    const auto nota = _d.notas->obterPorId(notaId);
    if (!nota) {
        _d.logger->info(kTag + "nota não encontrada: " + std::to_string(notaId));
        return _falhar(kNotaNaoEncontrada);
    }
    _d.logger->info(kTag + "nota status=" + std::to_string(nota->status) + " (" +
                    rotuloStatusNota(nota->status) + "), ambiente=" + std::to_string(nota->ambiente));
    if (nota->status != kStatusAutorizada) {
        _d.logger->info(kTag + "rejeitado: status " + std::to_string(nota->status) +
                        " != " + std::to_string(kStatusAutorizada));
        return _falhar(kApenasAutorizadas);
    }
    // The key is dereferenced from here on, also in _eventoRegistrado, which does not check it
    // again.
    if (!nota->chaveAcesso || nota->chaveAcesso->empty()) {
        _d.logger->info(kTag + "nota sem chave de acesso");
        return _falhar(kSemChave);
    }
    // Looked up from the note itself, so the certificate, the author's CNPJ and the later query
    // all belong to the company that the note is stored under.
    const auto empresa = _d.empresas->obterPorId(nota->empresaId);
    if (!empresa) {
        _d.logger->info(kTag + "nenhuma empresa cadastrada");
        return _falhar(kSemEmpresa);
    }

    // Declared outside the try because the answer is recorded and judged after it.
    SefinCancelamentoResult resultado;
    try {
        _d.logger->info(kTag + "extraindo key material...");
        // The key material lives only inside this block and is destroyed before the answer is
        // handled.
        const KeyMaterial material = _d.certificados->extrairKeyMaterial(empresa->id);
        _d.logger->info(kTag + "key material extraído");

        EventoCancelamentoDados dados;
        dados.chaveAcesso = *nota->chaveAcesso;
        dados.ambiente = nota->ambiente;
        dados.cnpjAutor = empresa->cnpj;
        dados.motivo = motivo;
        dados.codigoMotivo = motivoCodigo.codigo;
        const std::string xml = _d.eventoBuilder->build(dados);
        _d.logger->info(kTag + "pedRegEvento montado: " + std::to_string(xml.size()) + " chars");
        // The signature covers the XML as built, so any change to the event has to come before
        // this call.
        const std::string assinado =
            _d.signer->signEvento(material.certificateDer, material.privateKeyPem.texto(), xml);
        _d.logger->info(kTag + "pedRegEvento assinado: " + std::to_string(assinado.size()) + " chars");

        resultado = _d.sefin->cancelar(nota->ambiente, *nota->chaveAcesso, empresa->id, motivo, assinado);
    } catch (const NetworkException& erro) {
        // The request may have reached the API before the connection failed.
        _d.logger->info(kTag + "NetworkException: " + erro.message() +
                        " (detail=" + erro.detail().value_or("") + ")");
        // Marked uncertain rather than failed: the flow continues, records the attempt and then
        // asks the API whether the event exists.
        resultado = {};
        resultado.incerta = true;
    } catch (const CertificateException& erro) {
        // Unlike the network case, this handler and the two after it return at once, so no event
        // row is written and the API is not queried.
        _d.logger->info(kTag + "CertificateException: " + erro.message() +
                        " (detail=" + erro.detail().value_or("") + ")");
        return _falhar(erro.message());
    } catch (const SefinException& erro) {
        _d.logger->info(kTag + "SefinException: " + erro.message() +
                        " (detail=" + erro.detail().value_or("") + ")");
        return _falhar(erro.message());
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro inesperado: " + textoDoErro(erro) + " (" + tipoDe(erro) + ")");
        return _falhar(kErroInesperado);
    }

    // A failure to store the answer is only logged. The API may already have cancelled the note,
    // and stopping here would skip the status change that has to follow.
    try {
        _d.notas->registrarEvento(eventoDaResposta(notaId, motivo, resultado));
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "evento não registrado: " + textoDoErro(erro));
    }
    if (resultado.sucesso) {
        // A success flag alone is not enough: the answer must carry an event that matches this
        // note's key. Otherwise the result is turned into an uncertain one and the query below
        // decides.
        if (resultado.xmlEvento &&
            conferencia::eventoCancelamentoConfere(*resultado.xmlEvento, *nota->chaveAcesso)) {
            return _concluir(*nota, motivoCodigo, motivo, *resultado.xmlEvento);
        }
        _d.logger->info(kTag + "evento da resposta não é o cancelamento desta nota");
        resultado.sucesso = false;
        resultado.incerta = true;
    }

    // One such code among several errors is enough. It can appear when an earlier request was
    // registered but its answer never arrived, and then the query finds the event and completes
    // the local side.
    const bool jaCancelada = std::any_of(resultado.erros.begin(), resultado.erros.end(),
                                         [](const SefinErro& e) { return e.codigo == kCodigoJaCancelada; });
    if (resultado.incerta || jaCancelada) {
        if (const auto evento = _eventoRegistrado(*nota)) {
            return _concluir(*nota, motivoCodigo, motivo, *evento);
        }
        _d.logger->info(kTag + "cancelamento não confirmado pela consulta do evento");
        // The stored status has not been touched at this point, so the user can repeat the
        // cancellation.
        return _falhar(kNaoConfirmado);
    }

    // The same errors go out in two forms: plain descriptions for the screen and one joined line
    // for the log.
    std::vector<std::string> descricoes;
    std::string juntas;
    for (const auto& erro : resultado.erros) {
        descricoes.push_back(erro.descricao);
        juntas += (juntas.empty() ? "" : "; ") + textoDoErroSefin(erro);
    }
    _d.logger->info(kTag + "SEFIN rejeitou: " + juntas);
    // Makes sure that a refusal without details still gives the screen one message to show.
    if (descricoes.empty()) {
        descricoes.emplace_back(kRecusaSemErros);
    }
    return {false, std::move(descricoes)};
}

// Missing event, another note's event and a failed query all come back as no value, so cancelar
// treats the three alike as not confirmed. The log line tells which one it was.
std::optional<std::string> CancelamentoService::_eventoRegistrado(const Nota& nota) const {
    try {
        auto evento = _d.sefin->consultarEvento(nota.ambiente, nota.empresaId, *nota.chaveAcesso);
        if (!evento) {
            _d.logger->info(kTag + "a API não tem evento de cancelamento para a chave " + *nota.chaveAcesso);
            return std::nullopt;
        }
        // The queried event passes the same check as one from a direct answer, so either route
        // gives _concluir an event that matches the key.
        if (!conferencia::eventoCancelamentoConfere(*evento, *nota.chaveAcesso)) {
            _d.logger->info(kTag + "o evento consultado não é o cancelamento desta nota");
            return std::nullopt;
        }
        return evento;
    } catch (const std::exception& erro) {
        // Only AppException carries a detail, so the cast decides whether one is added to the log
        // line.
        const auto* app = dynamic_cast<const AppException*>(&erro);
        _d.logger->info(kTag + "consulta do evento falhou: " + textoDoErro(erro) +
                        (app != nullptr && app->detail() ? " (" + *app->detail() + ")" : std::string()));
        return std::nullopt;
    }
}

// Local side of a confirmed cancellation; both callers have already matched the event to the
// note's key. The event file comes first, then the status, the DANFSE and the log entry.
CancelamentoResult CancelamentoService::_concluir(const Nota& nota, const MotivoCancelamento& motivoCodigo,
                                                  const std::string& motivo,
                                                  const std::string& xmlEvento) const {
    if (_d.arquivos) {
        try {
            const std::string caminho = _d.arquivos->salvarXmlEventoCancelamento(nota.id, xmlEvento);
            _d.logger->info(kTag + "evento de cancelamento guardado em " + caminho);
        } catch (const std::exception& erro) {
            // The API holds the event; the note must still show what the API says.
            _d.logger->error(kTag + "erro ao guardar o evento de cancelamento: " + textoDoErro(erro));
        }
    }
    _d.notas->atualizarStatus(nota.id, kStatusCancelada);
    if (_d.arquivos && nota.chaveAcesso) {
        // The new status is passed explicitly because this copy of the note was read before the
        // update and still holds the authorised one.
        _d.arquivos->atualizarDanfseDaSituacao(*nota.chaveAcesso, nota.id, kStatusCancelada);
    }
    // Written after the status update, so an update that throws leaves no cancellation entry
    // behind.
    _d.log->registrarCancelamento(LogService::textoCancelamento(nota.id, motivoCodigo, motivo));
    _d.logger->info(kTag + "marcada como cancelada (ok=true)");
    return {true, {}};
}

// Either resumes the substitute that already exists or creates a draft copied from the cancelled
// note. The original row is only read.
std::optional<std::int64_t> CancelamentoService::substituir(std::int64_t notaId) {
    const auto nota = _d.notas->obterPorId(notaId);
    if (!nota) {
        _d.logger->info(kTag + "substituir: nota original não encontrada");
        return std::nullopt;
    }
    // Cancellation has to be complete first: a note that is still authorised (2) gets no
    // substitute.
    if (nota->status != kStatusCancelada) {
        _d.logger->info(kTag + "substituir: status " + std::to_string(nota->status) +
                        " != " + std::to_string(kStatusCancelada));
        return std::nullopt;
    }
    if (!nota->chaveAcesso || nota->chaveAcesso->empty()) {
        _d.logger->info(kTag + "substituir: sem chave de acesso");
        return std::nullopt;
    }
    try {
        // The log entry shares the transaction: no entry without its note, no note without it.
        std::optional<Nota> existente;
        // Gives the id of the existing or of the new note. The variable filled inside the lambda
        // tells afterwards which of the two it was.
        const std::int64_t novaId = _d.notas->transaction([&] {
            // One substitute per note: its draft (or rejected attempt) is resumed, never doubled.
            existente = _d.notas->obterSubstituta(nota->id);
            // Leaves the transaction without taking a number, inserting a row or writing a log
            // entry.
            if (existente) {
                return existente->id;
            }
            // The next number is asked for with the original's series, environment and company,
            // inside the same transaction as the insert that uses it.
            const std::int64_t numero =
                _d.notas->proximoNumeroDps(nota->serieDps, nota->ambiente, nota->empresaId);
            // Content is copied from the original, but its access key and status are not, since
            // those belong to the cancelled note.
            NotasCompanion dados = NotasCompanion::insert(
                nota->empresaId, nota->ambiente, nota->competencia, nota->tomadorId, nota->descricaoServico,
                nota->codigoNbs, nota->codigoTribIss, nota->valorCentavos);
            dados.serieDps = nota->serieDps;
            dados.numeroDps = numero;
            dados.servicoId.emplace(nota->servicoId);
            dados.codigoMunicipioIbgePrestacao.emplace(nota->codigoMunicipioIbgePrestacao);
            dados.observacoes.emplace(nota->observacoes);
            // The draft's reference to the note it replaces; the other fields are copies and would
            // not show the relation.
            dados.notaOriginalId.emplace(nota->id);
            const std::int64_t id = _d.notas->inserir(dados);
            // Needs the id from the insert, so it has to come after it.
            _d.log->registrarSubstituicao(LogService::textoSubstituicao(nota->id, id), id);
            return id;
        });
        if (existente) {
            // Only a draft (0) or a rejected note (3) can be resumed. For example, a substitute
            // with status 3 gives back its id, while one with status 2 gives none, because the
            // original is already replaced.
            if (existente->status != kStatusRascunho && existente->status != kStatusRejeitada) {
                _d.logger->info(kTag + "substituir: nota #" + std::to_string(nota->id) +
                                " já substituída por #" + std::to_string(existente->id) + " (status " +
                                std::to_string(existente->status) + ")");
                return std::nullopt;
            }
            _d.logger->info(kTag + "substituir: retomando o rascunho #" + std::to_string(existente->id) +
                            " que substitui #" + std::to_string(nota->id));
            return existente->id;
        }
        _d.logger->info(kTag + "substituir: nova nota " + std::to_string(novaId) + " criada referenciando #" +
                        std::to_string(nota->id));
        return novaId;
    } catch (const std::exception& erro) {
        // Exceptions thrown inside the transaction also end here, so the caller gets the same
        // empty result as for a refused substitution and only the log shows the difference.
        _d.logger->error(kTag + "substituir erro: " + textoDoErro(erro) + " (" + tipoDe(erro) + ")");
        return std::nullopt;
    }
}

}  // namespace quenora
