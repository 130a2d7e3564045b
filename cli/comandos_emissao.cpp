/*
 * Registers the commands that issue, cancel, replace and show service notes and that export their
 * PDF. Most callbacks build a ContextoEmissao, which wires repositories, certificate access, the
 * SEFIN client and file storage around one database and one keyring. Issuing merges a JSON file, a
 * catalogue service and command-line options into one input, checks it, issues the note and then
 * tries to e-mail it. Refused operations print their JSON on stdout before an exception carries
 * the messages. Replacing a note creates a draft, which is then issued with emitir --nota.
 */
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "arquivo_saida.h"
#include "comandos.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/servico_repo.h"
#include "platform/libsecret_store.h"
#include "services/arquivos/arquivo_entrada.h"
#include "services/certificados/secure_storage_service.h"
#include "services/emissao/cancelamento_service.h"
#include "services/emissao/emissao_input_json.h"
#include "services/emissao/emissao_service.h"
#include "services/fiscal/iss_retention_calculator.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// The issuing graph the issuing and note-detail screens use, over the desktop's keyring.
struct ContextoEmissao {
    // The initializers below use earlier members, such as certificados using metadados and store,
    // so declaration order is also construction order and must be kept.
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    std::shared_ptr<SecretStore> store = std::make_shared<LibsecretStore>();
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
    std::shared_ptr<CertificadoMetaRepo> metadados = std::make_shared<CertificadoMetaRepo>(db);
    std::shared_ptr<CertificadoService> certificados = std::make_shared<CertificadoService>(metadados, store);
    std::shared_ptr<TomadorRepo> tomadores = std::make_shared<TomadorRepo>(db);
    std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(db);
    // The same client goes to sefin and, in emissao(), directly to the issuing service.
    std::shared_ptr<SefinClient> client = std::make_shared<SefinClient>();
    std::shared_ptr<SefinService> sefin = std::make_shared<SefinService>(client, certificados);
    std::shared_ptr<NotaArquivoService> arquivos = std::make_shared<NotaArquivoService>(nullptr);
    std::shared_ptr<LogService> log = std::make_shared<LogService>(db);
    std::shared_ptr<const XmlSigner> signer = std::make_shared<XmlSigner>();

    // Builds a new service on each call, but over the shared members, so it sees the same
    // database, keyring and log as the rest of the context.
    EmissaoService emissao() {
        EmissaoService::Dependencias d;
        d.empresas = empresas;
        d.certificadosMeta = metadados;
        d.certificados = certificados;
        d.tomadores = tomadores;
        d.notas = notas;
        // The numbering service gets both the notes and secure storage, the latter over the same
        // keyring that holds the certificates.
        d.numeros = std::make_shared<NumeroDpsService>(notas, std::make_shared<SecureStorageService>(store));
        d.client = client;
        d.sefin = sefin;
        d.dpsBuilder = std::make_shared<DpsBuilder>();
        d.signer = signer;
        d.arquivos = arquivos;
        d.log = log;
        return EmissaoService(std::move(d));
    }

    // Shares the same members as emissao(), so cancelling and issuing work with the same signer,
    // files and SEFIN access.
    CancelamentoService cancelamento() {
        return CancelamentoService({.notas = notas,
                                    .sefin = sefin,
                                    .log = log,
                                    .empresas = empresas,
                                    .certificados = certificados,
                                    .signer = signer,
                                    .eventoBuilder = std::make_shared<EventoCancelamentoBuilder>(),
                                    .logger = nullptr,
                                    .arquivos = arquivos});
    }
};

// An empty optional becomes null, so the key stays in the output. For DataHora the non-template
// overload below is preferred, because a time point needs converting to a number first.
template <class T>
Json valor(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}
// Date-times go out as Unix seconds, as in the other commands.
Json valor(const std::optional<DataHora>& v) {
    return v ? Json(v->time_since_epoch().count()) : Json(nullptr);
}

