// NotaDetalheController on a real database file: the actions each status allows, the data
// card, cancelling against the sandbox (accepted, refused, no answer), the text rule of the
// justification, substitution, deletion (and confirming an unconfirmed send first) and the
// downloads through the save-as dialog.
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "app/routes/app_routes.h"
#include "core/formatters/numero_nota.h"
#include "data/db/companions.h"
#include "data/repositories/nota_repo.h"
#include "emissao/cenario_emissao.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/emissao/cancelamento_service.h"
#include "services/emissao/emissao_service.h"
#include "support/sandbox_fixture.h"
#include "teste_documentos.h"
#include "ui/pages/nota_detalhe/nota_detalhe_controller.h"

using namespace quenora;
using namespace quenora::teste;

namespace {

// Upper limit of each wait. The waits return as soon as their condition holds, so a passing test
// does not spend this time.
constexpr int kEsperaMs = 15000;
// Long enough for the 15-character minimum and made of characters the normalisation leaves alone,
// so tests can compare it unchanged with what was stored and logged.
const QString kMotivo = QStringLiteral("Serviço não prestado por desistência do tomador");

// The save-as dialog answered with a fixed destination (the user's choice).
class DialogoQueEscolhe final : public SaveFileDialog {
  public:
    explicit DialogoQueEscolhe(std::filesystem::path destino) : _destino(std::move(destino)) {}
    std::optional<std::filesystem::path> salvarComo(const std::string&, const std::string& nome,
                                                    const std::string&) override {
        // Keeps the proposed name for the test to inspect; the answer does not depend on it, so
        // PDF and XML copies go to the same path.
        sugerido = nome;
        return _destino;
    }
    // Holds the name from the latest call, so a test with several downloads reads it after each
    // one.
    std::string sugerido;

  private:
    std::filesystem::path _destino;
};

// Receives what QDesktopServices would hand to the desktop.
class AberturaRegistrada : public QObject {
    Q_OBJECT

  public:
    QUrl url;

  public slots:
    // Registered by its name as text in setUrlHandler, so it must stay a slot that takes a QUrl;
    // renaming it would not be caught when compiling.
    void abrir(const QUrl& endereco) { url = endereco; }
};

}  // namespace

// Each test builds its own Ambiente, so notes, files and scheduled failures do not pass from one
// test to another. The controller works asynchronously: a test starts an action, lets the event
// loop run until the callback sets a flag or a state changes, and then compares three places,
// namely what the controller shows, what the database holds and what the sandbox received.
class NotaDetalheControllerTest : public QObject {
    Q_OBJECT

    // A sandbox, the issuing graph on a fresh documents folder, and the route's controller.
    struct Ambiente {
        // Declared first and so destroyed last: the folder with the database must outlive the
        // objects that use it.
        DocumentosTemporarios documentos;
        std::unique_ptr<SandboxSefin> sandbox;
        std::unique_ptr<Cenario> cenario;
        std::shared_ptr<CancelamentoService> cancelamento;
        std::shared_ptr<DialogoQueEscolhe> dialogo;
        std::shared_ptr<NotaArquivoService> arquivos;
        std::int64_t tomador = 0;

        // The time limits can be passed in because unansweredCancellationKeepsTheNote() needs a
        // short one; the other tests take the scenario's defaults.
        explicit Ambiente(TemposHttp tempos = Cenario::temposDeTeste()) {
            sandbox = std::make_unique<SandboxSefin>();
            // The sandbox and its settings come before the scenario, whose client has to find the
            // address when it is built.
            sandbox->apontarConfiguracoes();
            cenario = std::make_unique<Cenario>(documentos.caminho().toStdString(), tempos);
            // The cancelling service gets the scenario's own repositories, client and log, so what
            // it writes is what cenario->nota() and registros() read back. The values are matched
            // to the fields by position.
            CancelamentoService::Dependencias d{cenario->notas,
                                                cenario->sefin,
                                                cenario->log,
                                                cenario->empresas,
                                                cenario->certificados,
                                                std::make_shared<XmlSigner>(),
                                                std::make_shared<EventoCancelamentoBuilder>(),
                                                cenario->logger};
            cancelamento = std::make_shared<CancelamentoService>(std::move(d));
            // The copy goes inside the temporary documents folder and is removed with it. The name
            // has no extension, as the destination is taken exactly as the dialog returns it.
            dialogo = std::make_shared<DialogoQueEscolhe>(
                std::filesystem::path(documentos.caminho().toStdString()) / "copia");
            arquivos = std::make_shared<NotaArquivoService>(dialogo, cenario->logger);
            // Company, certificate and customer are created here because an emission needs the
            // three; the customer's id is kept for the notes.
            cenario->criarEmpresa();
            cenario->importarCertificado();
            tomador = cenario->criarTomador();
        }
        ~Ambiente() {
            // Work may still be running on the domain executor, and the controller's emission
            // service is a plain pointer into the scenario. Waiting for it to go idle comes before
            // the scenario is destroyed, and the sandbox goes last because that work may be
            // talking to it.
            ExecutorDominio::aguardarOcioso(kEsperaMs);
            cenario.reset();
            sandbox.reset();
        }

