/*
 * Brings the documents distributed for the active company into the local notes, in NSU order, and
 * remembers how far it got. A run fetches a batch, splits it into groups and hands each document
 * to the NFS-e or the event handler, which records its effect and passes the NSU. One Contexto
 * carries the company, the position and the summary through the run. The position lives both in
 * the store and in memory, so a failed commit has to restore the memory side by hand. The normal
 * sync and the retry of one NSU share the lock, the setup and the batch handling.
 */
#include "services/sincronizacao/sincronizacao_service.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/errors/app_exception.h"
#include "services/arquivos/dps_da_nfse.h"
#include "services/arquivos/nfse_xml_parser.h"
#include "services/sefin/gzip_base64.h"
#include "services/sincronizacao/arquivo_distribuido.h"
#include "services/sincronizacao/assinatura_nacional.h"

namespace quenora {

namespace {

const std::string kTag = "[SincronizacaoService] ";

// Values of a note's status. Here a note moves from draft to authorised, and from authorised to
// cancelled or replaced; an event does not change the last two again.
constexpr int kStatusRascunho = 0;
constexpr int kStatusAutorizada = 2;
constexpr int kStatusCancelada = 4;
constexpr int kStatusSubstituida = 5;

// Documents per transaction: one commit and one sync of the folders for each group, while
// other readers of the database wait at most for one group.
constexpr std::size_t kDocumentosPorTransacao = 10;

// The events that end a note, by their national code.
struct TipoCancelamento {
    int codigo;
    int status;
    const char* nome;
};
// This table decides which events matter: a code that is not in it is ignored by _tratarEvento. A
// new row also needs a decision in pedidoDoPrestador about whether the author must be the company.
constexpr std::array<TipoCancelamento, 4> kCancelamentos = {{
    {101101, kStatusCancelada, "Cancelamento"},
    {105102, kStatusSubstituida, "Cancelamento por substituição"},
    {105104, kStatusCancelada, "Cancelamento deferido por análise fiscal"},
    {305101, kStatusCancelada, "Cancelamento por ofício"},
}};

// Requested by the provider itself: the request names the company as its author.
bool pedidoDoPrestador(int codigo) {
    return codigo == 101101 || codigo == 105102;
}

// Null for a code outside the table. The pointer refers to the constant table, so it stays valid
// for the whole program.
const TipoCancelamento* tipoCancelamento(int codigo) {
    for (const auto& tipo : kCancelamentos) {
        if (tipo.codigo == codigo) {
            return &tipo;
        }
    }
    return nullptr;
}

// The state (UF) of an IBGE municipality code, from its first two digits.
std::optional<std::string> ufDoMunicipio(const std::string& codigo) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kUfs = {{
        {"11", "RO"}, {"12", "AC"}, {"13", "AM"}, {"14", "RR"}, {"15", "PA"}, {"16", "AP"}, {"17", "TO"},
        {"21", "MA"}, {"22", "PI"}, {"23", "CE"}, {"24", "RN"}, {"25", "PB"}, {"26", "PE"}, {"27", "AL"},
        {"28", "SE"}, {"29", "BA"}, {"31", "MG"}, {"32", "ES"}, {"33", "RJ"}, {"35", "SP"}, {"41", "PR"},
        {"42", "SC"}, {"43", "RS"}, {"50", "MS"}, {"51", "MT"}, {"52", "GO"}, {"53", "DF"},
    }};
    // "3550308" has seven digits and starts with 35, which gives SP. Another length or an unlisted
    // prefix gives none, and then _tomadorPara cannot register a new customer.
    if (codigo.size() != 7) {
        return std::nullopt;
    }
    for (const auto& [prefixo, uf] : kUfs) {
        if (codigo.compare(0, 2, prefixo) == 0) {
            return std::string(uf);
        }
    }
    return std::nullopt;
}

// A document of the company that cannot become a note; the text says why (logged).
class NaoImportavel : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string nsuTexto(const DocumentoDfe& documento) {
    return "NSU " + std::to_string(documento.nsu);
}

// The ISS figures read from the NFS-e onto a note's row; a retention the document does not
// state is stored as none.
void copiarValoresIss(NotasCompanion& dados, const std::optional<NfseValoresIss>& valores) {
    // Without figures the companion's ISS fields stay unset, so an update leaves those columns
    // alone.
    if (!valores) {
        return;
    }
    // emplace() without a value sets the column to none, which differs from leaving it unset. It
    // stays that way when the retention is unknown.
    dados.issRetido.emplace();
    if (valores->issRetido != IssRetido::desconhecido) {
        dados.issRetido.emplace(valores->issRetido == IssRetido::sim);
    }
    dados.baseIssCentavos.emplace(valores->baseIssCentavos);
    dados.aliquotaIssEscalada.emplace(valores->aliquotaIssEscalada);
    dados.issRetidoCentavos.emplace(valores->issRetidoCentavos);
    dados.valorLiquidoCentavos.emplace(valores->valorLiquidoCentavos);
}

}  // namespace

// The state of one run, created by the public methods and passed by reference to each step. pastas
// and criadas belong to the group being recorded and nsuAnteriorNoLote to the batch; the rest
// lasts for the run.
struct SincronizacaoService::Contexto {
    Empresa empresa;
    int ambiente = 0;
    // Sent with each batch request, and the limit up to which a normal sync takes a document as
    // handled. Once the run is set up it only rises, save when a failed commit puts it back.
    std::int64_t ultimoNsu = 0;
    SincronizacaoResumo resumo;

