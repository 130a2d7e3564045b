/*
 * Holds one note for the detail page: loads it with its customer, events and substitution links,
 * turns them into display rows, and runs the downloads, cancellation, substitution, deletion and
 * confirmation. Work goes through ExecutorDominio with copies of what it needs and writes no
 * members; the callbacks do that and emit the signals. Cancellation and confirmation finish with
 * carregar, so the status shown comes from the repository and not from the action's result. Moving
 * to another page is asked for by signal. The flags _cancelando, _ocupado and _confirmando keep an
 * action from being started twice.
 */
#include "ui/pages/nota_detalhe/nota_detalhe_controller.h"

#include <algorithm>
#include <utility>

#include "app/executor_dominio.h"
#include "app/routes/app_routes.h"
#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "core/formatters/documento_formatter.h"
#include "core/formatters/moeda_formatter.h"
#include "core/formatters/numero_nota.h"
#include "core/logging/app_logger.h"
#include "core/utils/texto.h"
#include "core/utils/texto_sefin.h"
#include "data/repositories/nota_repo.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/emissao/cancelamento_service.h"
#include "services/emissao/emissao_service.h"
#include "services/log_service.h"
#include "ui/pages/nota_detalhe/linhas_grupos_nota.h"

namespace quenora {

namespace {

constexpr const char* kXmlIndisponivel = "XML da nota indisponível.";
constexpr const char* kDanfseIndisponivel = "DANFSE indisponível. Tente novamente em instantes.";
constexpr const char* kMotivoVazio = "Informe o motivo do cancelamento.";
constexpr const char* kNaoRegistrado = "Não registrado nesta nota";
constexpr const char* kNaoDisponivel = "Não disponível";

// With statuses 2, 4 and 5 linhasDados presents the withheld ISS figures as final; with the others
// it marks them as a preview.
bool emitida(int status) {
    return status == 2 || status == 4 || status == 5;
}

// Only null gives the "Não disponível" text. A stored zero is still formatted as money, unlike in
// the taxation rows, where zero is left out.
std::string moedaOu(const std::optional<std::int64_t>& centavos) {
    return centavos ? MoedaFormatter::format(*centavos) : kNaoDisponivel;
}

// Row order is kept. The keys rotulo and valor are a contract with whoever reads dados and
// tomador.
QVariantList paraVariantes(const NotaDetalheController::Linhas& linhas) {
    QVariantList lista;
    for (const auto& [rotulo, valor] : linhas) {
        lista.append(QVariantMap{{QStringLiteral("rotulo"), QString::fromStdString(rotulo)},
                                 {QStringLiteral("valor"), QString::fromStdString(valor)}});
    }
    return lista;
}

// "01310-100", as the customer form shows it; anything but 8 digits as stored.
std::string cepFormatado(const std::string& cep) {
    // Comparing with '0' and '9' needs no locale and copes with negative chars, which std::isdigit
    // does not.
    const bool oitoDigitos =
        cep.size() == 8 && std::all_of(cep.begin(), cep.end(), [](char c) { return c >= '0' && c <= '9'; });
    return oitoDigitos ? cep.substr(0, 5) + "-" + cep.substr(5) : cep;
}

std::string textoDaExcecao(const std::exception_ptr& falha) {
    return textoDaFalha(falha);
}

}  // namespace

// Nothing is loaded here. Until carregar delivers, the note is empty and the getters give their
// fallbacks, such as the title "Nota" and empty lists.
NotaDetalheController::NotaDetalheController(Servicos servicos, std::int64_t notaId, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)), _id(notaId) {}

NotaDetalheController::~NotaDetalheController() = default;