        // Goes through the real emission against the sandbox, so the note has an access key, an
        // XML and a PDF. Tests that need just a status use notaNoStatus(), which is cheaper but
        // leaves no files.
        std::int64_t notaAutorizada() {
            const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));
            if (!saida.sucesso) {
                // QVERIFY returns without a value and cannot be used in a function that returns an
                // id. No later check would make sense without the note, so the run stops.
                qFatal("emissão recusada: %s", saida.erros.front().c_str());
            }
            return *saida.notaId;
        }

        // A note written as it is in that status (drafts and rejected have no key).
        // A well-formed access key whose NFS-e number is `numero`.
        static std::string chaveComNumero(int numero) {
            // Pads the number with zeros to 13 digits between a prefix of 23 and an ending of 14,
            // which makes 50. For 72 the middle is eleven zeros and "72"; NumeroNota reads that
            // part back. An int has at most ten digits, so the subtraction stays positive.
            const auto digitos = std::to_string(numero);
            return "42054072211222333000181" + std::string(13 - digitos.size(), '0') + digitos +
                   "26123959059670";
        }

        std::int64_t notaNoStatus(int status) {
            // The company is read by id 1, the first one created in the fresh database.
            auto dados = NotasCompanion::insert(cenario->empresas->obterPorId(1)->id, 2, "2025-03", tomador,
                                                "Consultoria", "115011000", "010101", 150000);
            // A different DPS number per status, such as 902 for status 2, lets a title or link be
            // recognised in the comparisons.
            dados.numeroDps = 900 + status;
            dados.issRetido = Nulavel<bool>(true);
            // The rate is stored in hundredths of a percent, so 500 is shown as 5,00%; the amounts
            // are in cents, so 150000 is 1.500,00.
            dados.aliquotaIssEscalada = Nulavel<std::int64_t>(500);
            dados.baseIssCentavos = Nulavel<std::int64_t>(150000);
            const auto id = cenario->notas->inserir(dados);
            // The status and key are written straight into the table, without the emission or
            // cancelling rules. The row therefore has no stored XML or PDF, which
            // xmlMissingSaysSo() relies on.
            cenario->db->execute(
                "UPDATE notas SET status = ?, chave_acesso = ? WHERE id = ?",
                {std::int64_t{status},
                 status == 0 || status == 3 ? ValorDb{} : ValorDb{chaveComNumero(70 + status)}, id});
            return id;
        }

        std::shared_ptr<NotaDetalheController> abrir(std::int64_t id) {
            // The scenario's own pipeline, shared (the service is not copyable).
            auto emissao = std::shared_ptr<EmissaoService>(std::shared_ptr<void>(), cenario->emissao.get());
            auto c = criarQObjectCompartilhado<NotaDetalheController>(
                NotaDetalheController::Servicos{cenario->notas, cancelamento, arquivos, cenario->log,
                                                emissao},
                id);
            // Loading starts here and finishes later through the event loop; before that the
            // controller has no note to show.
            c->onInit();
            // QVERIFY expands to a plain return, which does not compile in a function with a
            // result, so it is wrapped in a lambda. A timeout is recorded as a failure, but the
            // controller is still returned to the test.
            [&] { QVERIFY(QTest::qWaitFor([&] { return !c->carregando(); }, kEsperaMs)); }();
            return c;
        }

        // Counts cancellation requests that reached the sandbox, used to prove that a refused
        // justification was stopped before sending.
        int pedidosDeEvento() {
            int total = 0;
            for (const auto& requisicao : sandbox->requisicoes()) {
                total += requisicao.at("rota") == "eventos" ? 1 : 0;
            }
            return total;
        }
    };

    // Turns the callback form of the controller's cancel into a plain result for the tests.
    static bool cancelar(NotaDetalheController& c, const QString& motivo,
                         int codigoMotivo = kCodigoMotivoCancelamentoPadrao) {
        // Empty until the callback runs, so a refusal (false) is not confused with an answer that
        // has not come yet.
        std::optional<bool> resultado;
        c.cancelar(motivo, codigoMotivo, [&](bool r) { resultado = r; });
        [&] { QVERIFY(QTest::qWaitFor([&] { return resultado.has_value(); }, kEsperaMs)); }();
        // A callback that never came is reported as a failure by the line above and returned as
        // false.
        return resultado.value_or(false);
    }

  private slots:
    // One row per status from 0 to 5. Editing goes with 0 and 3, cancelling with 2, substituting
    // with 4, issuing an equal note with 2 and 4, and downloading with 2, 4 and 5. The retention
    // is worded as requested until the note has been authorised. QFETCH finds the columns by name,
    // so both sides must match.
    void actionsFollowTheStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("rotulo");
        QTest::addColumn<QString>("icone");
        QTest::addColumn<bool>("cancelar");
        QTest::addColumn<bool>("substituir");
        QTest::addColumn<bool>("editar");
        QTest::addColumn<bool>("emitirIgual");
        QTest::addColumn<QString>("retencao");
        QTest::addColumn<bool>("baixar");
        QTest::newRow("0 rascunho") << 0 << "Rascunho"
                                    << "pending" << false << false << true << false << "Retenção solicitada"
                                    << false;
        QTest::newRow("1 enviando") << 1 << "Enviando"
                                    << "pending" << false << false << false << false << "Retenção solicitada"
                                    << false;
        QTest::newRow("2 autorizada")
            << 2 << "Autorizada"
            << "check_circle" << true << false << false << true << "Retido pelo tomador" << true;
        QTest::newRow("3 rejeitada") << 3 << "Rejeitada"
                                     << "error" << false << false << true << false << "Retenção solicitada"
                                     << false;
        QTest::newRow("4 cancelada") << 4 << "Cancelada"
                                     << "cancel" << false << true << false << true << "Retido pelo tomador"
                                     << true;
        QTest::newRow("5 substituída")
            << 5 << "Substituída"
            << "pending" << false << false << false << false << "Retido pelo tomador" << true;
    }
    void actionsFollowTheStatus() {
        QFETCH(int, status);
        QFETCH(QString, rotulo);
        QFETCH(QString, icone);
        QFETCH(bool, cancelar);
        QFETCH(bool, substituir);
        QFETCH(bool, editar);
        QFETCH(bool, emitirIgual);
        QFETCH(QString, retencao);
        QFETCH(bool, baixar);
        Ambiente a;
        const auto id = a.notaNoStatus(status);
        auto c = a.abrir(id);
        QCOMPARE(c->statusLabel(), rotulo);
        QCOMPARE(c->statusIcone(), icone);
        QCOMPARE(c->podeCancelar(), cancelar);
        QCOMPARE(c->podeSubstituir(), substituir);
        QCOMPARE(c->podeEditar(), editar);
        QCOMPARE(c->podeEmitirIgual(), emitirIgual);
        QCOMPARE(c->podeBaixar(), baixar);
        // What a person calls the note: the NFS-e number once it has a key, the DPS number before.
        QCOMPARE(c->titulo(), status == 0 || status == 3 ? QStringLiteral("DPS nº %1").arg(900 + status)
                                                         : QStringLiteral("NFS-e nº %1").arg(70 + status));

        const auto linhas = NotaDetalheController::linhasDados(*c->nota());
        // Looks a row up by its exact label. The marker for a missing row keeps "no such row"
        // apart from a row whose value is empty.
        const auto valorDe = [&](const std::string& rotuloLinha) -> QString {
            for (const auto& [r, v] : linhas) {
                if (r == rotuloLinha) {
                    return QString::fromStdString(v);
                }
            }
            return QStringLiteral("<ausente>");
        };
        QCOMPARE(valorDe("Retenção de ISS"), retencao);
        // True for 0, 1 and 3: until the note is authorised the tax rows carry "(prévia)" in their
        // labels, so the label searched for changes with the status.
        const bool previa = status != 2 && status != 4 && status != 5;
        QCOMPARE(valorDe(previa ? "Alíquota do ISS (prévia)" : "Alíquota do ISS"), QStringLiteral("5,00%"));
        // The note has a base of 1.500,00 and a rate of 5%, yet no amount is worked out from them:
        // the row says that it is not available.
        QCOMPARE(valorDe(previa ? "ISS retido (prévia)" : "ISS retido"), QStringLiteral("Não disponível"));
        QCOMPARE(valorDe("Local da prestação (IBGE)"), QStringLiteral("Não registrado nesta nota"));

        // Navigation only where the status allows it.
        QSignalSpy rotas(c.get(), &NotaDetalheController::rotaSolicitada);
        // Both actions are called in every status, allowed or not, so the rows also cover that a
        // forbidden action asks for no route.
        c->editar();
        c->emitirIgual();
        // The flags are added as 0 or 1. No row allows both, so at most one route is expected and
        // first() is the one to look at.
        QCOMPARE(rotas.count(), int(editar) + int(emitirIgual));
        if (editar) {
            QCOMPARE(rotas.first().at(0).toString(), QStringLiteral("/emissao"));
            QCOMPARE(rotas.first().at(1).toMap().value("notaId").toLongLong(), id);
            // The third argument says whether the new page replaces the detail. Here it does not,
            // so the user can come back to the note.
            QCOMPARE(rotas.first().at(2).toBool(), false);
        }
        if (emitirIgual) {
            // The id travels under another name than for editing: the issuing screen is asked to
            // copy the note and not to open it.
            QCOMPARE(rotas.first().at(1).toMap().value("copiarDeNotaId").toLongLong(), id);
        }
    }

    // The customer card shows the documents as the forms do.
    void customerCardShowsMaskedDocumentAndCep() {
        Tomadore tomador;
        // Type 2 makes the row's label "CNPJ", the key looked up below.
        tomador.tipoDocumento = 2;
        tomador.documento = "11444777000161";
        tomador.cep = "01310100";
        tomador.uf = "SP";
        // Reading a label that is not there gives an empty text from the map, which then fails the
        // comparison.
        std::map<std::string, std::string> linhas;
        for (const auto& [rotulo, valor] : NotaDetalheController::linhasTomador(tomador)) {
            linhas[rotulo] = valor;
        }
        QCOMPARE(QString::fromStdString(linhas["CNPJ"]), QStringLiteral("11.444.777/0001-61"));
        QCOMPARE(QString::fromStdString(linhas["CEP"]), QStringLiteral("01310-100"));
    }

    void missingNoteShowsNothingToAct() {
        Ambiente a;
        // The database has no note with this id. Loading still ends, otherwise abrir() would
        // record a timeout.
        auto c = a.abrir(4242);
        QVERIFY(!c->temNota());
        QCOMPARE(c->titulo(), QStringLiteral("Nota"));
        QCOMPARE(c->statusLabel(), QString());
        QVERIFY(!c->podeCancelar() && !c->podeSubstituir() && !c->podeEditar());
        // A note that does not exist is an empty page and not an error message.
        QCOMPARE(c->erro(), QString());
    }

    // A note the sync brought from the national system says so; one issued here does not.
    void aNoteIssuedElsewhereSaysSo() {
        Ambiente a;
        const auto importada = a.notaNoStatus(2);
        // Marks the row directly, in place of a synchronisation with the national system.
        a.cenario->db->execute("UPDATE notas SET emitida_fora = 1 WHERE id = ?", {importada});
        auto c = a.abrir(importada);
        QVERIFY(c->emitidaFora());
        QCOMPARE(c->rotuloOrigem(), QStringLiteral("Emitida fora do Quenora"));
        // The origin does not take actions away: an authorised note from elsewhere can still be
        // cancelled.
        QVERIFY(c->podeCancelar());
        auto propria = a.abrir(a.notaNoStatus(4));
        QVERIFY(!propria->emitidaFora());
        QCOMPARE(propria->rotuloOrigem(), QString());
    }

    // --- Cancelling at the sandbox ----------------------------------------------------------

    void acceptedCancellationReloadsTheNoteAndListsTheEvent() {
        Ambiente a;
        // A note merely written into the table would not be known to the sandbox, so this one is
        // really issued.
        const auto id = a.notaAutorizada();
        auto c = a.abrir(id);
        // The dialog offers the layout's three reasons and starts on "Outros".
        QStringList motivos;
        for (const auto& motivo : c->motivosCancelamento()) {
            const auto m = motivo.toMap();
            motivos << m.value("codigo").toString() + QStringLiteral(" ") + m.value("texto").toString();
        }
        QCOMPARE(motivos,
                 (QStringList{QStringLiteral("1 Erro na Emissão"), QStringLiteral("2 Serviço não Prestado"),
                              QStringLiteral("9 Outros")}));
        // A position in the list and not a code: index 2 is the entry with code 9.
        QCOMPARE(c->indiceMotivoPadrao(), 2);
        QSignalSpy fim(c.get(), &NotaDetalheController::cancelamentoConcluido);
        // The blanks around the text and a code other than the default show two things below: the
        // stored and logged text is trimmed, and the chosen code is the one that is sent.
        QVERIFY(cancelar(*c, QStringLiteral("  ") + kMotivo + QStringLiteral("  "), 2));
        // The chosen code went into the event sent and into the action log.
        const auto eventos = eventosRecebidos(*a.sandbox);
        QCOMPARE(eventos.size(), std::size_t{1});
        QCOMPARE(elemento(eventos.front(), "cMotivo"), std::optional<std::string>("2"));
        // The front of the log is the latest entry. It names the note by its database id and the
        // reason by code and text.
        QCOMPARE(QString::fromStdString(a.cenario->registros().front().detalhe),
                 QStringLiteral("NFS-e #") + QString::number(id) +
                     QStringLiteral(" cancelada (motivo 2 - Serviço não Prestado): ") + kMotivo);
        QCOMPARE(fim.count(), 1);
        // The same controller shows the new status without being opened again, so it reloaded the
        // note after the answer.
        QCOMPARE(c->status(), 4);
        QCOMPARE(c->statusLabel(), QStringLiteral("Cancelada"));
        QCOMPARE(c->statusIcone(), QStringLiteral("cancel"));
        QVERIFY(!c->cancelando());
        QCOMPARE(c->erro(), QString());
        QCOMPARE(c->eventosCarregados().size(), std::size_t{1});
        const auto evento = c->eventos().front().toMap();
        QCOMPARE(evento.value("situacao").toString(), QStringLiteral("Aceito"));
        QCOMPARE(evento.value("justificativa").toString(), kMotivo);
    }

    void refusedCancellationShowsEachErrorAndKeepsTheNote() {
        Ambiente a;
        const auto id = a.notaAutorizada();
        // Limited to the event route, so the emission above and the other requests are answered
        // normally.
        FalhaSandbox falha{.rota = "eventos", .tipo = "resposta"};
        falha.status = 400;
        // The adjacent literals are joined by the compiler into one JSON text with two errors.
        falha.corpo =
            R"({"erros":[{"Codigo":"E0811","Descricao":"O autor do evento não é o emitente da NFS-e."},)"
            R"({"Codigo":"E1235","Descricao":"Falha no esquema XML do evento."}]})";
        a.sandbox->programarFalha(falha);
        auto c = a.abrir(id);
        QVERIFY(!cancelar(*c, kMotivo));
        // The page shows the descriptions, one per line, and leaves the codes out; they are kept
        // in the stored event checked below.
        QCOMPARE(
            c->erro(),
            QStringLiteral("O autor do evento não é o emitente da NFS-e.\nFalha no esquema XML do evento."));
        QCOMPARE(a.cenario->nota(id).status, 2);
        QVERIFY(!c->cancelando());
        // The refusal is kept with the note, with the API's codes.
        c->carregar();
        QVERIFY(QTest::qWaitFor([&] { return !c->carregando(); }, kEsperaMs));
        QCOMPARE(c->eventos().size(), 1);
        const auto evento = c->eventos().front().toMap();
        QCOMPARE(evento.value("situacao").toString(), QStringLiteral("Recusado"));
        // The stored answer lists the codes first, joined by "; ", and then the descriptions:
        // "E0811; E1235: ...".
        QCOMPARE(evento.value("resposta").toString(),
                 QStringLiteral("E0811; E1235: O autor do evento não é o emitente da NFS-e.\nFalha no "
                                "esquema XML do evento."));
    }

    void unansweredCancellationKeepsTheNote() {
        // The last of the three limits is 1.5 seconds and the sandbox holds the request for 5, so
        // the client gives up well before an answer could come.
        Ambiente a({std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::milliseconds(1500)});
        const auto id = a.notaAutorizada();
        FalhaSandbox falha{.rota = "eventos", .tipo = "travar"};
        falha.atraso = std::chrono::seconds(5);
        a.sandbox->programarFalha(falha);
        auto c = a.abrir(id);
        QVERIFY(!cancelar(*c, kMotivo));
        // Unanswered and not found by the event lookup: not confirmed, the note stays authorised.
        QVERIFY2(c->erro().startsWith(QStringLiteral("Não foi possível confirmar o cancelamento")),
                 qPrintable(c->erro()));
        // Checked in the database and in the controller: an uncertain result must not mark the
        // note as cancelled in either place.
        QCOMPARE(a.cenario->nota(id).status, 2);
        QCOMPARE(c->status(), 2);
    }

    // Two messages are expected per row: `erro` for the page and `erroMotivo` for the text field.
    // Only the refused character concerns the field itself and fills both.
    void justificationRulesBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("motivo");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<QString>("erroMotivo");
        // Three blanks count as no reason at all, so the message asks for one and does not
        // complain about the length.
        QTest::newRow("vazio") << "   " << 9 << "Informe o motivo do cancelamento."
                               << "";
        // "Erro de valor" has 13 characters, two short of the minimum.
        QTest::newRow("curto") << "Erro de valor" << 9
                               << "Motivo muito curto. Informe no mínimo 15 caracteres."
                               << "";
        QTest::newRow("caractere recusado")
            << QStringLiteral("Emitida com valor errado 📄") << 1
            << QStringLiteral("A justificativa contém um caractere não aceito pela SEFIN: 📄")
            << QStringLiteral("A justificativa contém um caractere não aceito pela SEFIN: 📄");
        // The text is acceptable here, so the refusal comes from the code alone: 3 is not among 1,
        // 2 and 9.
        QTest::newRow("código fora da lista")
            << kMotivo << 3
            << QStringLiteral(
                   "Código do motivo de cancelamento inválido: 3. Use 1 (Erro na Emissão), 2 (Serviço "
                   "não Prestado) ou 9 (Outros).")
            << "";
    }
    void justificationRulesBeforeAnythingIsSent() {
        QFETCH(QString, motivo);
        QFETCH(int, codigo);
        QFETCH(QString, erro);
        QFETCH(QString, erroMotivo);
        Ambiente a;
        const auto id = a.notaAutorizada();
        auto c = a.abrir(id);
        QVERIFY(!cancelar(*c, motivo, codigo));
        QCOMPARE(c->erro(), erro);
        QCOMPARE(c->erroMotivo(), erroMotivo);
        // The rules run before the network is used; the sandbox must not have seen a cancellation
        // request.
        QCOMPARE(a.pedidosDeEvento(), 0);
        QCOMPARE(c->status(), 2);
    }

    void leavingTheFieldNormalisesTheJustification() {
        Ambiente a;
        auto c = a.abrir(a.notaNoStatus(2));
        // Shows the whole normalisation at once: the ends are trimmed, double blanks and the tab
        // become one blank, curly quotes become straight ones and the long dash becomes a hyphen.
        QCOMPARE(c->normalizarMotivo(QStringLiteral("  Nota  emitida\tem “duplicidade” – erro  ")),
                 QStringLiteral("Nota emitida em \"duplicidade\" - erro"));
        QCOMPARE(c->erroMotivo(), QString());
        // A character with no accepted equivalent is reported as soon as the field is left,
        // without waiting for the attempt to cancel.
        c->normalizarMotivo(QStringLiteral("Valor errado ✓ corrigir"));
        QVERIFY(c->erroMotivo().startsWith(QStringLiteral("A justificativa contém")));
        c->limparErro();
        QCOMPARE(c->erroMotivo(), QString());
        // The counter works in characters and not bytes: "ação" is 4, although it takes 6 bytes in
        // UTF-8.
        QCOMPARE(c->contadorMotivo(QStringLiteral("ação")), QStringLiteral("4/255"));
    }

    // --- Substitution and deletion ----------------------------------------------------------

    void substitutionOpensTheIssuingScreenOnTheNewDraft() {
        Ambiente a;
        const auto id = a.notaAutorizada();
        // Cancelled through the service before the page is opened, so the controller loads the
        // note as status 4, the status that allows substitution.
        QVERIFY(a.cancelamento->cancelar(kMotivo.toStdString(), id).sucesso);
        auto c = a.abrir(id);
        QSignalSpy rotas(c.get(), &NotaDetalheController::rotaSolicitada);
        bool pronto = false;
        c->substituir([&] { pronto = true; });
        // The flag is set by the callback, after which the route signal and the new draft can be
        // checked.
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QCOMPARE(rotas.count(), 1);
        QCOMPARE(rotas.first().at(0).toString(), QStringLiteral("/emissao"));
        QCOMPARE(rotas.first().at(2).toBool(), true);  // replaces the detail
        const auto novaId = rotas.first().at(1).toMap().value("notaId").toLongLong();
        const Nota nova = a.cenario->nota(novaId);
        QCOMPARE(nova.status, 0);
        // The draft points back at the note it replaces; both links tested below come from this
        // field.
        QCOMPARE(nova.notaOriginalId, std::optional<std::int64_t>(id));
        // Creating the draft leaves the original as it was, cancelled.
        QCOMPARE(a.cenario->nota(id).status, 4);

        // Each note links to the other, by the numbers a person knows, and opens it.
        const auto numeroNfse =
            QString::fromStdString(NumeroNota::daChave(a.cenario->nota(id).chaveAcesso.value()).value());
        auto substituta = a.abrir(novaId);
        QCOMPARE(substituta->vinculoSubstituicao(), QStringLiteral("Substitui a NFS-e nº ") + numeroNfse);
        // The link shows the other note on the same page (no second detail page, which would
        // share this page's controller), and back again.
        QSignalSpy rotasVinculo(substituta.get(), &NotaDetalheController::rotaSolicitada);
        bool mostrada = false;
        substituta->abrirVinculoSubstituicao([&] { mostrada = true; });
        QVERIFY(QTest::qWaitFor([&] { return mostrada; }, kEsperaMs));
        // No route is requested: the controller swaps the note it holds.
        QCOMPARE(rotasVinculo.count(), 0);
        QCOMPARE(substituta->notaId(), id);
        QCOMPARE(substituta->titulo(), QStringLiteral("NFS-e nº ") + numeroNfse);
        // The draft has no access key yet, so the link from the original names it by its DPS
        // number.
        QCOMPARE(substituta->vinculoSubstituicao(),
                 QStringLiteral("Substituída pela DPS nº ") + QString::number(nova.numeroDps));
        // The flag must be lowered before the second call, otherwise the wait would return at once
        // with the earlier value.
        mostrada = false;
        substituta->abrirVinculoSubstituicao([&] { mostrada = true; });
        QVERIFY(QTest::qWaitFor([&] { return mostrada; }, kEsperaMs));
        QCOMPARE(substituta->notaId(), novaId);
        QCOMPARE(substituta->vinculoSubstituicao(), QStringLiteral("Substitui a NFS-e nº ") + numeroNfse);
        // A note with no substitution on either side has an empty link.
        QCOMPARE(a.abrir(a.notaNoStatus(2))->vinculoSubstituicao(), QString());
    }

    // The callback runs although nothing was done, so a caller waiting on it is released; there is
    // no route and no message.
    void substitutionNotPossibleStaysQuiet() {
        Ambiente a;
        auto c = a.abrir(a.notaNoStatus(2));
        QSignalSpy rotas(c.get(), &NotaDetalheController::rotaSolicitada);
        bool pronto = false;
        c->substituir([&] { pronto = true; });
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QCOMPARE(rotas.count(), 0);
        QCOMPARE(c->erro(), QString());
    }

    void deletionRemovesTheNoteItsFilesAndLogsIt() {
        Ambiente a;
        const auto id = a.notaNoStatus(0);
        // Gives the draft a file, so that there is a folder to delete.
        a.arquivos->salvarXmlDps(id, "<DPS/>");
        const auto pasta =
            std::filesystem::path(a.documentos.caminho().toStdString()) / "notas" / std::to_string(id);
        // Checked before the deletion as well; without this the later check would pass even if the
        // folder had never existed.
        QVERIFY(std::filesystem::exists(pasta));
        auto c = a.abrir(id);
        QSignalSpy voltar(c.get(), &NotaDetalheController::voltarSolicitado);
        bool pronto = false;
        c->excluir([&] { pronto = true; });
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QCOMPARE(voltar.count(), 1);
        QVERIFY(!a.cenario->notas->obterPorId(id).has_value());
        QVERIFY(!std::filesystem::exists(pasta));
        // The log entry records the status the note had, which can no longer be read from the
        // database.
        QCOMPARE(
            QString::fromStdString(a.cenario->registros().front().detalhe),
            QStringLiteral("Nota #") + QString::number(id) + QStringLiteral(" excluída (status Rascunho)."));
    }

    // --- Downloads --------------------------------------------------------------------------

    void pdfMissingIsRenderedAgainFromTheStoredNfse() {
        Ambiente a;
        const auto id = a.notaAutorizada();
        const Nota nota = a.cenario->nota(id);
        std::filesystem::remove(*nota.danfsePdfPath);
        // Both the file and its stored path are removed, which leaves the stored NFS-e as the
        // source for a new PDF.
        a.cenario->db->execute("UPDATE notas SET danfse_pdf_path = NULL WHERE id = ?", {id});
        auto c = a.abrir(id);
        bool pronto = false;
        c->baixarPdf([&] { pronto = true; });
        // The progress mark is set inside the call itself, before the event loop runs again, so
        // the page can show the action as busy at once.
        QCOMPARE(c->acaoEmProgresso(), QStringLiteral("pdf"));
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QCOMPARE(c->acaoEmProgresso(), QString());
        QCOMPARE(c->erro(), QString());
        const auto copia = std::filesystem::path(a.documentos.caminho().toStdString()) / "copia";
        // Exit code 0 from pdftotext shows that the copy is a readable PDF and not merely a file
        // that exists.
        const auto pdf = executar("pdftotext " + aspas(copia.string()) + " - 2>&1");
        QCOMPARE(pdf.codigo, 0);
        QVERIFY(a.cenario->nota(id).danfsePdfPath.has_value());
        // The path of the new PDF is saved with the note and also reaches the note the controller
        // already holds.
        QCOMPARE(c->nota()->danfsePdfPath, a.cenario->nota(id).danfsePdfPath);
        QVERIFY(QString::fromStdString(a.dialogo->sugerido).endsWith(QStringLiteral(".pdf")));
    }

    // Two notes of one customer on one day never propose the same name: the NFS-e number (the
    // DPS number before there is one) names the copy; the page then says where it went and opens
    // that folder.
    void savedCopyIsNamedByTheNoteAndSaysWhereItWent() {
        Ambiente a;
        const auto primeira = a.notaAutorizada();
        const auto segunda = a.notaAutorizada();
        QStringList sugeridos;
        // The dialog answers with the same destination in both rounds, so the proposed names are
        // the part that tells the two notes apart.
        for (const auto id : {primeira, segunda}) {
            auto c = a.abrir(id);
            bool pronto = false;
            c->baixarXml([&] { pronto = true; });
            QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
            QCOMPARE(c->erro(), QString());
            // The expected number is taken from the access key, the same source the page uses for
            // a note that has one.
            const auto numero = NumeroNota::daChave(*a.cenario->nota(id).chaveAcesso);
            QVERIFY(numero.has_value());
            const QString sugerido = QString::fromStdString(a.dialogo->sugerido);
            QVERIFY2(sugerido.startsWith(QStringLiteral("NFSe_%1_").arg(QString::fromStdString(*numero))) &&
                         sugerido.endsWith(QStringLiteral(".xml")),
                     qPrintable(sugerido));
            sugeridos << sugerido;

            const QString copia = QString::fromStdString(
                (std::filesystem::path(a.documentos.caminho().toStdString()) / "copia").string());
            QCOMPARE(c->arquivoSalvo()->caminho(), copia);
            QVERIFY(c->arquivoSalvo()->mensagem().contains(copia));
            AberturaRegistrada abertura;
            // Replaces the desktop's handling of file addresses, so the test records the folder
            // and opens no file manager.
            QDesktopServices::setUrlHandler(QStringLiteral("file"), &abertura, "abrir");
            QVERIFY(c->arquivoSalvo()->abrirPasta());
            // The receiver lives for one round of the loop, so it has to be unregistered before it
            // is destroyed.
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
            // What is opened is the folder that contains the copy, and that is the documents
            // folder here.
            QCOMPARE(abertura.url, QUrl::fromLocalFile(a.documentos.caminho()));
        }
        QVERIFY(sugeridos.at(0) != sugeridos.at(1));

        Nota rascunho;
        rascunho.numeroDps = 4;
        // With no key the name falls back to the DPS number, and the document loses its
        // punctuation: "60.546.091/0001-97" becomes 60546091000197.
        QCOMPARE(
            QString::fromStdString(AvisoArquivoSalvo::nomeSugerido(rascunho, "60.546.091/0001-97", "pdf")),
            QStringLiteral("DPS_4_60546091000197.pdf"));
    }

    // A draft whose answer never came back may be issued at the API: deleting it says so, and
    // confirming with the national system (nothing sent again) finishes it as authorised.
    void unconfirmedDraftIsConfirmedWithTheApiBeforeDeletion() {
        Ambiente a;
        // The plain case first: a draft with no send on record may be described as not issued.
        auto c = a.abrir(a.notaNoStatus(0));
        QVERIFY(!c->envioNaoConfirmado());
        QVERIFY(c->mensagemExclusao().contains(QStringLiteral("não foi emitida")));

        FalhaSandbox aceitaESolta;
        aceitaESolta.rota = "emitir";
        aceitaESolta.tipo = "aceitarESoltar";
        // The sandbox keeps the document and drops the connection, so the note exists there while
        // the sender does not know it.
        a.sandbox->programarFalha(aceitaESolta);
        FalhaSandbox consultaCai;
        consultaCai.rota = "consultarDps";
        consultaCai.tipo = "reset";
        // Repeated, so the lookups the emission makes on its own fail too; otherwise it could
        // settle the note before the controller is tested.
        consultaCai.vezes = 5;
        a.sandbox->programarFalha(consultaCai);
        const EmissaoOutput saida = a.cenario->emissao->emitir(a.cenario->entrada(a.tomador));
        // The emission reports failure but still returns the id, since the draft is kept for a
        // later confirmation.
        QVERIFY(!saida.sucesso && saida.notaId.has_value());
        QCOMPARE(a.cenario->nota(*saida.notaId).status, 0);
        // From here on the lookup works again, so the confirmation can get an answer.
        a.sandbox->limparFalhas();

        auto incerta = a.abrir(*saida.notaId);
        QVERIFY(incerta->envioNaoConfirmado());
        QVERIFY(incerta->mensagemExclusao().contains(QStringLiteral("pode ter chegado ao Sistema Nacional")));
        // The text must not claim that the note was not issued, since deleting it could hide a
        // valid NFS-e.
        QVERIFY(!incerta->mensagemExclusao().contains(QStringLiteral("não foi")));
        bool pronto = false;
        incerta->confirmarComSistemaNacional([&] { pronto = true; });
        // Read before the event loop runs: the state changes within the call, and the page can
        // block a second click.
        QVERIFY(incerta->confirmando());
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QVERIFY(!incerta->confirmando());
        QCOMPARE(incerta->status(), 2);
        QVERIFY(!incerta->envioNaoConfirmado());
        QCOMPARE(incerta->resultadoConfirmacao(),
                 QStringLiteral("O Sistema Nacional confirmou a emissão: a nota está autorizada."));
        // The count stays at 1, so the confirmation looked the DPS up and did not issue another
        // note.
        QCOMPARE(a.sandbox->documentos().size(), std::size_t{1});
    }

    void xmlMissingSaysSo() {
        Ambiente a;
        // Status 2 allows downloads, but a note written by notaNoStatus() has no stored documents,
        // which is the case wanted here.
        auto c = a.abrir(a.notaNoStatus(2));
        bool pronto = false;
        c->baixarXml([&] { pronto = true; });
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QCOMPARE(c->erro(), QStringLiteral("XML da nota indisponível."));
        // Lowered again so that the second wait belongs to the PDF. The message then changes to
        // that of the PDF, which shows that the earlier one does not linger.
        pronto = false;
        c->baixarPdf([&] { pronto = true; });
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QCOMPARE(c->erro(), QStringLiteral("DANFSE indisponível. Tente novamente em instantes."));
    }
};

// Creates an application object without a window system. It still provides the event loop that
// qWaitFor runs and that delivers the controller's callbacks.
QTEST_GUILESS_MAIN(NotaDetalheControllerTest)

#include "nota_detalhe_controller_test.moc"