    // The batch being recorded: its folders to sync before the commit and the notes it created.
    NotaArquivoService::Pendentes* pastas = nullptr;
    std::vector<std::int64_t> criadas;

    // A retry of NSUs already passed (sincronizarNsu).
    bool repeticao = false;
    // The NSU of the batch's previous document, to tell a repeated NSU.
    std::optional<std::int64_t> nsuAnteriorNoLote;
    // The national system's signature check, built when the first event needs it.
    std::unique_ptr<AssinaturaNacional> assinatura;
};

// Only these three dependencies have a fallback. The repositories, the certificate store and the
// client must be supplied by the caller.
SincronizacaoService::SincronizacaoService(Dependencias dependencias) : _d(std::move(dependencias)) {
    if (!_d.logger) {
        _d.logger = std::make_shared<AppLogger>();
    }
    if (!_d.relogio) {
        _d.relogio = Relogio::sistema();
    }
    if (!_d.agora) {
        _d.agora = agoraDoSistema;
    }
}

// A failure is reported in the summary's erro, because _comTrava catches it; the caller has to
// look there.
SincronizacaoResumo SincronizacaoService::sincronizar(const AoProgredir& aoProgredir) {
    Contexto c;
    return _comTrava(c, [&] { _executar(c, aoProgredir); });
}

SincronizacaoResumo SincronizacaoService::sincronizarNsu(std::int64_t nsu) {
    Contexto c;
    // The flag changes two things in _gravarGrupo: an NSU already passed is handled again instead
    // of skipped, and its pending record is removed once the document gets another outcome.
    c.repeticao = true;
    return _comTrava(c, [&] { _repetir(c, nsu); });
}

// Runs the action alone and turns its failure into the text of the summary. The counters are kept
// on failure, so they show what was done before the sync stopped.
SincronizacaoResumo SincronizacaoService::_comTrava(Contexto& c, const std::function<void()>& acao) {
    // With try_to_lock a second call returns at once with a message instead of waiting behind a
    // sync that may take long.
    std::unique_lock trava(_emAndamento, std::try_to_lock);
    if (!trava.owns_lock()) {
        SincronizacaoResumo resumo;
        resumo.erro = "Uma sincronização já está em andamento.";
        return resumo;
    }
    try {
        acao();
    } catch (const AppException& erro) {
        _d.logger->error(kTag + erro.toString() + (erro.detail() ? " (" + *erro.detail() + ")" : ""));
        c.resumo.erro = erro.message();
    } catch (const std::exception& erro) {
        _d.logger->error(kTag + "erro inesperado: " + textoDoErro(erro));
        c.resumo.erro = "Erro inesperado ao sincronizar: " + textoDoErro(erro);
    }
    // Set after a failure too, since the groups committed before it have already moved the NSU.
    c.resumo.ultimoNsu = c.ultimoNsu;
    // Tells whether _iniciar got as far as loading a company; without one there is nothing to look
    // the pending documents up by.
    if (c.empresa.id != 0) {
        // A failure to read this list is only logged: the documents are already recorded, and the
        // summary must still reach the caller.
        try {
            for (const auto& pendencia : _d.sincronizacao->pendencias(c.empresa.id, c.ambiente)) {
                c.resumo.pendencias.push_back({pendencia.nsu, pendencia.motivo});
            }
        } catch (const std::exception& erro) {
            _d.logger->error(kTag + "documentos pendentes não lidos: " + textoDoErro(erro));
        }
    }
    _d.logger->info(kTag + "fim: " + textoResumo(c.resumo) + ", documentos=" +
                    std::to_string(c.resumo.documentos) + ", NSU " + std::to_string(c.resumo.nsuInicial) +
                    " → " + std::to_string(c.ultimoNsu) + (c.resumo.erro ? ", erro: " + *c.resumo.erro : ""));
    return c.resumo;
}

// Has to run before a request is sent or a document handled, as both rely on the company, the
// environment and the position it loads. A missing company or certificate throws here, before
// anything is fetched.
void SincronizacaoService::_iniciar(Contexto& c) {
    const auto empresa = _d.empresas->obterAtiva();
    if (!empresa) {
        throw BusinessException(
            "Nenhuma empresa ativa. Cadastre ou selecione uma empresa antes de sincronizar.");
    }
    c.empresa = *empresa;
    c.ambiente = empresa->ambienteAtivo;
    // The position is looked up by company and environment, so each pair resumes where it stopped
    // itself.
    c.ultimoNsu = _d.sincronizacao->ultimoNsu(empresa->id, c.ambiente);
    if (c.ultimoNsu < 0 || c.ultimoNsu > kMaiorNsu) {
        // Stored before NSUs were checked; no request can carry it. Every document handled
        // again gives the same notes, so the sync starts over.
        _d.logger->error(kTag + "NSU gravado inválido (" + std::to_string(c.ultimoNsu) +
                         "); a sincronização recomeça do primeiro documento");
        _d.sincronizacao->reiniciarNsu(empresa->id, c.ambiente);
        c.ultimoNsu = 0;
    }
    c.resumo.nsuInicial = c.ultimoNsu;
    _d.logger->info(kTag + "início: empresa #" + std::to_string(empresa->id) + ", ambiente " +
                    std::to_string(c.ambiente) + ", NSU " + std::to_string(c.ultimoNsu));
    _configurarCliente(*empresa);
}