// Works on the note it is given, not on _nota. The basic rows are always there, the ISS part takes
// one of three forms, and the rows after it appear where the note has the data.
NotaDetalheController::Linhas NotaDetalheController::linhasDados(const Nota& nota) {
    Linhas linhas;
    linhas.emplace_back("Competência", nota.competencia);
    linhas.emplace_back("Valor", MoedaFormatter::format(nota.valorCentavos));
    linhas.emplace_back("Descrição", nota.descricaoServico);
    linhas.emplace_back("Código NBS", nota.codigoNbs);
    linhas.emplace_back("Local da prestação (IBGE)",
                        nota.codigoMunicipioIbgePrestacao.value_or(kNaoRegistrado));
    // issRetido has three states, and null has to be tested first because the next branch
    // dereferences it. Null means not recorded, true lists the withholding in full, false shows
    // just the net value.
    if (!nota.issRetido) {
        linhas.emplace_back("Retenção de ISS", kNaoRegistrado);
    } else if (*nota.issRetido) {
        // Status 0 gives "Retenção solicitada" and "Base do ISS (prévia)", while status 2 gives
        // "Retido pelo tomador" and "Base do ISS". The suffix keeps figures of a note not yet
        // issued from being read as final.
        const bool final = emitida(nota.status);
        const std::string sufixo = final ? "" : " (prévia)";
        linhas.emplace_back("Retenção de ISS", final ? "Retido pelo tomador" : "Retenção solicitada");
        linhas.emplace_back("Base do ISS" + sufixo, moedaOu(nota.baseIssCentavos));
        linhas.emplace_back("Alíquota do ISS" + sufixo,
                            nota.aliquotaIssEscalada
                                ? MoedaFormatter::formatSemSimbolo(*nota.aliquotaIssEscalada) + "%"
                                : kNaoDisponivel);
        linhas.emplace_back("ISS retido" + sufixo, moedaOu(nota.issRetidoCentavos));
        linhas.emplace_back("Valor líquido" + sufixo, moedaOu(nota.valorLiquidoCentavos));
    } else {
        linhas.emplace_back("Retenção de ISS", "ISS não retido");
        // With no ISS withheld, a missing net value falls back to the full one: 10000 centavos and
        // a null net show the same amount here as in "Valor".
        linhas.emplace_back("Valor líquido",
                            MoedaFormatter::format(nota.valorLiquidoCentavos.value_or(nota.valorCentavos)));
    }
    linhas_grupos_nota::acrescentarTributacao(linhas, nota);
    if (nota.chaveAcesso) {
        linhas.emplace_back("Chave de acesso", *nota.chaveAcesso);
    }
    if (nota.emitidaEm) {
        linhas.emplace_back("Emitida em", DataFormatter::formatDate(nota.emitidaEm));
    }
    if (nota.observacoes) {
        linhas.emplace_back("Observações", *nota.observacoes);
    }
    return linhas;
}

NotaDetalheController::Linhas NotaDetalheController::linhasTomador(const Tomadore& t) {
    Linhas linhas;
    linhas.emplace_back("Nome/Razão social", t.nomeRazaoSocial);
    // A customer abroad leaves early with rows of its own, so the code below can take a CPF or
    // CNPJ, a município, a UF and a CEP for granted.
    if (t.exterior()) {
        linhas_grupos_nota::acrescentarTomadorExterior(linhas, t);
        linhas.emplace_back("Endereço", t.logradouro + ", " + t.numero + " - " + t.bairro);
        return linhas;
    }
    // Type 1 is a CPF; any other value is labelled as a CNPJ.
    linhas.emplace_back(t.tipoDocumento == 1 ? "CPF" : "CNPJ", DocumentoFormatter::format(t.documento));
    std::string endereco = t.logradouro + ", " + t.numero;
    // The complement can be null or an empty string, and both are skipped so that the address
    // doesn't end in a bare dash. "Rua A", "10" and "Sala 2" give "Rua A, 10 - Sala 2".
    if (t.complemento && !t.complemento->empty()) {
        endereco += " - " + *t.complemento;
    }
    linhas.emplace_back("Endereço", endereco);
    linhas.emplace_back("Bairro", t.bairro);
    linhas.emplace_back("Município/UF", t.codigoMunicipioIbge + " - " + t.uf);
    linhas.emplace_back("CEP", cepFormatado(t.cep));
    if (t.email && !t.email->empty()) {
        linhas.emplace_back("E-mail", *t.email);
    }
    return linhas;
}

