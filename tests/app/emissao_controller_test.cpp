// EmissaoController with the real domain: a real database file, an in-memory secret store, the
// test PKI's certificate and the sandbox of the national API.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "data/db/companions.h"
#include "data/repositories/servico_repo.h"
#include "domain/emissao/cenario_emissao.h"
#include "platform/save_file_dialog.h"
#include "support/sandbox_fixture.h"
#include "ui/pages/emissao/emissao_controller.h"

using namespace quenora;
using namespace quenora::teste;

namespace {

// An upper limit for each wait, not a delay; the waits return as soon as their condition holds.
constexpr int kEsperaMs = 60000;

// Answers every save-as with a file in its folder, and records the request.
class DialogoParaPasta : public SaveFileDialog {
  public:
    explicit DialogoParaPasta(std::filesystem::path pasta) : _pasta(std::move(pasta)) {}
    // Ignores the title and the extension and keeps just the suggested name, so a test can find
    // the file without asking a user.
    std::optional<std::filesystem::path> salvarComo(const std::string&, const std::string& nome,
                                                    const std::string&) override {
        // The save-as is called from the domain's side, possibly on another thread. The tests read
        // escolhido after the download's callback has run.
        std::lock_guard trava(_mutex);
        escolhido = _pasta / nome;
        return escolhido;
    }
    // The path given to the latest request; a second download overwrites it.
    std::optional<std::filesystem::path> escolhido;

  private:
    std::mutex _mutex;
    std::filesystem::path _pasta;
};

}  // namespace

class EmissaoControllerTest : public QObject {
    Q_OBJECT

    // A documents folder, the sandbox, the issuing graph and the catalogue.
    struct Ambiente {
        QTemporaryDir documentos;
        // Apart from the documents folder, so a downloaded copy cannot be confused with the file
        // the application stored.
        QTemporaryDir destino;
        std::unique_ptr<SandboxSefin> sandbox;
        std::unique_ptr<Cenario> cenario;
        // Shares the address of the scenario's service without owning it: the pointer is built
        // from an empty owner, so it does not keep the service alive. It must not be used after
        // cenario is reset.
        std::shared_ptr<EmissaoService> emissao;
        std::shared_ptr<ServicoRepo> servicos;
        std::shared_ptr<DialogoParaPasta> dialogo;
        std::shared_ptr<NotaArquivoService> arquivos;
        std::int64_t tomadorId = 0;
        std::int64_t servicoId = 0;
        // Raised with each insertion, so abrir knows how many catalogue entries to wait for.
        int quantidadeServicos = 0;

        // Pass false when the test issues nothing, which spares starting the sandbox. The second
        // argument is the company's Simples Nacional option, with 3 as the usual case.
        explicit Ambiente(bool comSandbox = true, int opcaoSimples = 3) {
            // Set before the scenario is created, so that whatever looks up the documents folder
            // finds the temporary one.
            qputenv("QUENORA_DOCUMENTS_DIR", documentos.path().toUtf8());
            if (comSandbox) {
                sandbox = std::make_unique<SandboxSefin>();
                sandbox->apontarConfiguracoes();
            }
            cenario = std::make_unique<Cenario>(documentos.path().toStdString());
            // The scenario's own pipeline, shared (the service is not copyable).
            emissao = std::shared_ptr<EmissaoService>(std::shared_ptr<void>(), cenario->emissao.get());
            servicos = std::make_shared<ServicoRepo>(cenario->db);
            dialogo = std::make_shared<DialogoParaPasta>(destino.path().toStdString());
            arquivos = std::make_shared<NotaArquivoService>(dialogo);
            const Empresa empresa = cenario->criarEmpresa();
            if (opcaoSimples != 3) {
                // Straight to the table: option 0 (never chosen) is what an old database may hold.
                EmpresasCompanion dados;
                dados.opcaoSimplesNacional = opcaoSimples;
                // Written by the company's id directly to the table, past the repository, so that
                // values the normal path may not accept can be stored.
                cenario->db->update(cenario->db->empresas(), dados.valores(), "\"id\" = ?", {empresa.id});
            }
            cenario->importarCertificado();
            tomadorId = cenario->criarTomador();
            // The entry at index 0 in the tests. Its default of 150000 centavos is the R$ 1.500,00
            // expected wherever nobody typed a value.
            servicoId =
                inserirServico("Desenvolvimento de sistema sob encomenda", "115021000", "010101", 150000);
        }