// Gives the current month as AAAA-MM for a note with no period of its own.
std::string competenciaAtual() {
    const auto relogio = Relogio::sistema();
    // The conversion to local time comes before the cut to days, because near the end of a month
    // the two calendars differ: 01:00 UTC on 1 March is still 28 February at 22:00 three hours
    // behind UTC, giving 02 and not 03.
    const std::chrono::year_month_day hoje{
        std::chrono::floor<std::chrono::days>(relogio->paraLocal(relogio->agora()))};
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u", static_cast<int>(hoje.year()),
                  static_cast<unsigned>(hoje.month()));
    return texto;
}

// Used for success and refusal alike; in a refusal the missing ids are null and erros holds the
// messages.
Json paraJson(const EmissaoOutput& saida) {
    return {{"sucesso", saida.sucesso},
            {"notaId", valor(saida.notaId)},
            {"chaveAcesso", valor(saida.chaveAcesso)},
            {"numeroNfse", valor(saida.numeroNfse)},
            {"erros", saida.erros}};
}

Json paraJson(const Tomadore& t) {
    return {{"id", t.id},
            {"documento", t.documento},
            {"tipoDocumento", t.tipoDocumento},
            {"nomeRazaoSocial", t.nomeRazaoSocial},
            {"codigoMunicipioIbge", t.codigoMunicipioIbge},
            {"email", valor(t.email)},
            {"paisIso", valor(t.paisIso)}};
}

// Amounts stay in integer centavos and rates in their scaled integer form; nothing is converted to
// decimals for display.
Json paraJson(const TributacaoNota& t) {
    return {{"tribIssqn", t.tribIssqn},
            {"tipoImunidade", valor(t.tipoImunidade)},
            {"paisResultado", valor(t.paisResultado)},
            {"descontoIncondicionadoCentavos", valor(t.descontoIncondicionadoCentavos)},
            {"descontoCondicionadoCentavos", valor(t.descontoCondicionadoCentavos)},
            {"cstPisCofins", valor(t.cstPisCofins)},
            {"aliquotaPisEscalada", valor(t.aliquotaPisEscalada)},
            {"aliquotaCofinsEscalada", valor(t.aliquotaCofinsEscalada)},
            {"pisCofinsRetido", t.pisCofinsRetido},
            {"retencaoCpCentavos", valor(t.retencaoCpCentavos)},
            {"retencaoIrrfCentavos", valor(t.retencaoIrrfCentavos)},
            {"retencaoCsllCentavos", valor(t.retencaoCsllCentavos)}};
}

// Coded fields such as ambiente and status go out with a readable label beside them, so scripts
// can rely on the code and people on the text. ordered_json keeps the keys in the order written
// here.
Json paraJson(const NotaDetalhe& detalhe) {
    const Nota& n = detalhe.nota;
    return {{"id", n.id},
            {"empresaId", n.empresaId},
            {"ambiente", n.ambiente},
            {"ambienteRotulo", rotuloAmbiente(n.ambiente)},
            {"status", n.status},
            {"statusRotulo", rotuloStatusNota(n.status)},
            {"chaveAcesso", valor(n.chaveAcesso)},
            {"idDps", valor(n.idDps)},
            {"serieDps", n.serieDps},
            {"numeroDps", n.numeroDps},
            {"competencia", n.competencia},
            {"tomadorId", n.tomadorId},
            {"tomador", detalhe.tomador ? paraJson(*detalhe.tomador) : Json(nullptr)},
            {"servicoId", valor(n.servicoId)},
            {"descricaoServico", n.descricaoServico},
            {"codigoNbs", n.codigoNbs},
            {"codigoTribIss", n.codigoTribIss},
            {"codigoMunicipioIbgePrestacao", valor(n.codigoMunicipioIbgePrestacao)},
            {"valorCentavos", n.valorCentavos},
            {"issRetido", valor(n.issRetido)},
            {"baseIssCentavos", valor(n.baseIssCentavos)},
            {"aliquotaIssEscalada", valor(n.aliquotaIssEscalada)},
            {"issRetidoCentavos", valor(n.issRetidoCentavos)},
            {"valorLiquidoCentavos", valor(n.valorLiquidoCentavos)},
            {"observacoes", valor(n.observacoes)},
            {"notaOriginalId", valor(n.notaOriginalId)},
            {"substMotivo", valor(n.substMotivo)},
            {"substJustificativa", valor(n.substJustificativa)},
            {"tributacao", paraJson(n.tributacao)},
            {"xmlDpsPath", valor(n.xmlDpsPath)},
            {"xmlNfsePath", valor(n.xmlNfsePath)},
            {"danfsePdfPath", valor(n.danfsePdfPath)},
            {"motivoRejeicaoCodigo", valor(n.motivoRejeicaoCodigo)},
            {"motivoRejeicaoMsg", valor(n.motivoRejeicaoMsg)},
            {"emitidaEm", valor(n.emitidaEm)},
            {"createdAt", n.createdAt.time_since_epoch().count()},
            {"updatedAt", n.updatedAt.time_since_epoch().count()}};
}