// Requests batches from the current position until one brings nothing new. An empty batch ends the
// loop, and so does one whose documents were all passed before, which keeps a server that repeats
// its answer from holding the loop forever. A failing document leaves through an exception, with
// the work before it kept.
void SincronizacaoService::_executar(Contexto& c, const AoProgredir& aoProgredir) {
    _iniciar(c);
    while (true) {
        const LoteDistribuicao lote = _d.client->distribuicao(c.ultimoNsu, c.empresa.cnpj);
        if (lote.itensSemNsu > 0) {
            _d.logger->info(kTag + std::to_string(lote.itensSemNsu) +
                            " item(ns) do lote sem NSU ignorado(s)");
        }
        if (!_tratarLote(c, lote)) {
            break;
        }
        // Reached only after progress, so the closing batch is neither counted nor reported: one
        // batch of 50 documents followed by an empty one gives lotes 1.
        ++c.resumo.lotes;
        if (aoProgredir) {
            aoProgredir({c.resumo.lotes, c.resumo.documentos});
        }
    }
}

void SincronizacaoService::_repetir(Contexto& c, std::int64_t nsu) {
    // Tested before _iniciar, so a number out of range is refused without touching the database or
    // the certificate.
    if (nsu < 1 || nsu > kMaiorNsu) {
        throw ValidationException("NSU inválido: informe um número de 1 a 15 dígitos.");
    }
    _iniciar(c);
    // With the position at 100, handling NSU 120 here would move it to 120, and a normal sync
    // would then skip 101 to 119. Such a document has to wait for the normal sync.
    if (nsu > c.ultimoNsu) {
        throw BusinessException("O NSU " + std::to_string(nsu) +
                                " ainda não foi alcançado pela sincronização. Sincronize normalmente.");
    }
    LoteDistribuicao lote = _d.client->documento(nsu, c.empresa.cnpj);
    // The answer may hold other documents, and with repeticao set they would all be handled again,
    // so only the requested NSU is kept.
    std::erase_if(lote.documentos, [nsu](const DocumentoDfe& documento) { return documento.nsu != nsu; });
    if (lote.documentos.empty()) {
        throw SefinException("O Sistema Nacional NFS-e não devolveu o documento NSU " + std::to_string(nsu) +
                             ". Tente novamente mais tarde.");
    }
    // Several copies of the same NSU are cut to one, so that a retry does not warn about a
    // repeated NSU.
    lote.documentos.resize(1);
    _tratarLote(c, lote);
    ++c.resumo.lotes;
}

// A batch's documents are recorded in groups, each group in one transaction and each document
// in a savepoint of its own. The folders of the files a group wrote are synced once, before
// its commit, so no committed row points to a file a crash could lose. A document that fails
// stops the sync: the documents before it are committed and the error propagates, as if each
// had had its own transaction.
bool SincronizacaoService::_tratarLote(Contexto& c, const LoteDistribuicao& lote) {
    // Reset for each batch, not for each group, so a repeat is noticed even when its two copies
    // fall into neighbouring groups.
    c.nsuAnteriorNoLote.reset();
    const std::span<const DocumentoDfe> documentos(lote.documentos);
    bool avancou = false;
    for (std::size_t i = 0; i < documentos.size(); i += kDocumentosPorTransacao) {
        // A batch of 23 documents gives groups of 10, 10 and 3.
        const auto grupo = documentos.subspan(i, std::min(kDocumentosPorTransacao, documentos.size() - i));
        // The call stands on the left of ||, because on the right it would be skipped as soon as
        // one group had advanced, and the later groups would not be recorded.
        avancou = _gravarGrupo(c, grupo) || avancou;
    }
    return avancou;
}

// Keeps two kinds of failure apart. When a document fails, its exception is held in falha and
// thrown after the commit, so the documents before it stay. When the folder sync or the commit
// fails, the whole group is undone, in the database by the transaction and in memory and on disk
// by the catch block.
bool SincronizacaoService::_gravarGrupo(Contexto& c, std::span<const DocumentoDfe> grupo) {
    // Copies of the position and of the whole summary, because a rollback restores the database
    // but not these members of the Contexto.
    const std::int64_t nsuAntes = c.ultimoNsu;
    const SincronizacaoResumo resumoAntes = c.resumo;
    NotaArquivoService::Pendentes pastas;
    c.pastas = &pastas;
    c.criadas.clear();
    bool avancou = false;
    std::exception_ptr falha;
    try {
        _d.notas->transaction([&] {
            for (const DocumentoDfe& documento : grupo) {
                // The batch is sorted by NSU, so a repeat follows its first copy directly and one
                // remembered value is enough to find it.
                if (c.nsuAnteriorNoLote == documento.nsu) {
                    const std::string motivo = "NSU repetido no lote; a segunda cópia não foi processada";
                    _d.logger->error(kTag + nsuTexto(documento) + ": " + motivo);
                    c.resumo.avisos.push_back({documento.nsu, motivo});
                    continue;
                }
                c.nsuAnteriorNoLote = documento.nsu;
                if (!c.repeticao && documento.nsu <= c.ultimoNsu) {
                    continue;  // already handled (a server that repeats the NSU passed to it)
                }
                try {
                    const Desfecho desfecho = _tratar(c, documento);
                    // A document that is pending again has just had its record written with the
                    // new reason, so that record must stay.
                    if (c.repeticao && desfecho != Desfecho::pendente) {
                        _d.sincronizacao->removerPendencia(c.empresa.id, c.ambiente, documento.nsu);
                    }
                    _contar(c, desfecho);
                } catch (...) {
                    // Held instead of thrown, since an exception leaving this lambda would roll
                    // back the earlier documents of the group as well. The break leaves the later
                    // ones for the next sync.
                    falha = std::current_exception();
                    break;
                }
                // Skipped and failed documents do not get here. The flag therefore tells _executar
                // that the batch brought at least one document that was really handled.
                avancou = true;
            }
            // Runs after a failed document too, because the documents before it are about to be
            // committed.
            pastas.sincronizar();
        });
    } catch (...) {
        // The commit failed: nothing of the group was kept.
        c.pastas = nullptr;
        c.ultimoNsu = nsuAntes;
        c.resumo = resumoAntes;
        // The rollback removed the rows of the notes this group inserted but cannot remove their
        // files, so these are deleted by id.
        for (const std::int64_t id : c.criadas) {
            _d.arquivos->excluirArquivosNota(id);
        }
        throw;
    }
    // The object it points to is a local of this function, so the pointer must not outlive the
    // call.
    c.pastas = nullptr;
    // Thrown only now, with the group committed, so the position and the counters keep what the
    // earlier documents did.
    if (falha) {
        std::rethrow_exception(falha);
    }
    return avancou;
}