        std::int64_t inserirServico(const std::string& descricao, const std::string& nbs,
                                    const std::string& tribIss, std::int64_t valorPadrao) {
            // The entry belongs to the active company, so a company must exist before this is
            // called.
            auto servico =
                ServicosCompanion::insert(cenario->empresas->obterAtiva()->id, descricao, nbs, tribIss);
            servico.valorPadraoCentavos = valorPadrao;
            ++quantidadeServicos;
            return servicos->inserir(servico);
        }

        // A second catalogue entry (index 1, after the first by description), and one without a
        // default value (index 2).
        void inserirOutrosServicos() {
            inserirServico("Suporte técnico mensal", "115013000", "010107", 80000);
            // A default of 0 stands for "no default value"; the service-switching rows depend on
            // it.
            inserirServico("Treinamento de usuários", "122051000", "080201", 0);
        }
        ~Ambiente() {
            // Waits for pending answers first, since they would reach a controller and a database
            // that are being torn down. The scenario is reset before the sandbox it talks to, and
            // the variable is cleared last.
            ExecutorDominio::aguardarRespostas(kEsperaMs);
            cenario.reset();
            sandbox.reset();
            qunsetenv("QUENORA_DOCUMENTS_DIR");
        }

        // Lists the active company's notes for environment code 2, the code that the notes
        // inserted by hand in these tests also carry.
        std::vector<NotaComTomador> notas() const {
            return cenario->notas->listarPorAmbienteComTomador(2, cenario->empresas->obterAtiva()->id);
        }