QString NotaDetalheController::titulo() const {
    return _nota ? QString::fromStdString(NumeroNota::titulo(_nota->chaveAcesso, _nota->numeroDps))
                 : QStringLiteral("Nota");
}

QString NotaDetalheController::rotuloOrigem() const {
    return emitidaFora() ? QStringLiteral("Emitida fora do Quenora") : QString();
}

QString NotaDetalheController::statusLabel() const {
    return _nota ? QString::fromStdString(rotuloStatusNota(_nota->status)) : QString();
}

// A status without a case of its own falls to the default here and in statusCor, so the two
// switches have to be changed together.
QString NotaDetalheController::statusIcone() const {
    switch (status()) {
        case 2:
            return QStringLiteral("check_circle");
        case 3:
            return QStringLiteral("error");
        case 4:
            return QStringLiteral("cancel");
        default:
            return QStringLiteral("pending");
    }
}

QString NotaDetalheController::statusCor() const {
    switch (status()) {
        case 2:
            return QStringLiteral("#2E7D52");
        case 3:
        case 4:
            return QStringLiteral("#B3261E");
        default:
            return QStringLiteral("#C4CAD4");
    }
}

// The rows are rebuilt from _nota at each read, so no cached copy can fall behind a reload.
QVariantList NotaDetalheController::dados() const {
    return _nota ? paraVariantes(linhasDados(*_nota)) : QVariantList{};
}

QVariantList NotaDetalheController::tomador() const {
    return _tomador ? paraVariantes(linhasTomador(*_tomador)) : QVariantList{};
}

QVariantList NotaDetalheController::eventos() const {
    QVariantList lista;
    for (const NotaEvento& e : _eventos) {
        // An event has just two outcomes on the page: a status other than kEventoAceito reads as
        // "Recusado".
        const bool aceito = e.status == NotaRepo::kEventoAceito;
        QString resposta = QString::fromStdString(e.mensagemResposta.value_or(""));
        // Code "10" with message "ok" gives "10: ok". Without a code the message stands alone, and
        // is empty if that is null too.
        if (e.codigoResposta) {
            resposta = QString::fromStdString(*e.codigoResposta) + QStringLiteral(": ") + resposta;
        }
        lista.append(QVariantMap{
            {QStringLiteral("titulo"), e.tipo == NotaRepo::kEventoCancelamento
                                           ? QStringLiteral("Cancelamento")
                                           : QStringLiteral("Evento")},
            {QStringLiteral("situacao"), aceito ? QStringLiteral("Aceito") : QStringLiteral("Recusado")},
            {QStringLiteral("aceito"), aceito},
            {QStringLiteral("data"),
             QString::fromStdString(DataFormatter::formatDateTimeWithSeconds(e.createdAt))},
            {QStringLiteral("justificativa"), QString::fromStdString(e.justificativa.value_or(""))},
            {QStringLiteral("resposta"), resposta}});
    }
    return lista;
}