// Called once a handler has returned, so a document that threw is in no counter. A pending one
// raises only the total.
void SincronizacaoService::_contar(Contexto& c, Desfecho desfecho) {
    ++c.resumo.documentos;
    switch (desfecho) {
        case Desfecho::importada:
            ++c.resumo.notasImportadas;
            break;
        case Desfecho::cancelamento:
            ++c.resumo.cancelamentosAtualizados;
            break;
        case Desfecho::eventoRegistrado:
            ++c.resumo.eventosRegistrados;
            break;
        case Desfecho::comoTomador:
            ++c.resumo.documentosComoTomador;
            break;
        case Desfecho::jaConhecido:
            ++c.resumo.documentosJaConhecidos;
            break;
        case Desfecho::ignorado:
            ++c.resumo.documentosIgnorados;
            break;
        case Desfecho::naoImportada:
            ++c.resumo.documentosNaoImportados;
            break;
        case Desfecho::ilegivel:
            ++c.resumo.documentosIlegiveis;
            break;
        case Desfecho::confirmada:
            ++c.resumo.enviosConfirmados;
            break;
        case Desfecho::pendente:
            break;  // in the summary's warnings
    }
}

void SincronizacaoService::_configurarCliente(const Empresa& empresa) {
    const auto bytes = _d.certificados->obterBytes(empresa.id);
    const auto senha = _d.certificados->obterSenha(empresa.id);
    if (!bytes || !senha) {
        throw CertificateException(
            "Certificado digital não encontrado. Importe um certificado A1 antes de comunicar com a API "
            "nacional.");
    }
    // The question covers the company, the environment and the certificate bytes. A client already
    // set up for all three is used again as it is.
    if (!_d.client->estaConfiguradoPara(empresa.id, empresa.ambienteAtivo, bytes->bytes())) {
        _d.client->configurar(empresa.ambienteAtivo, bytes->bytes(), empresa.id, senha->texto());
    }
}

// The store is written first, so a failed write leaves the position in memory unchanged. The
// maximum matters in a retry: with the position at 100, handling NSU 40 again leaves it at 100.
void SincronizacaoService::_avancar(Contexto& c, std::int64_t nsu) {
    _d.sincronizacao->avancarNsu(c.empresa.id, c.ambiente, nsu);
    c.ultimoNsu = std::max(c.ultimoNsu, nsu);
}

// A document that cannot be handled now: recorded by NSU with the reason, for the summary and
// a retry, and passed, so that the documents after it are not held back.
SincronizacaoService::Desfecho SincronizacaoService::_passarAdiante(Contexto& c,
                                                                    const DocumentoDfe& documento,
                                                                    const std::string& motivo) {
    _d.logger->error(kTag + nsuTexto(documento) + ": documento não processado: " + motivo);
    // The pending record and the new position are written inside the same group transaction, so a
    // document is not passed without a trace when the commit fails.
    _d.sincronizacao->registrarPendencia(c.empresa.id, c.ambiente, documento.nsu, motivo);
    c.resumo.avisos.push_back({documento.nsu, motivo});
    _avancar(c, documento.nsu);
    return Desfecho::pendente;
}

// A normal return means that the NSU was passed, whatever the outcome, so one unusable document
// does not hold back the rest. An exception means the opposite: the sync stops and the next run
// meets the document again.
SincronizacaoService::Desfecho SincronizacaoService::_tratar(Contexto& c, const DocumentoDfe& documento) {
    const bool nfse = documento.tipoDocumento == "NFSE";
    const bool evento = documento.tipoDocumento == "EVENTO";
    if (!nfse && !evento) {
        _avancar(c, documento.nsu);
        return Desfecho::ignorado;
    }
    // A document without content is passed and counted as unreadable, with no pending record.
    // Content that is there but does not open is recorded below for a retry.
    if (!documento.arquivoXml || documento.arquivoXml->empty()) {
        _d.logger->info(kTag + nsuTexto(documento) + ": documento sem ArquivoXml, ignorado");
        _avancar(c, documento.nsu);
        return Desfecho::ilegivel;
    }
    std::string xml;
    try {
        xml = abrirArquivoDistribuido(*documento.arquivoXml);
    } catch (const CodificacaoException& erro) {
        return _passarAdiante(c, documento,
                              "conteúdo ilegível ou grande demais (" + std::string(erro.what()) + ")");
    }
    return nfse ? _tratarNfse(c, documento, xml) : _tratarEvento(c, documento, xml);
}