// A refusal still prints its JSON; the messages then go to stderr with exit code 1.
[[noreturn]] void recusar(const Json& saida, const std::vector<std::string>& erros) {
    // Printed and flushed before the throw, so the JSON is complete on stdout whatever happens to
    // the exception.
    std::cout << saida.dump(2) << std::endl;
    std::string mensagem;
    for (const auto& erro : erros) {
        // The newline goes before each message except the first, so A and B give "A\nB" with no
        // trailing break.
        mensagem += (mensagem.empty() ? "" : "\n") + erro;
    }
    // An empty list still yields a message, so the failure is never silent.
    throw BusinessException(mensagem.empty() ? "Falha." : mensagem);
}

// The optionals tell an omitted option from one typed with zero or an empty text. The exception is
// issRetido, a flag that can only be switched on.
struct OpcoesEmitir {
    std::string json;
    std::optional<std::int64_t> tomador, servico, valorCentavos, nota;
    std::optional<std::string> competencia, codigoNbs, codigoTribIss, descricao, observacoes, local, aliquota;
    bool issRetido = false;
};

// The input: the JSON file first, then the catalogue service, then each option given.
EmissaoInput montarEntrada(const OpcoesEmitir& o, ContextoEmissao& contexto) {
    // Without --json the input starts from the defaults of EmissaoInput, and the steps below have
    // to fill it.
    EmissaoInput entrada =
        o.json.empty()
            ? EmissaoInput{}
            : lerEmissaoInputJson(lerArquivoOuEntradaPadrao(o.json, kLimiteJson, "o JSON da emissão"));
    if (o.servico) {
        // An unknown service stops the command even if the JSON already holds both codes.
        const auto servico = ServicoRepo(contexto.db).obterPorId(*o.servico);
        if (!servico) {
            throw NotFoundException("Serviço não encontrado (id " + std::to_string(*o.servico) + ").");
        }
        // The two codes replace those of the JSON, unlike the description and the value, which
        // only fill gaps. This keeps the codes a matching pair from the same service.
        entrada.codigoNbs = servico->codigoNbs;
        entrada.codigoTribIss = servico->codigoTributacaoNacionalIss;
        if (entrada.descricaoServico.empty()) {
            entrada.descricaoServico = servico->descricao;
        }
        // Zero stands for not given. With a catalogue price of 20000, a JSON value of 0 becomes
        // 20000 and one of 15000 stays; --valor-centavos 18000 then wins over either.
        if (servico->valorPadraoCentavos > 0 && entrada.valorCentavos == 0) {
            entrada.valorCentavos = servico->valorPadraoCentavos;
        }
    }
    // From here on a typed option replaces what the JSON or the catalogue supplied, and an omitted
    // one leaves it alone. These lines must stay after the catalogue block, or the service would
    // overwrite the options.
    entrada.tomadorId = o.tomador.value_or(entrada.tomadorId);
    entrada.competencia = o.competencia.value_or(entrada.competencia);
    entrada.codigoNbs = o.codigoNbs.value_or(entrada.codigoNbs);
    entrada.codigoTribIss = o.codigoTribIss.value_or(entrada.codigoTribIss);
    entrada.valorCentavos = o.valorCentavos.value_or(entrada.valorCentavos);
    entrada.descricaoServico = o.descricao.value_or(entrada.descricaoServico);
    if (o.observacoes) {
        entrada.observacoes = o.observacoes;
    }
    entrada.codigoMunicipioIbgePrestacao = o.local.value_or(entrada.codigoMunicipioIbgePrestacao);
    // Combined with or: the flag can turn retention on, but leaving it out does not cancel a true
    // value from the JSON.
    entrada.issRetido = entrada.issRetido || o.issRetido;
    if (o.aliquota) {
        try {
            // The rate arrives as text with a decimal comma, so it is parsed here and not by
            // CLI11. The parser's invalid_argument is turned into a message for the user.
            entrada.aliquotaIssEscalada = IssRetentionCalculator::parseAliquotaEscalada(*o.aliquota);
        } catch (const std::invalid_argument&) {
            throw BusinessException("Alíquota inválida: use de 0,01 a 9,99, como 2,5.");
        }
    }
    // Carries the id of an existing note to send again; when omitted, any notaId from the JSON
    // remains.
    if (o.nota) {
        entrada.notaId = o.nota;
    }
    // The current month is the last resort, used only after the JSON and --competencia have both
    // left the field empty.
    if (entrada.competencia.empty()) {
        entrada.competencia = competenciaAtual();
    }

    // What the issuing screen's form requires before it calls the pipeline.
    if (entrada.tomadorId <= 0) {
        throw BusinessException("Informe o tomador (--tomador).");
    }
    // Both codes are needed: giving just one of the two options, with nothing from the JSON or the
    // catalogue, is refused.
    if (entrada.codigoNbs.empty() || entrada.codigoTribIss.empty()) {
        throw BusinessException(
            "Informe o serviço (--servico) ou os códigos (--codigo-nbs e --codigo-trib-iss).");
    }
    if (entrada.descricaoServico.empty()) {
        throw BusinessException("Informe a descrição do serviço (--descricao).");
    }
    // Refuses negative amounts as well as the zero left when no source gave a value.
    if (entrada.valorCentavos <= 0) {
        throw BusinessException("Informe o valor do serviço em centavos (--valor-centavos).");
    }
    return entrada;
}