// Reads the note and what hangs on it in one go and applies it in the callback. aoConcluir is
// called on success, on failure and for a load that was overtaken, so actions that chain on a
// reload, such as cancelar, can clear their flags there.
void NotaDetalheController::carregar(std::function<void()> aoConcluir) {
    // Numbers the loads so that just the newest may write. If load 2 starts while load 1 is
    // running, the counter is 2; the answer to load 1 compares 1 with 2 and is dropped, and
    // _carregando stays true until load 2 arrives.
    const std::uint64_t geracao = ++_geracaoCarga;
    definirCarregando(true);
    definirErro({});
    // Copies for the work, which must not read members: abrirVinculoSubstituicao can change _id in
    // the meantime.
    auto notas = _servicos.notas;
    const std::int64_t id = _id;
    ExecutorDominio::executar(
        this,
        [notas, id] {
            Carga carga;
            // An id that isn't found gives an empty Carga and no error; applying it clears the
            // page.
            if (auto detalhe = notas->obterPorIdComTomador(id)) {
                carga.nota = std::move(detalhe->nota);
                carga.tomador = std::move(detalhe->tomador);
                carga.eventos = notas->listarEventos(id);
                // The link backwards is an id stored on this note, so it is followed only when
                // set. The link forwards is asked of the repository with this note's own id.
                if (carga.nota->notaOriginalId) {
                    carga.original = notas->obterPorId(*carga.nota->notaOriginalId);
                }
                carga.substituta = notas->obterSubstituta(id);
            }
            return carga;
        },
        [this, geracao, aoConcluir](Carga carga) {
            if (geracao == _geracaoCarga) {
                aplicarCarga(std::move(carga));
                definirCarregando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            if (geracao == _geracaoCarga) {
                // A failed load keeps the data already shown and adds the error to it.
                definirErro(textoDaExcecao(falha));
                definirCarregando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// Compares before replacing, so a reload that brings the same data emits nothing. The note,
// customer and links share one signal, sent once all four are in place, so a reader never sees the
// new note beside the old customer. Events have a signal of their own.
void NotaDetalheController::aplicarCarga(Carga carga) {
    if (_nota != carga.nota || _tomador != carga.tomador || _original != carga.original ||
        _substituta != carga.substituta) {
        _nota = std::move(carga.nota);
        _tomador = std::move(carga.tomador);
        _original = std::move(carga.original);
        _substituta = std::move(carga.substituta);
        emit notaChanged();
    }
    if (_eventos != carga.eventos) {
        _eventos = std::move(carga.eventos);
        emit eventosChanged();
    }
}

// Common frame of both downloads: marks the action by name, runs the work, clears the mark and
// reports. The work returns a message when the file can't be had, or the result of saving it; an
// empty message means there is no error to show.
void NotaDetalheController::baixar(const char* nome, std::function<Download()> operacao,
                                   std::function<void()> aoConcluir) {
    definirAcao(nome);
    ExecutorDominio::executar(
        this, std::move(operacao),
        [this, aoConcluir](Download resultado) {
            definirAcao({});
            if (!resultado.mensagem.empty()) {
                definirErro(std::move(resultado.mensagem));
            }
            // Also runs when the file was unavailable, with an empty destination.
            _arquivoSalvo.registrar(resultado.destino);
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            // Cleared on this path as on the other, or the page would go on showing a download in
            // progress.
            definirAcao({});
            AppLogger().error("[NotaDetalheController] download: " + textoDaExcecao(falha));
            definirErro(textoDaExcecao(falha));
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void NotaDetalheController::baixarXml(std::function<void()> aoConcluir) {
    // Without a note just the callback runs; with a note but no file service the user is told.
    // Either way the caller hears of the end.
    if (!_nota || !_servicos.arquivos) {
        if (_nota) {
            definirErro(kXmlIndisponivel);
        }
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    auto arquivos = _servicos.arquivos;
    // The work gets its own copy of the note and of the document, so a reload or a switch to the
    // linked note during the save changes neither the file nor its suggested name.
    const Nota nota = *_nota;
    const std::optional<std::string> documento = _tomador ? std::optional(_tomador->documento) : std::nullopt;
    baixar(
        "xml",
        [arquivos, nota, documento]() -> Download {
            const auto arquivo =
                arquivos->arquivoDaNota(nota.id, NotaArquivoService::kArquivoNfse, nota.xmlNfsePath);
            // A note without a file is an ordinary answer, returned as a message. Exceptions go to
            // the failure callback of baixar instead.
            if (!arquivo) {
                return {kXmlIndisponivel, std::nullopt};
            }
            return {{},
                    arquivos->salvarComo(*arquivo, AvisoArquivoSalvo::nomeSugerido(nota, documento, "xml"))};
        },
        std::move(aoConcluir));
}

// Unlike the XML, the PDF may have to be made first. When that yields a new path, the note in
// memory is out of date and is reloaded before the caller hears of the end.
void NotaDetalheController::baixarPdf(std::function<void()> aoConcluir) {
    if (!_nota || !_servicos.arquivos) {
        if (_nota) {
            definirErro(kDanfseIndisponivel);
        }
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    auto arquivos = _servicos.arquivos;
    auto notas = _servicos.notas;
    const Nota nota = *_nota;
    const std::optional<std::string> documento = _tomador ? std::optional(_tomador->documento) : std::nullopt;
    // Shared between the work, which sets it, and the completion, which reads it afterwards. A
    // plain bool captured by value would give each lambda a copy of its own.
    auto regenerado = std::make_shared<bool>(false);
    baixar(
        "pdf",
        [arquivos, notas, nota, documento, regenerado]() -> Download {
            // Rendered from the stored NFS-e when missing, and its path kept on the note.
            const auto danfse = arquivos->garantirDanfse(nota);
            if (!danfse) {
                return {kDanfseIndisponivel, std::nullopt};
            }
            // Stored before the copy is saved, so the note knows its rendered file whatever
            // becomes of the copy.
            if (danfse->caminhoNovo) {
                notas->atualizarPaths(nota.id, *danfse->caminhoNovo);
                *regenerado = true;
            }
            return {{}, arquivos->salvarComo(danfse->arquivo,
                                             AvisoArquivoSalvo::nomeSugerido(nota, documento, "pdf"))};
        },
        [this, regenerado, aoConcluir] {
            // carregar takes the callback over, so it is called once on either branch.
            if (*regenerado) {
                carregar(aoConcluir);
            } else if (aoConcluir) {
                aoConcluir();
            }
        });
}

// Has two results: the normalised text is returned, and _erroMotivo is set to the refusal or
// cleared. Text comes back even when a character was refused.
QString NotaDetalheController::normalizarMotivo(const QString& motivo) {
    const auto linha = texto_sefin::normalizarLinha(motivo.toStdString());
    definirErroMotivo(linha.caractereRecusado ? texto_sefin::mensagemCaractereRecusado(
                                                    texto_sefin::kJustificativa, *linha.caractereRecusado)
                                              : std::string());
    return QString::fromStdString(linha.valor);
}

// A surrogate pair adds 1, so the first number can be lower than motivo.size().
QString NotaDetalheController::contadorMotivo(const QString& motivo) const {
    // Characters as the API counts them, not UTF-16 units.
    return QString::number(motivo.toUcs4().size()) + QStringLiteral("/") + QString::number(kMotivoMaximo);
}

QVariantList NotaDetalheController::motivosCancelamento() {
    QVariantList lista;
    for (const auto& motivo : kMotivosCancelamento) {
        // The description is passed with its length, so it needs no terminating null.
        lista.append(QVariantMap{
            {QStringLiteral("codigo"), motivo.codigo},
            {QStringLiteral("texto"),
             QString::fromUtf8(motivo.descricao.data(), static_cast<qsizetype>(motivo.descricao.size()))}});
    }
    return lista;
}

// The index fits the list from motivosCancelamento, since both walk kMotivosCancelamento in the
// same order. If the default code isn't in the table, the first entry is chosen.
int NotaDetalheController::indiceMotivoPadrao() {
    for (std::size_t i = 0; i < kMotivosCancelamento.size(); ++i) {
        if (kMotivosCancelamento[i].codigo == kCodigoMotivoCancelamentoPadrao) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// Checks the input at once and then runs the cancellation through the executor. Apart from a call
// made while another is running, every path ends in concluir, so the signal and the callback
// report the same outcome, the signal first.
void NotaDetalheController::cancelar(const QString& motivoDigitado, int codigoMotivo,
                                     std::function<void(bool)> aoConcluir) {
    auto concluir = [this, aoConcluir](bool sucesso) {
        emit cancelamentoConcluido(sucesso);
        if (aoConcluir) {
            aoConcluir(sucesso);
        }
    };
    // Dropped with neither signal nor callback; the cancellation already running will report its
    // own end.
    if (_cancelando) {
        return;
    }
    const std::string digitado = motivoDigitado.toStdString();
    // Trimmed for this test, so a motive of spaces alone counts as empty. exigirLinha still gets
    // the text as typed.
    if (texto::aparar(digitado).empty()) {
        definirErro(kMotivoVazio);
        concluir(false);
        return;
    }
    try {
        exigirMotivoCancelamento(codigoMotivo);
    } catch (const ValidationException& erro) {
        definirErro(erro.message());
        concluir(false);
        return;
    }
    std::string motivo;
    try {
        // From here on the text returned by exigirLinha is used, not the typed one, so what is
        // sent has passed the same rules that normalizarMotivo applies to the field.
        motivo = texto_sefin::exigirLinha(digitado, texto_sefin::kJustificativa);
    } catch (const ValidationException& erro) {
        // Set in both places because this error belongs to the motive field as well as to the
        // action.
        definirErroMotivo(erro.message());
        definirErro(erro.message());
        concluir(false);
        return;
    }
    definirErroMotivo({});
    definirCancelando(true);
    definirErro({});
    auto cancelamento = _servicos.cancelamento;
    const std::int64_t id = _id;
    ExecutorDominio::executar(
        this,
        [cancelamento, motivo, id, codigoMotivo] { return cancelamento->cancelar(motivo, id, codigoMotivo); },
        [this, concluir](CancelamentoResult resultado) {
            if (resultado.sucesso) {
                // The reload comes before the flag is cleared, so _cancelando stays true until the
                // new status has been read. The outcome is true even if the reload fails, because
                // the cancellation itself went through.
                carregar([this, concluir] {
                    definirCancelando(false);
                    concluir(true);
                });
                return;
            }
            std::string mensagens;
            for (const auto& erro : resultado.erros) {
                // One message per line, with no break before the first: "a" and "b" become "a", a
                // line break and "b".
                mensagens += (mensagens.empty() ? "" : "\n") + erro;
            }
            definirErro(mensagens);
            definirCancelando(false);
            concluir(false);
        },
        [this, concluir](std::exception_ptr falha) {
            definirErro("Erro inesperado: " + textoDaExcecao(falha));
            definirCancelando(false);
            concluir(false);
        });
}

// Only asks for the route. The key tells the emission page what the id is for: substituirNotaId
// here, notaId in editar, copiarDeNotaId in emitirIgual.
void NotaDetalheController::substituirAutorizada() {
    if (podeSubstituirAutorizada()) {
        emit rotaSolicitada(AppRoutes::emissao,
                            {{QStringLiteral("substituirNotaId"), QVariant::fromValue<qint64>(_id)}}, false);
    }
}

// Here the service runs first and returns the id to open, whereas substituirAutorizada passes on
// the id of this note. A null id means there is nothing to open, and the page stays where it is.
void NotaDetalheController::substituir(std::function<void()> aoConcluir) {
    // The flag is shared with excluir, so a note can't be deleted while its substitution runs, nor
    // the other way round.
    if (_ocupado) {
        return;
    }
    definirOcupado(true);
    auto cancelamento = _servicos.cancelamento;
    const std::int64_t id = _id;
    ExecutorDominio::executar(
        this, [cancelamento, id] { return cancelamento->substituir(id); },
        [this, aoConcluir](std::optional<std::int64_t> novaId) {
            definirOcupado(false);
            if (novaId) {
                emit rotaSolicitada(AppRoutes::emissao,
                                    {{QStringLiteral("notaId"), QVariant::fromValue<qint64>(*novaId)}}, true);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirOcupado(false);
            AppLogger().error("[NotaDetalheController] substituir: " + textoDaExcecao(falha));
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void NotaDetalheController::editar() {
    if (podeEditar()) {
        emit rotaSolicitada(AppRoutes::emissao,
                            {{QStringLiteral("notaId"), QVariant::fromValue<qint64>(_id)}}, false);
    }
}

// A note in the middle of a chain has both links, and the original then wins.
// abrirVinculoSubstituicao chooses in the same order, so the text and the note it opens agree.
QString NotaDetalheController::vinculoSubstituicao() const {
    if (_original) {
        return QStringLiteral("Substitui a ") +
               QString::fromStdString(NumeroNota::titulo(_original->chaveAcesso, _original->numeroDps));
    }
    if (_substituta) {
        return QStringLiteral("Substituída pela ") +
               QString::fromStdString(NumeroNota::titulo(_substituta->chaveAcesso, _substituta->numeroDps));
    }
    return {};
}

// The page shows the linked note in place: a second detail page above this one would be
// given this page's controller (one per type in the registry) and show this note again.
void NotaDetalheController::abrirVinculoSubstituicao(std::function<void()> aoConcluir) {
    const auto& vinculo = _original ? _original : _substituta;
    if (!vinculo) {
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    // Copied out before the reload, which replaces the object that vinculo refers to.
    _id = vinculo->id;
    // The saved file and the confirmation message belong to the note being left, so they are
    // dropped with it.
    _arquivoSalvo.limpar();
    if (!_resultadoConfirmacao.isEmpty()) {
        _resultadoConfirmacao.clear();
        emit confirmandoChanged();
    }
    // At this point _nota still holds the earlier note; the rows change when the load delivers.
    emit notaIdChanged();
    carregar(std::move(aoConcluir));
}

void NotaDetalheController::emitirIgual() {
    if (podeEmitirIgual()) {
        emit rotaSolicitada(AppRoutes::emissao,
                            {{QStringLiteral("copiarDeNotaId"), QVariant::fromValue<qint64>(_id)}}, false);
    }
}

// When there is no note or another action is running, nothing is deleted but the callback still
// runs, so a caller that waits for it isn't left hanging.
void NotaDetalheController::excluir(std::function<void()> aoConcluir) {
    if (!_nota || _ocupado) {
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    definirOcupado(true);
    auto notas = _servicos.notas;
    auto arquivos = _servicos.arquivos;
    auto log = _servicos.log;
    const std::int64_t id = _id;
    // Taken now because the log line is written after the row is gone.
    const int statusAtual = _nota->status;
    ExecutorDominio::executar(
        this,
        [notas, arquivos, log, id, statusAtual] {
            // The row goes first: if the repository throws, the files are still there for the note
            // that remains.
            notas->excluir(id);
            if (arquivos) {
                arquivos->excluirArquivosNota(id);
            }
            if (log) {
                log->registrarEmissao("Nota #" + std::to_string(id) + " excluída (status " +
                                      rotuloStatusNota(statusAtual) + ").");
            }
        },
        [this, aoConcluir] {
            // There is no reload, as the note no longer exists; the page is asked to go back
            // instead.
            definirOcupado(false);
            emit voltarSolicitado();
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirOcupado(false);
            definirErro(textoDaExcecao(falha));
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// True when a note at status 0 may have been sent without an answer. The not-confirmed code or an
// access key already on the note is enough. Status 0 with a key and no code gives true, status 0
// with neither gives false, and status 3 gives false whatever else it holds. A null code just
// compares unequal.
bool NotaDetalheController::envioNaoConfirmado() const {
    return _nota && _nota->status == 0 &&
           (_nota->motivoRejeicaoCodigo == std::string(EmissaoService::kCodigoNaoConfirmado) ||
            _nota->chaveAcesso.has_value());
}

QString NotaDetalheController::mensagemExclusao() const {
    // The text has to follow this test: the other message promises no fiscal effect, which can't
    // be said of a note that may exist on the national side.
    if (envioNaoConfirmado()) {
        return QStringLiteral(
            "O último envio desta nota pode ter chegado ao Sistema Nacional: a resposta não voltou. Se ela "
            "foi emitida lá, excluí-la aqui não a cancela. Confirme com o Sistema Nacional antes de "
            "excluir.");
    }
    return QStringLiteral(
        "Esta ação remove permanentemente a nota e seus arquivos. A nota não foi emitida pelo Sistema "
        "Nacional, então não há efeito fiscal.");
}

void NotaDetalheController::confirmarComSistemaNacional(std::function<void()> aoConcluir) {
    if (_confirmando || !_servicos.emissao) {
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    // Set together with the clearing of the last result, so one signal covers both. The flag stays
    // true through the query and the reload that follows it.
    _confirmando = true;
    _resultadoConfirmacao.clear();
    emit confirmandoChanged();
    definirErro({});
    auto emissao = _servicos.emissao;
    const std::int64_t id = _id;
    // Both outcomes end here. The result is stored after the reload, so the message and the status
    // it speaks of appear together and not beside the old status.
    auto terminar = [this, aoConcluir](QString resultado) {
        carregar([this, resultado, aoConcluir] {
            _confirmando = false;
            _resultadoConfirmacao = resultado;
            emit confirmandoChanged();
            if (aoConcluir) {
                aoConcluir();
            }
        });
    };
    ExecutorDominio::executar(
        this,
        [emissao, id] {
            // The service takes no id and returns the notes it found authorised, so this page
            // looks for its own among them. Absence from the list is reported as not confirmed,
            // not as a failure.
            const auto autorizadas = emissao->confirmarPendentes();
            return std::find(autorizadas.begin(), autorizadas.end(), id) != autorizadas.end();
        },
        [terminar](bool autorizada) {
            terminar(autorizada
                         ? QStringLiteral("O Sistema Nacional confirmou a emissão: a nota está autorizada.")
                         : QStringLiteral("O Sistema Nacional não confirmou a emissão desta nota agora. "
                                          "Enviá-la de novo é seguro: o envio consulta antes e não "
                                          "emite em duplicidade."));
        },
        [this, terminar](std::exception_ptr falha) {
            AppLogger().error("[NotaDetalheController] confirmar: " + textoDaExcecao(falha));
            // The failure goes into the result and not into _erro, because the carregar inside
            // terminar clears _erro as it starts.
            terminar(QString::fromStdString("Não foi possível consultar o Sistema Nacional: " +
                                            textoDaExcecao(falha)));
        });
}

// Clears both, since cancelar can set the two for the same cause.
void NotaDetalheController::limparErro() {
    definirErro({});
    definirErroMotivo({});
}

// Like the setters below, it emits on a real change only, so clearing what is already clear costs
// no signal and bindings aren't evaluated for nothing.
void NotaDetalheController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void NotaDetalheController::definirErro(std::string texto) {
    if (_erro != texto) {
        _erro = std::move(texto);
        emit erroChanged();
    }
}

void NotaDetalheController::definirCancelando(bool valor) {
    if (_cancelando != valor) {
        _cancelando = valor;
        emit cancelandoChanged();
    }
}

void NotaDetalheController::definirOcupado(bool valor) {
    if (_ocupado != valor) {
        _ocupado = valor;
        emit ocupadoChanged();
    }
}

// Empty means that no download is running; otherwise it holds the name given to baixar, "xml" or
// "pdf".
void NotaDetalheController::definirAcao(std::string valor) {
    if (_acaoEmProgresso != valor) {
        _acaoEmProgresso = std::move(valor);
        emit acaoEmProgressoChanged();
    }
}

void NotaDetalheController::definirErroMotivo(std::string valor) {
    if (_erroMotivo != valor) {
        _erroMotivo = std::move(valor);
        emit erroMotivoChanged();
    }
}

}  // namespace quenora