// Goes from tests on the document itself (readable, key, environment, provider) to lookups in the
// database (key, then DPS), and imports what is left. The order matters: series 1 number 5 of
// another provider would match the company's own note with that numbering if the provider were
// tested later.
SincronizacaoService::Desfecho SincronizacaoService::_tratarNfse(Contexto& c, const DocumentoDfe& documento,
                                                                 const std::string& xml) {
    NfseDistribuida nfse;
    try {
        nfse = lerNfseDistribuida(xml, *_d.relogio);
    } catch (const DocumentoIlegivelException& erro) {
        _d.logger->info(kTag + nsuTexto(documento) + ": NFS-e ilegível, ignorada: " + erro.what());
        _avancar(c, documento.nsu);
        return Desfecho::ilegivel;
    }
    // The key of the batch is compared only when it is given; otherwise the key of the XML stands
    // alone.
    if (documento.chaveAcesso && !documento.chaveAcesso->empty() &&
        *documento.chaveAcesso != nfse.chaveAcesso) {
        _d.logger->info(kTag + nsuTexto(documento) + ": chave do lote (" + *documento.chaveAcesso +
                        ") difere da chave do XML (" + nfse.chaveAcesso + "), ignorada");
        _avancar(c, documento.nsu);
        return Desfecho::ilegivel;
    }
    if (nfse.tpAmb != c.ambiente) {
        _d.logger->info(kTag + nsuTexto(documento) + ": NFS-e de outro ambiente (tpAmb " +
                        std::to_string(nfse.tpAmb) + "), ignorada");
        _avancar(c, documento.nsu);
        return Desfecho::ignorado;
    }
    if (nfse.cnpjPrestador != c.empresa.cnpj) {
        _avancar(c, documento.nsu);
        // This only chooses the counter: an NFS-e in which the company is the customer is not
        // stored.
        const bool tomador = nfse.tomador && nfse.tomador->documento == c.empresa.cnpj;
        return tomador ? Desfecho::comoTomador : Desfecho::ignorado;
    }
    // Lets the same document be handled again, after a restart from the first NSU or in a retry,
    // without creating a second note.
    if (_d.notas->obterPorChaveAcesso(nfse.chaveAcesso)) {
        _avancar(c, documento.nsu);
        return Desfecho::jaConhecido;
    }
    // The key is unknown, but a local note may already hold this DPS or its number. That note is
    // either the draft this NFS-e confirms or a reason not to import.
    if (const auto ocupada = _notaDaDps(c, nfse)) {
        // A draft that already has a key, or whose content differs, is not confirmed and goes on
        // to the outcomes below.
        if (ocupada->status == kStatusRascunho && !ocupada->chaveAcesso && _mesmoConteudo(*ocupada, nfse)) {
            // Only the national system's own NFS-e makes a draft an authorised note.
            if (const auto recusa = _assinaturaNacional(c).recusa(xml, nfse.dhProc)) {
                // Leaves the draft as it was and records the NSU as pending, so sincronizarNsu can
                // repeat the signature check later.
                return _passarAdiante(
                    c, documento,
                    "NFS-e da nota #" + std::to_string(ocupada->id) + " não confirmada: " + *recusa);
            }
            return _confirmar(c, documento, xml, nfse, *ocupada);
        }
        _avancar(c, documento.nsu);
        // The same Id means the same DPS, so the NFS-e counts as known. A match by series and
        // number alone means that another note uses that number, and the NFS-e is left out.
        if (ocupada->idDps == nfse.idDps) {
            _d.logger->info(kTag + nsuTexto(documento) + ": NFS-e da DPS da nota #" +
                            std::to_string(ocupada->id) + " (status " + rotuloStatusNota(ocupada->status) +
                            "), não duplicada");
            return Desfecho::jaConhecido;
        }
        _d.logger->info(kTag + nsuTexto(documento) + ": série " + nfse.serie + " número " +
                        std::to_string(nfse.numeroDps) + " já usados pela nota #" +
                        std::to_string(ocupada->id) + "; NFS-e " + nfse.chaveAcesso + " não importada");
        return Desfecho::naoImportada;
    }
    return _importar(c, documento, xml, nfse);
}

// Gives the id of the registered customer, adding the customer when it is new; on none, motivo
// holds the reason. It is called inside the transaction of _importar, so a customer added here
// goes away again if the note cannot be kept.
std::optional<std::int64_t> SincronizacaoService::_tomadorPara(Contexto& c, const TomadorDistribuido& tomador,
                                                               std::string& motivo) {
    if (!tomador.documento) {
        motivo = "tomador sem CPF/CNPJ";
        return std::nullopt;
    }
    if (const auto existente = _d.tomadores->obterPorDocumento(c.empresa.id, *tomador.documento)) {
        return existente->id;
    }
    const auto uf = tomador.codigoMunicipioIbge ? ufDoMunicipio(*tomador.codigoMunicipioIbge) : std::nullopt;
    // A registered customer is used as it stands; only a new one needs these fields, which its row
    // requires. uf comes from the municipality code, so testing uf also covers the code that is
    // dereferenced below.
    if (tomador.nome.empty() || !uf || !tomador.cep || tomador.logradouro.empty() || tomador.numero.empty() ||
        tomador.bairro.empty()) {
        motivo = "tomador " + *tomador.documento + " não cadastrado e sem endereço nacional completo no XML";
        return std::nullopt;
    }
    // An 11-digit document is a CPF and gets type 1; another length gets type 2.
    auto dados = TomadoresCompanion::insert(
        c.empresa.id, *tomador.documento, tomador.documento->size() == 11 ? 1 : 2, tomador.nome,
        tomador.logradouro, tomador.numero, tomador.bairro, *tomador.codigoMunicipioIbge, *tomador.cep, *uf);
    dados.complemento.emplace(tomador.complemento);
    dados.email.emplace(tomador.email);
    return _d.tomadores->inserir(dados);
}