void registrarEmitir(CLI::App& app) {
    auto o = std::make_shared<OpcoesEmitir>();
    auto* emitir = app.add_subcommand("emitir", "Emite uma NFS-e da empresa ativa no seu ambiente ativo");
    emitir->add_option("--json", o->json,
                       "Arquivo JSON com os campos de EmissaoInput (- para a entrada padrão)");
    // The function runs only for options actually typed, so the rest stay empty for montarEntrada
    // to tell apart. T follows the destination: ids and centavos are parsed as integers, while
    // --aliquota-iss stays text, so 2,5 arrives intact. The reference points into *o, kept alive
    // by the callback.
    auto opcional = [emitir](const std::string& nome, auto& destino, const std::string& descricao) {
        using T = typename std::remove_reference_t<decltype(destino)>::value_type;
        emitir->add_option_function<T>(
            nome, [&destino](const T& v) { destino = v; }, descricao);
    };
    opcional("--tomador", o->tomador, "Id do tomador");
    opcional("--servico", o->servico, "Id do serviço do catálogo (códigos, descrição e valor padrão)");
    opcional("--competencia", o->competencia, "AAAA-MM (padrão: o mês atual)");
    opcional("--codigo-nbs", o->codigoNbs, "Código NBS");
    opcional("--codigo-trib-iss", o->codigoTribIss, "Código de tributação nacional (cTribNac)");
    opcional("--valor-centavos", o->valorCentavos, "Valor do serviço em centavos");
    opcional("--descricao", o->descricao, "Descrição do serviço");
    opcional("--observacoes", o->observacoes, "Informações complementares");
    opcional("--local-prestacao", o->local, "Município da prestação, código IBGE (padrão: o da empresa)");
    emitir->add_flag("--iss-retido", o->issRetido, "ISS retido pelo tomador");
    opcional("--aliquota-iss", o->aliquota, "Alíquota do ISS retido, ex.: 2,5");
    opcional("--nota", o->nota, "Reenvia esta nota (rascunho ou rejeitada)");
    aoExecutar(*emitir, [o] {
        ContextoEmissao contexto;
        // Merging and checking come first, so an incomplete input throws before the issuing
        // service is built.
        const EmissaoInput entrada = montarEntrada(*o, contexto);
        const EmissaoOutput saida = contexto.emissao().emitir(entrada);
        if (!saida.sucesso) {
            // recusar does not return, so everything below belongs to an issued note.
            recusar(paraJson(saida), saida.erros);
        }
        auto json = paraJson(saida);
        // Relies on a successful output carrying notaId, which is dereferenced unchecked. A
        // mailing problem raised as AppException ends up inside the email key, and the command
        // still returns the issued note.
        json["email"] = enviarAposEmitir(*saida.notaId);
        return json;
    });
}