        // Creates a controller for a route argument and returns it when its loads are done. The
        // catalogue, the note and the customers arrive separately, so each is waited for; without
        // that, choosing index 0 could hit an empty list. The lambdas are needed because the QTRY
        // macros use a plain return.
        std::shared_ptr<EmissaoController> abrir(const QVariant& argumento = {}) {
            EmissaoController::Servicos s{emissao,  cenario->empresas,  arquivos, cenario->notas,
                                          servicos, cenario->tomadores, nullptr};
            auto controlador = criarQObjectCompartilhado<EmissaoController>(
                std::move(s), EmissaoController::Argumentos::deArgumento(argumento));
            controlador->onInit();
            [&] {
                QTRY_COMPARE_WITH_TIMEOUT(controlador->servico()->quantidade(), quantidadeServicos,
                                          kEsperaMs);
            }();
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!controlador->carregandoNota(), kEsperaMs); }();
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!controlador->tomador()->carregando(), kEsperaMs); }();
            return controlador;
        }

        // Customer and catalogue service chosen: the form is ready to issue.
        static void preencher(EmissaoController& c) {
            c.tomador()->selecionarIndice(0);
            c.selecionarServicoIndice(0);
        }

        // The callback is expected after a refusal as well as after a success, which lets the
        // validation tests use the same helper.
        static void emitirEAguardar(EmissaoController& c) {
            bool concluido = false;
            c.emitir([&] { concluido = true; });
            QTRY_VERIFY_WITH_TIMEOUT(concluido, kEsperaMs);
        }
    };

  private slots:
    void routeArguments_data() {
        QTest::addColumn<QVariant>("argumento");
        QTest::addColumn<qlonglong>("editar");  // -1: none
        QTest::addColumn<qlonglong>("copiar");
        QTest::newRow("nenhum") << QVariant() << -1LL << -1LL;
        QTest::newRow("inteiro") << QVariant(7) << 7LL << -1LL;
        QTest::newRow("int64") << QVariant(qint64(9)) << 9LL << -1LL;
        // Numbers from QML arrive as doubles. A whole one is accepted as an id, while 4.5 is
        // refused rather than cut down to 4.
        QTest::newRow("número do QML") << QVariant(4.0) << 4LL << -1LL;
        QTest::newRow("fracionário") << QVariant(4.5) << -1LL << -1LL;
        QTest::newRow("dígitos") << QVariant(QStringLiteral("12")) << 12LL << -1LL;
        // The whole text must be digits; "12a" is not read as 12.
        QTest::newRow("texto") << QVariant(QStringLiteral("12a")) << -1LL << -1LL;
        QTest::newRow("mapa vazio") << QVariant(QVariantMap{}) << -1LL << -1LL;
        QTest::newRow("mapa notaId") << QVariant(QVariantMap{{"notaId", 5}}) << 5LL << -1LL;
        QTest::newRow("copiar") << QVariant(QVariantMap{{"copiarDeNotaId", 3}}) << -1LL << 3LL;
        // Inside a map the id may also be text, with the same result as the number.
        QTest::newRow("copiar em texto") << QVariant(QVariantMap{{"copiarDeNotaId", "3"}}) << -1LL << 3LL;
    }
    void routeArguments() {
        QFETCH(QVariant, argumento);
        QFETCH(qlonglong, editar);
        QFETCH(qlonglong, copiar);
        const auto a = EmissaoController::Argumentos::deArgumento(argumento);
        // The columns cannot hold "none", so the rows use -1 and it is turned into an empty
        // optional here.
        QCOMPARE(a.editarNotaId, editar < 0 ? std::nullopt : std::optional<std::int64_t>(editar));
        QCOMPARE(a.copiarDeNotaId, copiar < 0 ? std::nullopt : std::optional<std::int64_t>(copiar));
    }

    // The form's checks in order: each row breaks exactly one rule after the ones above it pass.
    void validationLadder_data() {
        // The step tells how far the form is filled in. Each step completes what the earlier
        // checks ask for and leaves its own unmet, so a wrong order of checks shows another row's
        // message.
        QTest::addColumn<int>("passo");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("sem tomador") << 0 << "Selecione um tomador.";
        QTest::newRow("sem competência") << 1 << "Informe a competência.";
        QTest::newRow("valor zero") << 2 << "Informe um valor válido.";
        QTest::newRow("sem serviço") << 3 << "Selecione um serviço.";
        QTest::newRow("retenção sem alíquota") << 4 << "Informe uma alíquota de ISS para a retenção.";
        QTest::newRow("alíquota fora dos limites")
            << 5 << "Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção.";
        QTest::newRow("retenção não permitida")
            << 6 << "Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional.";
        QTest::newRow("opção do Simples ausente")
            << 7 << "Escolha a opção pelo Simples Nacional da empresa em Configuração.";
    }
    void validationLadder() {
        QFETCH(int, passo);
        QFETCH(QString, mensagem);
        // Steps 6 and 7 need a company whose option fails the check: 1 does not allow retention, 0
        // was never chosen. The others use 3, which passes both.
        const int opcao = passo == 6 ? 1 : passo == 7 ? 0 : 3;
        Ambiente ambiente(false, opcao);
        auto c = ambiente.abrir();
        QCOMPARE(c->opcaoSimplesNacional(), opcao);
        if (passo >= 1) {
            c->tomador()->selecionarIndice(0);
        }
        // The form opens with a competence already set, so this step has to clear it.
        if (passo == 1) {
            c->definirCompetencia({});
        }
        // Step 2 stops short of this and keeps the initial value of zero. From step 3 on, R$ 10,00
        // is typed and the check passes.
        if (passo >= 3) {
            c->definirValorCentavos(1000);
        }
        if (passo >= 4) {
            c->selecionarServicoIndice(0);
        }
        // Step 4 turns retention on and leaves the rate empty. Step 6 adds a valid 2,5 just below,
        // so what remains to refuse is the company's option.
        if (passo == 4 || passo == 6) {
            c->alterarRetencaoIss(true);
        }
        if (passo == 6) {
            c->atualizarAliquotaIss(QStringLiteral("2,5"));
        }
        if (passo == 5) {
            c->alterarRetencaoIss(true);
            // One hundredth below the lower limit of 1,80, to test the boundary itself.
            c->atualizarAliquotaIss(QStringLiteral("1,79"));
            QVERIFY(!c->aliquotaIssValida());
            // The field's own check has a different wording from the message shown on issuing, and
            // it refuses an empty text too.
            QCOMPARE(
                c->validarAliquota({}),
                QStringLiteral("Informe uma alíquota entre 1,80% e 5,00%, com até duas casas decimais."));
        }
        Ambiente::emitirEAguardar(*c);
        QCOMPARE(c->erro(), mensagem);
        QVERIFY(!c->emitindo());
        QVERIFY(!c->sucesso());
        // The refusal comes before anything is recorded, so the database holds no note and these
        // rows can run with no sandbox.
        QVERIFY(ambiente.notas().empty());
    }

    void rateAndPreview() {
        Ambiente ambiente(false);
        auto c = ambiente.abrir();
        c->definirValorCentavos(100000);
        c->alterarRetencaoIss(true);
        // Comma and dot are both accepted as decimal separator. The rate is kept in hundredths of
        // a percent, so 2,5% becomes 250.
        for (const auto& texto : {QStringLiteral("2,5"), QStringLiteral("2.5")}) {
            c->atualizarAliquotaIss(texto);
            QCOMPARE(c->aliquotaIssEscalada(), std::optional<std::int64_t>(250));
        }
        // 100000 centavos at 250 hundredths of a percent is 100000 × 250 / 10000 = 2500 centavos,
        // or R$ 25,00 withheld, leaving 97500 as the net value. The character after "R$" is a
        // non-breaking space, so a normal one would not compare equal.
        QCOMPARE(c->previaIssRetidoTexto(), QStringLiteral("R$\u00A025,00"));
        QCOMPARE(c->previaValorLiquidoTexto(), QStringLiteral("R$\u00A0975,00"));
        // Above the 5,00 limit: the rate counts as absent, not as 10%, and the preview disappears
        // with it.
        c->atualizarAliquotaIss(QStringLiteral("10"));
        QCOMPARE(c->aliquotaIssEscalada(), std::nullopt);
        QVERIFY(!c->temPreviaIss());
        // Turning retention off also clears the typed text, so an old rate cannot come back
        // unnoticed.
        c->alterarRetencaoIss(false);
        QCOMPARE(c->aliquotaIssTexto(), QString());
        QCOMPARE(c->aliquotaIssEscalada(), std::nullopt);
    }

    void serviceChoiceKeepsATypedDescription() {
        Ambiente ambiente(false);
        auto c = ambiente.abrir();
        // Typed before the service is chosen. The service may then fill the empty value and the
        // codes but must leave this text alone and say so.
        c->definirDescricao(QStringLiteral("Manutenção mensal"));
        c->selecionarServicoIndice(0);
        QCOMPARE(c->descricao(), QStringLiteral("Manutenção mensal"));
        QCOMPARE(c->avisoDescricao(), QStringLiteral("A descrição digitada foi mantida."));
        QCOMPARE(c->valorCentavos(), 150000);
        QCOMPARE(c->codigoNbs(), QStringLiteral("115021000"));
        QCOMPARE(c->valorTexto(), QStringLiteral("1.500,00"));
        QVERIFY(c->alteracoesPendentes());
        // Clears the warning together with the fields, so it does not remain under an empty
        // description.
        c->limpar();
        QVERIFY(!c->alteracoesPendentes());
        QCOMPARE(c->descricao(), QString());
        QCOMPARE(c->avisoDescricao(), QString());
    }

    // Choosing service B after A: what A filled follows the service, what the user typed stays
    // and is flagged under its field.
    void switchingServiceReplacesOnlyWhatTheServiceFilled_data() {
        QTest::addColumn<QString>("digitadaAntes");    // description typed before choosing A
        QTest::addColumn<QString>("digitadaDepois");   // typed over A's description
        QTest::addColumn<qlonglong>("valorDigitado");  // typed before choosing A; 0 none
        QTest::addColumn<int>("indiceB");
        QTest::addColumn<QString>("descricaoFinal");
        QTest::addColumn<qlonglong>("valorFinal");
        QTest::addColumn<bool>("avisaDescricao");
        QTest::addColumn<bool>("avisaValor");
        const QString b = QStringLiteral("Suporte técnico mensal");
        QTest::newRow("nada digitado")
            << QString() << QString() << 0LL << 1 << b << 80000LL << false << false;
        QTest::newRow("descrição digitada antes") << QStringLiteral("Manutenção") << QString() << 0LL << 1
                                                  << QStringLiteral("Manutenção") << 80000LL << true << false;
        // Editing the text that A filled makes it the user's own, so B must keep it just like one
        // typed beforehand.
        QTest::newRow("descrição de A editada")
            << QString() << QStringLiteral("Desenvolvimento do módulo X") << 0LL << 1
            << QStringLiteral("Desenvolvimento do módulo X") << 80000LL << true << false;
        QTest::newRow("valor digitado")
            << QString() << QString() << 40000LL << 1 << b << 40000LL << false << true;
        // A filled in 150000 and B has no default. The value has to go back to 0, because keeping
        // it would charge A's price for B.
        QTest::newRow("B sem valor padrão não herda o de A")
            << QString() << QString() << 0LL << 2 << QStringLiteral("Treinamento de usuários") << 0LL << false
            << false;
        // B offers no value that could have replaced the typed one, so nothing was held back and
        // no warning is expected.
        QTest::newRow("B sem valor padrão mantém o digitado")
            << QString() << QString() << 40000LL << 2 << QStringLiteral("Treinamento de usuários") << 40000LL
            << false << false;
    }

    void switchingServiceReplacesOnlyWhatTheServiceFilled() {
        QFETCH(QString, digitadaAntes);
        QFETCH(QString, digitadaDepois);
        QFETCH(qlonglong, valorDigitado);
        QFETCH(int, indiceB);
        QFETCH(QString, descricaoFinal);
        QFETCH(qlonglong, valorFinal);
        QFETCH(bool, avisaDescricao);
        QFETCH(bool, avisaValor);
        Ambiente ambiente(false);
        ambiente.inserirOutrosServicos();
        auto c = ambiente.abrir();
        // An empty description or a value of 0 counts as nothing typed, so the rows without input
        // can go through the same calls.
        c->definirDescricao(digitadaAntes);
        c->definirValorCentavos(valorDigitado);
        c->selecionarServicoIndice(0);
        // Skipped when the column is empty, because setting an empty text here would erase the
        // description A has just filled.
        if (!digitadaDepois.isEmpty()) {
            c->definirDescricao(digitadaDepois);
        }
        c->selecionarServicoIndice(indiceB);

        const Servico& servicoB =
            ambiente.servicos->listarAtivos(ambiente.cenario->empresas->obterAtiva()->id)
                .at(static_cast<std::size_t>(indiceB));
        QCOMPARE(c->servico()->selecionadoId(), std::optional<std::int64_t>(servicoB.id));
        QCOMPARE(c->codigoNbs().toStdString(), servicoB.codigoNbs);
        QCOMPARE(c->codigoTribIss().toStdString(), servicoB.codigoTributacaoNacionalIss);
        QCOMPARE(c->descricao(), descricaoFinal);
        QCOMPARE(c->valorCentavos(), valorFinal);
        QCOMPARE(c->avisoDescricao().isEmpty(), !avisaDescricao);
        // The warning is compared as an exact text, empty when none is due, so a leftover from the
        // choice of A would fail too.
        QCOMPARE(c->avisoValor(), avisaValor ? QStringLiteral("O valor digitado foi mantido.") : QString());
    }

    void choosingTheSameServiceAgainChangesNothing() {
        Ambiente ambiente(false);
        auto c = ambiente.abrir();
        c->selecionarServicoIndice(0);
        c->definirValorCentavos(40000);
        c->definirDescricao(QStringLiteral("Desenvolvimento do módulo X"));
        // Created after the edits, so it counts just the signals caused by choosing the service
        // again.
        QSignalSpy avisos(c.get(), &EmissaoController::avisosServicoChanged);
        c->selecionarServicoIndice(0);
        QCOMPARE(c->valorCentavos(), 40000);
        QCOMPARE(c->descricao(), QStringLiteral("Desenvolvimento do módulo X"));
        QCOMPARE(avisos.count(), 0);
    }

    void observationsFollowTheApiTextRule() {
        Ambiente ambiente(false);
        auto c = ambiente.abrir();
        c->definirObservacoes(QStringLiteral("  Pedido \u201C12\u201D \u2013 parcela 2\u2026 "));
        // An empty result means the text is accepted. Leaving the field also rewrites it: the
        // outer blanks go, curly quotes and the long dash become their plain forms, and the
        // ellipsis character becomes three dots.
        QCOMPARE(c->sairDeObservacoes(), QString());
        QCOMPARE(c->observacoes(), QStringLiteral("Pedido \"12\" - parcela 2..."));
        // An emoji has no plain equivalent, so it is reported instead of silently dropped; the
        // message repeats the character so the user can find it.
        c->definirObservacoes(QStringLiteral("Entrega 🏠"));
        const QString mensagem =
            QStringLiteral("O campo Informações complementares contém um caractere não aceito pela SEFIN: 🏠");
        QCOMPARE(c->sairDeObservacoes(), mensagem);
        // The validator gives the same sentence as leaving the field, so both paths show one
        // reason.
        QCOMPARE(c->validarObservacoes(c->observacoes()), mensagem);
    }

    void successShowsTheKeyAndTheFilesAreKept() {
        Ambiente ambiente;
        auto c = ambiente.abrir();
        Ambiente::preencher(*c);
        QStringList etapas;
        // Connected before issuing, because the stages come and go while the note is being
        // processed and cannot be read afterwards.
        connect(c.get(), &EmissaoController::etapaChanged, [&] { etapas << c->etapa(); });
        Ambiente::emitirEAguardar(*c);
        QCOMPARE(c->erro(), QString());
        QVERIFY(c->sucesso());
        QCOMPARE(c->chaveAcesso().size(), 50);
        QVERIFY(etapas.contains(QStringLiteral("Assinando a DPS…")));
        QVERIFY(etapas.contains(QStringLiteral("Enviando à SEFIN…")));
        // The stage is cleared at the end; otherwise the screen would go on showing a step in
        // progress.
        QCOMPARE(c->etapa(), QString());
        // Read back from the database: status 2 is what an authorised note carries here, and its
        // key and both files must agree with what the screen shows.
        const Nota nota = ambiente.cenario->nota(c->notaEmitidaId().value());
        QCOMPARE(nota.status, 2);
        QCOMPARE(QString::fromStdString(nota.chaveAcesso.value()), c->chaveAcesso());
        QVERIFY(std::filesystem::exists(nota.xmlNfsePath.value()));
        QVERIFY(std::filesystem::exists(nota.danfsePdfPath.value()));
        QVERIFY(!c->alteracoesPendentes());

        // Downloads write the chosen file; a deleted PDF is rendered again from the stored XML.
        bool pronto = false;
        c->baixarXml([&] { pronto = true; });
        QTRY_VERIFY_WITH_TIMEOUT(pronto, kEsperaMs);
        // The download has to be an exact copy of the stored XML, so whole contents are compared.
        QCOMPARE(teste::lerArquivo(ambiente.dialogo->escolhido.value()),
                 teste::lerArquivo(nota.xmlNfsePath.value()));
        // Removed so that the next download cannot simply copy the stored file.
        std::filesystem::remove(nota.danfsePdfPath.value());
        // Must be reset before the second download, or the wait would end at once on the first
        // one's result.
        pronto = false;
        c->baixarPdf([&] { pronto = true; });
        QTRY_VERIFY_WITH_TIMEOUT(pronto, kEsperaMs);
        QCOMPARE(c->erro(), QString());
        QCOMPARE(c->acaoEmProgresso(), QString());
        // By now escolhido is the PDF's path. Just the leading signature is compared, which is
        // enough to tell a PDF from an empty or wrong file.
        QCOMPARE(teste::lerArquivo(ambiente.dialogo->escolhido.value()).substr(0, 5), std::string("%PDF-"));

        c->limpar();
        QVERIFY(!c->sucesso());
        QCOMPARE(c->tomador()->temSelecionado(), false);
    }

    void rejectionShowsTheApiMessagesAndEditingKeepsTheNumber() {
        Ambiente ambiente;
        auto c = ambiente.abrir();
        Ambiente::preencher(*c);
        // The failure is used up by the first send: the later one succeeds without clearing it.
        FalhaSandbox falha;
        falha.rota = "emitir";
        falha.tipo = "erro";
        falha.codigo = "E0310";
        falha.descricao = "Código de tributação nacional inexistente.";
        ambiente.sandbox->programarFalha(falha);
        Ambiente::emitirEAguardar(*c);
        QCOMPARE(c->erro(), QStringLiteral("E0310: Código de tributação nacional inexistente."));
        QVERIFY(!c->sucesso());
        // A rejection is a definite answer, so it must not be presented as a send of unknown
        // outcome. The form also keeps its contents for correction.
        QVERIFY(!c->envioNaoConfirmado());
        QCOMPARE(c->descricao(), QStringLiteral("Desenvolvimento de sistema sob encomenda"));
        const auto notas = ambiente.notas();
        QCOMPARE(notas.size(), std::size_t{1});
        const Nota rejeitada = notas.front().nota;
        // The rejected note stays in the database with status 3, which is what makes it possible
        // to open it for editing.
        QCOMPARE(rejeitada.status, 3);

        // Opened for editing: the form is the note's, its service included, so it issues as is.
        auto edicao = ambiente.abrir(QVariant(QVariantMap{{"notaId", qint64(rejeitada.id)}}));
        QCOMPARE(edicao->notaEmEdicaoId(), std::optional<std::int64_t>(rejeitada.id));
        QCOMPARE(edicao->valorCentavos(), 150000);
        QCOMPARE(edicao->tomador()->selecionadoNome(), QStringLiteral("COMERCIO EXEMPLO LTDA"));
        QCOMPARE(edicao->servico()->selecionadoId(), std::optional<std::int64_t>(ambiente.servicoId));
        // Loading a note fills many fields, but that is not the user's change, so nothing may be
        // reported as pending.
        QVERIFY(!edicao->alteracoesPendentes());
        Ambiente::emitirEAguardar(*edicao);
        QVERIFY2(edicao->sucesso(), qPrintable(edicao->erro()));
        // Looked up by the id of the rejected note: the same row goes from 3 to 2 with its number
        // unchanged, so the correction neither adds a note nor uses up a new number.
        const Nota autorizada = ambiente.cenario->nota(rejeitada.id);
        QCOMPARE(autorizada.status, 2);
        QCOMPARE(autorizada.numeroDps, rejeitada.numeroDps);
    }

    void unconfirmedSendIsShownAsSuchAndTheSecondPressAsksFirst() {
        Ambiente ambiente;
        auto c = ambiente.abrir();
        Ambiente::preencher(*c);
        // The send ends without an answer, and the query that would settle it is made to fail as
        // well. Both failures are needed: with a working query the first press could already learn
        // the outcome.
        FalhaSandbox aceitaESolta;
        aceitaESolta.rota = "emitir";
        aceitaESolta.tipo = "aceitarESoltar";
        ambiente.sandbox->programarFalha(aceitaESolta);
        FalhaSandbox consultaCai;
        consultaCai.rota = "consultarDps";
        consultaCai.tipo = "reset";
        // Repeated so that retries of the query within the same press fail too.
        consultaCai.vezes = 5;
        ambiente.sandbox->programarFalha(consultaCai);
        Ambiente::emitirEAguardar(*c);
        QVERIFY(!c->sucesso());
        QVERIFY(c->envioNaoConfirmado());
        // Waited for rather than read directly, because the id may arrive after the callback. The
        // note keeps status 0, neither authorised nor rejected.
        QTRY_VERIFY_WITH_TIMEOUT(c->notaEmEdicaoId().has_value(), kEsperaMs);
        QCOMPARE(ambiente.cenario->nota(*c->notaEmEdicaoId()).status, 0);

        // The query has to work again, so that the second press can find out what became of the
        // first send.
        ambiente.sandbox->limparFalhas();
        Ambiente::emitirEAguardar(*c);
        QVERIFY2(c->sucesso(), qPrintable(c->erro()));
        // One document after two presses: the second one must not issue the note twice.
        QCOMPARE(ambiente.sandbox->documentos().size(), std::size_t{1});
        QCOMPARE(c->notaEmitidaId(),
                 c->notaEmEdicaoId().has_value() ? c->notaEmEdicaoId() : c->notaEmitidaId());
    }

    void doubleSubmitIssuesOnce() {
        Ambiente ambiente;
        auto c = ambiente.abrir();
        Ambiente::preencher(*c);
        int concluidos = 0;
        c->emitir([&] { ++concluidos; });
        // Called with no turn of the event loop in between, like a double click. Both callbacks
        // must still run, so a caller waiting on the second is not left hanging, but the sandbox
        // receives a single document.
        c->emitir([&] { ++concluidos; });
        QTRY_COMPARE_WITH_TIMEOUT(concluidos, 2, kEsperaMs);
        QTRY_VERIFY_WITH_TIMEOUT(!c->emitindo(), kEsperaMs);
        QVERIFY(c->sucesso());
        QCOMPARE(ambiente.sandbox->documentos().size(), std::size_t{1});
    }

    void copyRouteFillsANewNote() {
        Ambiente ambiente(false);
        const auto empresa = *ambiente.cenario->empresas->obterAtiva();
        // Inserted directly as an old note with a past competence and no link to a catalogue
        // entry, which leaves its two codes as the way back to the service.
        auto nota = NotasCompanion::insert(empresa.id, 2, "2024-01", ambiente.tomadorId, "Consultoria antiga",
                                           "115021000", "010101", 90000);
        nota.serieDps = "1";
        nota.numeroDps = 3;
        nota.observacoes.emplace("Contrato 7");
        const auto id = ambiente.cenario->notas->inserir(nota);
        auto copia = ambiente.abrir(QVariant(QVariantMap{{"copiarDeNotaId", qint64(id)}}));
        // A copy is a new note, so there is no id being edited. The competence is the current one
        // and not the original "2024-01".
        QCOMPARE(copia->notaEmEdicaoId(), std::nullopt);
        QCOMPARE(copia->descricao(), QStringLiteral("Consultoria antiga"));
        QCOMPARE(copia->valorCentavos(), 90000);
        QCOMPARE(copia->observacoes(), QStringLiteral("Contrato 7"));
        QCOMPARE(copia->competencia().toStdString(), competenciaAtual());
        QCOMPARE(copia->tomador()->selecionadoId(), std::optional<std::int64_t>(ambiente.tomadorId));

        // Found by the codes 115021000 and 010101, although the note's description and value
        // differ from those of the catalogue entry.
        QCOMPARE(copia->servico()->selecionadoId(), std::optional<std::int64_t>(ambiente.servicoId));
        QVERIFY(!copia->alteracoesPendentes());

        // A bare number means "edit this note". An id that does not exist leaves a message instead
        // of silently opening an empty form.
        auto ausente = ambiente.abrir(QVariant(qint64(9999)));
        QCOMPARE(ausente->erro(), QStringLiteral("Nota não encontrada para edição."));
    }

    // "Emitir outra igual" and the substitute's draft: the note keeps its service and every field;
    // choosing its service again changes nothing, choosing another replaces only what the
    // note's service had filled (here nothing: the value and description were the user's).
    void loadedNoteKeepsItsServiceAndTypedValues_data() {
        QTest::addColumn<QString>("rota");
        QTest::addColumn<bool>("registraServico");  // the note names its catalogue entry
        QTest::newRow("cópia, serviço pelos códigos") << QStringLiteral("copiarDeNotaId") << false;
        QTest::newRow("cópia, serviço registrado") << QStringLiteral("copiarDeNotaId") << true;
        QTest::newRow("substituta") << QStringLiteral("notaId") << true;
    }

    void loadedNoteKeepsItsServiceAndTypedValues() {
        QFETCH(QString, rota);
        QFETCH(bool, registraServico);
        Ambiente ambiente(false);
        ambiente.inserirOutrosServicos();
        const auto empresa = *ambiente.cenario->empresas->obterAtiva();
        auto nota = NotasCompanion::insert(empresa.id, 2, "2024-01", ambiente.tomadorId, "Sprint de março",
                                           "115021000", "010101", 40000);
        nota.serieDps = "1";
        nota.numeroDps = 3;
        // With the link, the entry is known by its id; without it, the codes have to lead to the
        // same entry, and the checks below are identical for both.
        if (registraServico) {
            nota.servicoId.emplace(ambiente.servicoId);
        }
        const auto id = ambiente.cenario->notas->inserir(nota);

        // The route column is the key of the argument map, so one test covers both copying and
        // editing.
        auto c = ambiente.abrir(QVariant(QVariantMap{{rota, qint64(id)}}));
        QCOMPARE(c->servico()->selecionadoId(), std::optional<std::int64_t>(ambiente.servicoId));
        // The note's own 40000 centavos, not the 150000 that the service has as its default:
        // selecting the service while loading must not fill the form again.
        QCOMPARE(c->valorTexto(), QStringLiteral("400,00"));
        QVERIFY(!c->alteracoesPendentes());

        // Index 0 is the service the note already has, so the choice must neither replace the
        // values nor count as a change.
        c->selecionarServicoIndice(0);
        QCOMPARE(c->valorCentavos(), 40000);
        QCOMPARE(c->descricao(), QStringLiteral("Sprint de março"));
        QVERIFY(!c->alteracoesPendentes());

        // Index 1 is "Suporte técnico mensal". The codes follow the new service, while the loaded
        // value and description count as typed, so both stay and both are flagged.
        c->selecionarServicoIndice(1);
        QCOMPARE(c->codigoNbs(), QStringLiteral("115013000"));
        QCOMPARE(c->valorCentavos(), 40000);
        QCOMPARE(c->descricao(), QStringLiteral("Sprint de março"));
        QCOMPARE(c->avisoValor(), QStringLiteral("O valor digitado foi mantido."));
        QCOMPARE(c->avisoDescricao(), QStringLiteral("A descrição digitada foi mantida."));
    }
};

// Runs with a core application only: the controllers are driven directly, with no window or QML.
QTEST_GUILESS_MAIN(EmissaoControllerTest)
#include "emissao_controller_test.moc"