// Creates an authorised note for an NFS-e issued elsewhere. The customer, the row, the file path
// and the NSU are written in one inner transaction, so none of them stays without the others. The
// catch blocks then split the failures: those that lie in the document's data pass it as not
// imported, and the rest stop the sync with the NSU unmoved.
SincronizacaoService::Desfecho SincronizacaoService::_importar(Contexto& c, const DocumentoDfe& documento,
                                                               const std::string& xml,
                                                               const NfseDistribuida& nfse) {
    std::optional<NfseValoresIss> valores;
    try {
        // The ISS figures are not required: when they cannot be read, that is logged and the note
        // is created without them.
        valores = NfseXmlParser().extrairValoresIss(xml);
    } catch (const std::exception& erro) {
        _d.logger->info(kTag + nsuTexto(documento) + ": valores de ISS não lidos: " + erro.what());
    }

    // Declared outside the lambda so that the catch blocks can tell whether files may exist. It is
    // empty when the failure came before the insert.
    std::optional<std::int64_t> criada;
    try {
        _d.notas->transaction([&] {
            if (!nfse.tomador) {
                throw NaoImportavel("NFS-e sem tomador");
            }
            std::string motivo;
            const auto tomadorId = _tomadorPara(c, *nfse.tomador, motivo);
            if (!tomadorId) {
                throw NaoImportavel(motivo);
            }
            auto dados = NotasCompanion::insert(c.empresa.id, c.ambiente, nfse.competencia, *tomadorId,
                                                nfse.descricaoServico, nfse.codigoNbs, nfse.codigoTribIss,
                                                nfse.valorCentavos);
            dados.chaveAcesso.emplace(nfse.chaveAcesso);
            dados.idDps.emplace(nfse.idDps.empty() ? std::nullopt : std::optional(nfse.idDps));
            dados.serieDps = nfse.serie;
            dados.numeroDps = nfse.numeroDps;
            dados.codigoMunicipioIbgePrestacao.emplace(nfse.codigoMunicipioIbgePrestacao);
            dados.observacoes.emplace(nfse.observacoes);
            copiarValoresIss(dados, valores);
            // An NFS-e without a processing time is dated by its issue time.
            dados.emitidaEm.emplace(nfse.dhProc.value_or(nfse.dhEmi));
            // Listed and exported by when it was issued, not by when the sync found it.
            dados.createdAt = nfse.dhEmi;
            dados.updatedAt = _d.agora();
            dados.emitidaFora = true;
            const std::int64_t id = _d.notas->inserir(dados);
            criada = id;

            // A sync killed before its commit may have left files under this id.
            _d.arquivos->excluirArquivosNota(id);
            // The file is saved under the note's id, which exists only after the insert, so the
            // status and the path follow in a second write.
            NotasCompanion autorizada;
            autorizada.status = kStatusAutorizada;
            // Through c.pastas the folder joins the group's single sync before the commit, instead
            // of being synced for this file alone.
            autorizada.xmlNfsePath.emplace(_d.arquivos->salvarXmlNfse(id, xml, c.pastas));
            _d.notas->atualizar(id, autorizada);
            _d.log->registrarSincronizacao(
                "Nota #" + std::to_string(id) +
                    " emitida fora do Quenora importada do Sistema Nacional (chave " + nfse.chaveAcesso +
                    ").",
                id);
            // Written to the store directly and not through _avancar, because the position in
            // memory must not move until this transaction has succeeded.
            _d.sincronizacao->avancarNsu(c.empresa.id, c.ambiente, documento.nsu);
        });
    } catch (const NaoImportavel& erro) {
        _d.logger->info(kTag + nsuTexto(documento) + ": NFS-e " + nfse.chaveAcesso +
                        " não importada: " + erro.what());
        // Nothing of the inner transaction stayed, so the document is passed here, in the
        // transaction of the group.
        _avancar(c, documento.nsu);
        return Desfecho::naoImportada;
    } catch (const ValidationException& erro) {
        // The rollback took back the row and a customer added with it, but a file already written
        // has to be deleted here.
        if (criada) {
            _d.arquivos->excluirArquivosNota(*criada);
        }
        _d.logger->info(kTag + nsuTexto(documento) + ": NFS-e " + nfse.chaveAcesso +
                        " não importada: " + erro.message());
        _avancar(c, documento.nsu);
        return Desfecho::naoImportada;
    } catch (const std::filesystem::filesystem_error& erro) {
        if (criada) {
            _d.arquivos->excluirArquivosNota(*criada);
        }
        // A full disk or a missing permission says nothing about the document. It is therefore not
        // passed, and the next sync tries it again.
        throw BusinessException("Não foi possível gravar os arquivos da NFS-e " + nfse.chaveAcesso +
                                    ". Verifique o espaço e as permissões da pasta de documentos.",
                                {.detail = erro.what()});
    } catch (...) {
        if (criada) {
            _d.arquivos->excluirArquivosNota(*criada);
        }
        throw;
    }
    // The group can still fail at its commit. _gravarGrupo then puts the old position back and
    // uses the ids in criadas to delete the files.
    c.ultimoNsu = std::max(c.ultimoNsu, documento.nsu);
    c.criadas.push_back(*criada);
    _d.logger->info(kTag + nsuTexto(documento) + ": NFS-e " + nfse.chaveAcesso + " importada como nota #" +
                    std::to_string(*criada));
    return Desfecho::importada;
}