void registrarCancelar(CLI::App& app) {
    struct Opcoes {
        std::int64_t nota = 0;
        std::string motivo;
        // Starts as the text of the default code, so an omitted option goes through the same
        // validation as a typed one.
        std::string codigoMotivo = std::to_string(kCodigoMotivoCancelamentoPadrao);
    };
    auto o = std::make_shared<Opcoes>();
    auto* cancelar = app.add_subcommand("cancelar", "Cancela uma NFS-e autorizada no Sistema Nacional");
    cancelar->add_option("--nota", o->nota, "Id da nota")->required();
    cancelar->add_option("--motivo", o->motivo, "Justificativa (15 a 255 caracteres)")->required();
    // Builds the help from kMotivosCancelamento, so a reason added to that table shows up without
    // editing this text.
    std::string ajudaCodigo = "Tipo de motivo:";
    for (const auto& motivo : kMotivosCancelamento) {
        // Comparing addresses finds the first element: it gets a space after the colon, the later
        // ones a comma and a space.
        ajudaCodigo += std::string(&motivo == &kMotivosCancelamento.front() ? " " : ", ") +
                       std::to_string(motivo.codigo) + " (" + std::string(motivo.descricao) + ")";
    }
    ajudaCodigo += "; padrão " + std::to_string(kCodigoMotivoCancelamentoPadrao);
    // Read as text so that anything but a listed code gets our own message, in Portuguese.
    cancelar->add_option("--motivo-codigo", o->codigoMotivo, ajudaCodigo);
    aoExecutar(*cancelar, [o] {
        // Checked before the context exists, so a rejected code ends the command without touching
        // the database or SEFIN.
        const int codigoMotivo = exigirMotivoCancelamento(o->codigoMotivo).codigo;
        ContextoEmissao contexto;
        const CancelamentoResult resultado =
            contexto.cancelamento().cancelar(o->motivo, o->nota, codigoMotivo);
        // Built once for both outcomes, so a refusal prints the same keys as a success;
        // codigoMotivo shows the code really used, default included.
        const Json saida{{"sucesso", resultado.sucesso},
                         {"notaId", o->nota},
                         {"codigoMotivo", codigoMotivo},
                         {"erros", resultado.erros}};
        if (!resultado.sucesso) {
            recusar(saida, resultado.erros);
        }
        return saida;
    });
}