// Two facts decide what happens to a known note: whether it is still authorised and whether this
// event code is already recorded on it. An authorised note that gets 101101 for the first time has
// the XML saved, the event recorded and its status set to 4. A note already cancelled without that
// record gets only the XML and the record.
SincronizacaoService::Desfecho SincronizacaoService::_tratarEvento(Contexto& c, const DocumentoDfe& documento,
                                                                   const std::string& xml) {
    EventoDistribuido evento;
    try {
        evento = lerEventoDistribuido(xml, *_d.relogio);
    } catch (const DocumentoIlegivelException& erro) {
        _d.logger->info(kTag + nsuTexto(documento) + ": evento ilegível, ignorado: " + erro.what());
        _avancar(c, documento.nsu);
        return Desfecho::ilegivel;
    }
    if (documento.chaveAcesso && !documento.chaveAcesso->empty() &&
        *documento.chaveAcesso != evento.chaveAcesso) {
        _d.logger->info(kTag + nsuTexto(documento) + ": chave do lote difere da chave do evento, ignorado");
        _avancar(c, documento.nsu);
        return Desfecho::ilegivel;
    }
    const TipoCancelamento* tipo = tipoCancelamento(evento.codigo);
    // The note is looked up only for a code in the table. When nota is set, tipo is therefore not
    // null, and the uses of tipo below depend on that.
    const auto nota = tipo ? _d.notas->obterPorChaveAcesso(evento.chaveAcesso) : std::nullopt;
    // The lookup goes by the key alone, so the company and the environment have to be compared
    // here.
    if (!nota || nota->empresaId != c.empresa.id || nota->ambiente != c.ambiente) {
        _avancar(c, documento.nsu);
        return Desfecho::ignorado;
    }
    const bool mudaStatus = nota->status == kStatusAutorizada;
    const bool jaRegistrado = _d.eventos->existe(nota->id, evento.codigo);
    // An authorised note goes on even with the event on record, because its status is still to be
    // changed. A cancelled or replaced one goes on only to gain a missing record, and a draft
    // stops here as ignored.
    if (!mudaStatus &&
        (jaRegistrado || (nota->status != kStatusCancelada && nota->status != kStatusSubstituida))) {
        if (!jaRegistrado) {
            _d.logger->info(kTag + nsuTexto(documento) + ": " + tipo->nome + " da nota #" +
                            std::to_string(nota->id) + " em status " + rotuloStatusNota(nota->status) +
                            " não aplicado");
        }
        _avancar(c, documento.nsu);
        return jaRegistrado ? Desfecho::jaConhecido : Desfecho::ignorado;
    }
    // Asked only once the event is known to change or add something, so an event without effect
    // leaves no pending record.
    if (const auto recusa = _recusaDoEvento(c, evento, xml)) {
        return _passarAdiante(
            c, documento,
            std::string(tipo->nome) + " da nota #" + std::to_string(nota->id) + " não aplicado: " + *recusa);
    }
    try {
        _d.notas->transaction([&] {
            const std::string caminho = _d.arquivos->salvarXmlEvento(nota->id, evento.codigo, xml, c.pastas);
            // With the event already on record, the file is saved again and the status still
            // changes, but no second record is inserted.
            if (!jaRegistrado) {
                auto registro = NotaEventosCompanion::insert(nota->id, evento.codigo);
                registro.justificativa.emplace(evento.motivo);
                registro.xmlEventoPath.emplace(caminho);
                // An event without a processing time is dated by the clock of this sync.
                registro.createdAt = evento.dhProc.value_or(_d.agora());
                _d.eventos->inserir(registro);
            }
            if (mudaStatus) {
                _d.notas->atualizarStatus(nota->id, tipo->status);
                _d.log->registrarSincronizacao("Nota #" + std::to_string(nota->id) + ": " + tipo->nome +
                                                   " registrado no Sistema Nacional.",
                                               nota->id);
            }
            _d.sincronizacao->avancarNsu(c.empresa.id, c.ambiente, documento.nsu);
        });
    } catch (const std::filesystem::filesystem_error& erro) {
        throw BusinessException("Não foi possível gravar o XML do evento da nota #" +
                                    std::to_string(nota->id) +
                                    ". Verifique o espaço e as permissões da pasta de documentos.",
                                {.detail = erro.what()});
    }
    c.ultimoNsu = std::max(c.ultimoNsu, documento.nsu);
    if (mudaStatus) {
        // Placed after the inner transaction, so an event whose writes failed there does not reach
        // the DANFSe.
        _d.arquivos->atualizarDanfseDaSituacao(evento.chaveAcesso, nota->id, tipo->status);
    }
    _d.logger->info(kTag + nsuTexto(documento) + ": " + tipo->nome + " da nota #" + std::to_string(nota->id) +
                    (mudaStatus ? " aplicado" : " registrado"));
    return mudaStatus ? Desfecho::cancelamento : Desfecho::eventoRegistrado;
}

// The note of the company and environment that holds the NFS-e's DPS: by its Id, else by its
// series (as a number) and number.
std::optional<Nota> SincronizacaoService::_notaDaDps(Contexto& c, const NfseDistribuida& nfse) {
    if (!nfse.idDps.empty()) {
        if (auto nota = _d.notas->obterPorIdDps(c.empresa.id, c.ambiente, nfse.idDps)) {
            return nota;
        }
    }
    // Also reached when the NFS-e has an Id that no note holds, so a number already used by
    // another DPS is noticed.
    return _d.notas->obterPorNumeracao(c.empresa.id, c.ambiente, nfse.serie, nfse.numeroDps);
}

// What tells the DPS of this draft from another with the same number, as the issuing
// pipeline compares them: the customer, the value, the competência and the service.
bool SincronizacaoService::_mesmoConteudo(const Nota& nota, const NfseDistribuida& nfse) {
    const auto tomador = _d.tomadores->obterPorId(nota.tomadorId);
    // A customer missing on either side counts as different content, and the draft is then left
    // alone. Values are compared in cents, so 15000 and 15001 already differ.
    return tomador && nfse.tomador && nfse.tomador->documento == tomador->documento &&
           nota.valorCentavos == nfse.valorCentavos && nota.competencia == nfse.competencia &&
           nota.codigoTribIss == nfse.codigoTribIss;
}

// The NFS-e of a draft whose send got no answer: the draft becomes that authorised note, with
// the XML files the issuing pipeline keeps (the DPS the NFS-e carries, the NFS-e), so
// that no second note holds the NFS-e and a later send of the draft has nothing to do.
SincronizacaoService::Desfecho SincronizacaoService::_confirmar(Contexto& c, const DocumentoDfe& documento,
                                                                const std::string& xml,
                                                                const NfseDistribuida& nfse,
                                                                const Nota& nota) {
    std::optional<NfseValoresIss> valores;
    try {
        // Unreadable figures do not stop the confirmation; the note's ISS columns are then left as
        // they were.
        valores = NfseXmlParser().extrairValoresIss(xml);
    } catch (const std::exception& erro) {
        _d.logger->info(kTag + nsuTexto(documento) + ": valores de ISS não lidos: " + erro.what());
    }
    try {
        _d.notas->transaction([&] {
            NotasCompanion dados;
            dados.status = kStatusAutorizada;
            dados.chaveAcesso.emplace(nfse.chaveAcesso);
            // Without an Id in the NFS-e, the one stored with the draft is kept.
            if (!nfse.idDps.empty()) {
                dados.idDps.emplace(nfse.idDps);
            }
            dados.emitidaEm.emplace(nfse.dhProc.value_or(nfse.dhEmi));
            copiarValoresIss(dados, valores);
            // When no DPS can be taken from the NFS-e, the path the draft already had stays.
            if (const auto dps = dpsDaNfse(xml)) {
                dados.xmlDpsPath.emplace(_d.arquivos->salvarXmlDps(nota.id, *dps, c.pastas));
            }
            dados.xmlNfsePath.emplace(_d.arquivos->salvarXmlNfse(nota.id, xml, c.pastas));
            // Code and message are both set to none, since a rejection left by an earlier send no
            // longer applies to an authorised note.
            dados.motivoRejeicaoCodigo.emplace();
            dados.motivoRejeicaoMsg.emplace();
            dados.updatedAt = _d.agora();
            _d.notas->atualizar(nota.id, dados);
            _d.log->registrarSincronizacao("Nota #" + std::to_string(nota.id) +
                                               ": emissão confirmada pelo Sistema Nacional (chave " +
                                               nfse.chaveAcesso + ").",
                                           nota.id);
            _d.sincronizacao->avancarNsu(c.empresa.id, c.ambiente, documento.nsu);
        });
    } catch (const std::filesystem::filesystem_error& erro) {
        throw BusinessException("Não foi possível gravar os arquivos da NFS-e " + nfse.chaveAcesso +
                                    ". Verifique o espaço e as permissões da pasta de documentos.",
                                {.detail = erro.what()});
    }
    // The note is not added to criadas: it existed before this group, so a failed commit must not
    // delete its files.
    c.ultimoNsu = std::max(c.ultimoNsu, documento.nsu);
    _d.logger->info(kTag + nsuTexto(documento) + ": NFS-e " + nfse.chaveAcesso +
                    " confirma o envio da nota #" + std::to_string(nota.id));
    return Desfecho::confirmada;
}

// Before an event changes one of the company's notes: it must be of an NFS-e of the company
// (the key carries the provider's CNPJ), requested by the company when the provider is the one
// who requests it, and signed by the national system.
std::optional<std::string> SincronizacaoService::_recusaDoEvento(Contexto& c, const EventoDistribuido& evento,
                                                                 const std::string& xml) {
    // The CNPJ fills 14 digits of the key from index 9, the 10th to the 23rd. The length is tested
    // first, because compare throws when its start lies beyond the end of the text.
    if (evento.chaveAcesso.size() != 50 || evento.chaveAcesso.compare(9, 14, c.empresa.cnpj) != 0) {
        return "a chave " + evento.chaveAcesso + " não é de uma NFS-e do CNPJ " + c.empresa.cnpj;
    }
    // A request without an author counts as one from somebody else. For 105104 and 305101 the
    // author is not compared, but the key and the signature still are.
    if (pedidoDoPrestador(evento.codigo) && evento.autor != c.empresa.cnpj) {
        return "pedido de outro autor (" + evento.autor.value_or("sem CNPJ/CPF") + ")";
    }
    // None here lets the event be applied; a text becomes the reason of the pending record.
    return _assinaturaNacional(c).recusa(xml, evento.dhProc);
}

// Built at most once in a run and shared by drafts and events. The Contexto owns it, so the
// reference must not be kept beyond the run.
const AssinaturaNacional& SincronizacaoService::_assinaturaNacional(Contexto& c) {
    if (!c.assinatura) {
        c.assinatura = std::make_unique<AssinaturaNacional>(ClienteTlsNacional::pemsConfiaveis());
    }
    return *c.assinatura;
}

}  // namespace quenora