// Creates the replacement without issuing it: the printed notaId is the draft to pass to emitir
// --nota, and notaOriginalId is the cancelled note.
void registrarSubstituir(CLI::App& app) {
    auto nota = std::make_shared<std::int64_t>(0);
    auto* substituir = app.add_subcommand(
        "substituir", "Cria um rascunho que substitui uma nota cancelada (reenvie com emitir --nota)");
    substituir->add_option("--nota", *nota, "Id da nota cancelada")->required();
    aoExecutar(*substituir, [nota] {
        ContextoEmissao contexto;
        const auto nova = contexto.cancelamento().substituir(*nota);
        // An empty result does not say which condition failed, so the message lists all of them.
        if (!nova) {
            throw BusinessException(
                "A nota não foi substituída: só uma nota cancelada, com chave de acesso e ainda sem "
                "substituta emitida, pode ser substituída.");
        }
        return Json{{"notaId", *nova}, {"notaOriginalId", *nota}};
    });
}

// Creates the nota command group, to which the e-mail commands later add enviar. Registering those
// first would fail because the group would not exist.
void registrarNota(CLI::App& app) {
    auto* nota = app.add_subcommand("nota", "Uma nota");
    nota->require_subcommand(1);

    auto mostrarId = std::make_shared<std::int64_t>(0);
    auto* mostrar = nota->add_subcommand("mostrar", "Mostra a nota com o seu tomador");
    mostrar->add_option("id", *mostrarId, "Id da nota")->required();
    aoExecutar(*mostrar, [mostrarId] {
        // Reading a note needs just its repository, so the full issuing context is not assembled
        // here.
        const auto detalhe = NotaRepo(std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao()))
                                 .obterPorIdComTomador(*mostrarId);
        if (!detalhe) {
            throw NotFoundException("Nota não encontrada (id " + std::to_string(*mostrarId) + ").");
        }
        return paraJson(*detalhe);
    });

    struct OpcoesDanfse {
        std::int64_t id = 0;
        std::string saida;
    };
    auto danfseOp = std::make_shared<OpcoesDanfse>();
    auto* danfse =
        nota->add_subcommand("danfse", "Copia o DANFSe (PDF) da nota, gerando-o de novo se faltar");
    danfse->add_option("id", danfseOp->id, "Id da nota")->required();
    danfse->add_option("--saida", danfseOp->saida, "Arquivo PDF a gravar")->required();
    aoExecutar(*danfse, [danfseOp] {
        // The destination is examined before the note is loaded, so a rejected path does not cost
        // a regenerated PDF.
        conferirSaida("--saida", "arquivo PDF", danfseOp->saida);
        ContextoEmissao contexto;
        const auto nota = contexto.notas->obterPorId(danfseOp->id);
        if (!nota) {
            throw NotFoundException("Nota não encontrada (id " + std::to_string(danfseOp->id) + ").");
        }
        // May regenerate the PDF when it is missing, and returns nothing when the note has none to
        // offer.
        const auto danfse = contexto.arquivos->garantirDanfse(*nota);
        if (!danfse) {
            throw BusinessException("A nota não tem DANFSe: só notas emitidas, com o XML da NFS-e, têm.");
        }
        // A new path is set when the file's location has changed; the note is updated so that
        // later reads find it. This happens before the copy, so a failed copy does not lose the
        // new location.
        if (danfse->caminhoNovo) {
            contexto.notas->atualizarPaths(nota->id, *danfse->caminhoNovo);
        }
        copiarParaSaida("--saida", "arquivo PDF", danfse->arquivo, danfseOp->saida);
        // Reports the path the user asked for, not the stored file it was copied from.
        return Json{{"notaId", nota->id}, {"arquivo", danfseOp->saida}};
    });
}

}  // namespace

// Must run before registrarComandosEmail on the same app, since registrarNota creates the group
// that one extends.
void registrarComandosEmissao(CLI::App& app) {
    registrarEmitir(app);
    registrarCancelar(app);
    registrarSubstituir(app);
    registrarNota(app);
}

}  // namespace quenora::cli
