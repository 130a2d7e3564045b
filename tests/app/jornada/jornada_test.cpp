// A user's whole journey through the real window: the application started as the host starts
// it (root view, start-up registrations, routes, the desktop's plug-ins with the real keyring),
// driven with mouse and key events from an empty documents folder to an exported, cancelled
// and substituted note, against sefin-sandbox. Runs inside com-keyring.sh (a private D-Bus
// session with a throwaway gnome-keyring) under Xvfb. The steps run in order; after a failed
// one the rest are skipped, and the failure names the step and the screenshot of the window.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "app/entrada_app.h"
#include "geometria_janela.h"
#include "jornada/janela_teste.h"
#include "plugins_desktop.h"
#include "support/sandbox_fixture.h"

using namespace quenora;
using namespace quenora::teste;

namespace {

// Fixed sample data of the journey. Later steps look rows and options up by these texts, so
// changing one changes both what is typed and what is searched for afterwards.
const QString kCnpjEmpresa = QStringLiteral("11222333000181");
const QString kRazaoSocial = QStringLiteral("EMPRESA TESTE LTDA");
const QString kCnpjSegundaEmpresa = QStringLiteral("11444777000161");
const QString kSegundaEmpresa = QStringLiteral("COMERCIO EXEMPLO LTDA");
// The CNPJ carries consistent check digits: the first twelve digits give a weighted sum of 178,
// 178 mod 11 is 2 and 11 - 2 = 9; the second pass gives 180, remainder 4, so 7, which makes the
// ending 97.
const QString kCnpjTomador = QStringLiteral("60546091000197");
const QString kTomador = QStringLiteral("TOMADOR EXEMPLO SA");
const QString kServico = QStringLiteral("Desenvolvimento de aplicativos");
// The two services share the words "de aplicativos" but neither description contains the other, so
// a lookup by the full text picks one option.
const QString kOutroServico = QStringLiteral("Suporte mensal de aplicativos");
const QString kArquivoCertificado = QStringLiteral("certificado-empresa-teste.pfx");
const QString kTomadorExterior = QStringLiteral("ACME CORPORATION");

// The default code of -1 stands for a tool that did not finish. Callers compare with 0, so that
// case fails their check just as an error exit does.
struct Saida {
    int codigo = -1;
    QString texto;
};

// An independent tool's exit code and output.
Saida rodar(const QString& programa, const QStringList& argumentos) {
    QProcess processo;
    // The arguments go to the program as a list, with no shell between, so a path with spaces
    // arrives whole.
    processo.start(programa, argumentos);
    // This is false after 30 seconds and also when the program could not be started, so a tool
    // that is not installed yields code -1 and an empty text.
    if (!processo.waitForFinished(30000)) {
        return {};
    }
    // Standard error is appended to standard output, so a tool's complaint ends up in the text
    // that the failing step prints.
    return {processo.exitCode(),
            QString::fromUtf8(processo.readAllStandardOutput() + processo.readAllStandardError())};
}

}  // namespace

// One long scenario cut into test functions. Qt Test runs the private slots in the order they are
// declared, and each step starts from the page, the database and the sandbox documents the earlier
// ones left. Moving or inserting a step therefore changes the page the next one expects and the
// number of NFS-e it counts: 1 after the first emission, 2 after the substitute, 3 after the
// export of service and 4 after the last substitution.
class Jornada : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    // The temporary folders are declared before the sandbox and the window, so members are
    // destroyed in an order that removes the folders last.
    QTemporaryDir _documentos;
    std::unique_ptr<SandboxSefin> _sandbox;
    std::unique_ptr<QQuickView> _view;
    std::unique_ptr<JanelaTeste> _j;
    // Set by cleanup() after a failed step and never cleared; init() reads it to skip what
    // follows.
    bool _falhou = false;
    // Access key of the first note, read from the sandbox when it is issued and looked for later
    // in the saved XML.
    QString _chaveAcesso;
    // The period exactly as the issuing form showed it, typed back into the export form later.
    QString _competencia;

    // Runs one step; a failed check fails the test function with the step's message, where it failed.
    void executar(const QString& passo, const std::function<void()>& corpo) {
        _j->passo(passo);
        try {
            // The checks of the window helper throw instead of returning. A QVERIFY inside a
            // nested helper or lambda would leave just that function and let the step go on; an
            // exception ends the whole body from any depth.
            corpo();
        } catch (const FalhaPasso& falha) {
            // The exception carries the place of the check that failed, so the report points there
            // and not at this handler.
            QTest::qFail(falha.what(), falha.onde().file_name(), static_cast<int>(falha.onde().line()));
        } catch (const std::exception& erro) {
            // Other exceptions end here, such as the one the JSON library throws when at() misses
            // a key. They carry no source position, so the message names the step and a capture of
            // the window is taken at this point.
            QTest::qFail(
                qPrintable(QStringLiteral("Passo \"%1\": %2. Captura da janela: %3")
                               .arg(passo, QString::fromUtf8(erro.what()), _j->capturar("falha-" + passo))),
                __FILE__, __LINE__);
        }
    }

    // The save-as dialog opens in the home folder: this user has no documents folder yet.
    QString naPastaPessoal(const QString& nome) const { return QDir(_home.path()).filePath(nome); }

    // The notes of the sandbox (the national API's side).
    std::size_t nfseNoSandbox() { return _sandbox->documentos().size(); }

    // How many requests of that route (emitir, consultarDps, ...) the sandbox received.
    int requisicoesDaRota(const std::string& rota) {
        // Counts by route name over everything received since the sandbox started, so the result
        // is a running total and not the requests of the current step.
        int total = 0;
        for (const auto& requisicao : _sandbox->requisicoes()) {
            total += requisicao.at("rota") == rota ? 1 : 0;
        }
        return total;
    }

    // The last cancellation event the sandbox received, decoded by the shell's base64 and gzip.
    QString eventoRecebido() { return xmlRecebido("eventos", "pedidoRegistroEventoXmlGZipB64"); }

    // The last document of that route the sandbox received, decoded by the shell's base64 and gzip.
    QString xmlRecebido(const std::string& rota, const std::string& membro) {
        // Each match overwrites the previous one, so the loop ends with the latest request of the
        // route. After three emissions, "emitir" yields the third DPS.
        std::string corpo;
        for (const auto& requisicao : _sandbox->requisicoes()) {
            if (requisicao.at("rota") == rota) {
                // The recorded body is itself a JSON text inside a string, hence the second parse
                // before the member can be read. A missing member throws, and executar() turns
                // that into a failure of the step.
                corpo = nlohmann::json::parse(requisicao.at("corpo").get<std::string>())
                            .at(membro)
                            .get<std::string>();
            }
        }
        // The file is named after the route, for example emitir.b64. Opening it for writing
        // truncates it, so a second call for the same route leaves nothing of the first.
        QFile arquivo(naPastaPessoal(QString::fromStdString(rota) + ".b64"));
        // With no request of that route, or a short write, the result is an empty text, and the
        // caller's search for an XML fragment then fails.
        if (corpo.empty() || !arquivo.open(QIODevice::WriteOnly) ||
            arquivo.write(corpo.data(), static_cast<qint64>(corpo.size())) !=
                static_cast<qint64>(corpo.size())) {
            return {};
        }
        // Closing flushes the buffered bytes; the shell must find the complete file when it opens
        // it.
        arquivo.close();
        // The second "sh" fills $0 and the file name becomes $1, so the path is quoted by the
        // script and not parsed as part of it. Only the text is returned: a decoding error shows
        // up as the tool's message in it.
        return rodar("sh", {"-c", "base64 -d \"$1\" | gzip -dc", "sh", arquivo.fileName()}).texto;
    }

    // Chooses a company in the selector strip's sheet.
    void escolherEmpresa(const QString& razaoSocial) {
        // The strip opens the list of companies, so it has to be clicked before a row can be
        // found.
        _j->clicar("faixaSeletor");
        _j->clicar(_j->itemComTexto("empresa_", razaoSocial));
        // Waiting for the strip to show the new name keeps the next check from reading a page that
        // still belongs to the previous company.
        _j->esperar(
            [&] { return _j->visivel("textoSeletor") && _j->texto("textoSeletor").contains(razaoSocial); },
            "a faixa do seletor mostrando " + razaoSocial);
    }

    // Types into a code picker and chooses the suggestion with that code.
    void escolherCodigo(const QString& campo, const QString& busca, const QString& codigo) {
        // The search words are replaced by the code once a suggestion is taken: "desenvolvimento
        // de sistemas" is typed and the field must end as "010101".
        _j->digitar(campo, busca);
        _j->clicar(_j->itemComTexto("sugestao_", codigo));
        _j->conferirIgual(_j->texto(campo), codigo, "código escolhido em " + campo);
    }

    // Waits for the outcome; a refusal fails with the form's message.
    void esperarEmissao() {
        // Waits for either outcome, so a refusal ends the wait at once with its own message and
        // not as a timeout that says nothing.
        _j->esperar([&] { return _j->visivel("sucessoEmissao") || _j->visivel("erroEmissao"); },
                    "o resultado da emissão");
        if (_j->visivel("erroEmissao")) {
            _j->falhar("emissão recusada: " + _j->item("erroEmissao")->property("mensagem").toString(),
                       std::source_location::current());
        }
    }

    // Opens a drop-down list and picks the entry `passos` below the current one by the keyboard,
    // as a user who reads the list does.
    void escolherNaLista(const QString& nome, int passos, const QString& esperado) {
        // `passos` is relative to the entry that is current when the list opens, so the count a
        // caller passes depends on the initial selection as well as on the order of the entries.
        _j->clicar(nome);
        const auto aberta = [&] {
            // The popup is read again on each poll; a control that has no popup object yet counts
            // as closed.
            const auto* lista = _j->item(nome)->property("popup").value<QObject*>();
            return lista != nullptr && lista->property("opened").toBool();
        };
        // The keys are meant for the open list, so none is sent before the popup reports that it
        // has fully opened.
        _j->esperar(aberta, "a lista de " + nome + " aberta");
        for (int i = 0; i < passos; ++i) {
            QTest::keyClick(_view.get(), Qt::Key_Down);
        }
        QTest::keyClick(_view.get(), Qt::Key_Return);
        // Comparing the displayed text catches a wrong number of key presses, and waiting for the
        // popup to close keeps it from covering what the next step clicks.
        _j->esperar(
            [&] { return !aberta() && _j->item(nome)->property("displayText").toString() == esperado; },
            "\"" + esperado + "\" escolhido em " + nome);
    }

    // The application's save-as dialog: a name typed in the folder it opens in, then "Salvar".
    void salvarComo(const QString& nome) {
        // The open dialog used for the certificate has a confirm button of the same object name,
        // so this helper expects the save dialog to be the one on screen.
        _j->digitar("nomeArquivo", nome);
        _j->clicar("botaoEscolherArquivo");
    }

  private slots:
    void initTestCase() {
        // Checked before anything is built: the certificate step needs a keyring on the session
        // bus, and the message tells how to start the test.
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
                 "Rode dentro de com-keyring.sh (sessão D-Bus privada com gnome-keyring).");
        QVERIFY(_home.isValid() && _documentos.isValid());
        // The user's home (where the open dialog starts, holding the certificate) and documents.
        qputenv("HOME", _home.path().toUtf8());
        // Both variables are set before quenoraMain runs, so the application starts on the
        // temporary folders and not on those of whoever runs the test.
        qputenv("QUENORA_DOCUMENTS_DIR", _documentos.path().toUtf8());
        // The copy gets the name that the import step later looks for in the dialog. QFile::copy
        // returns false if the source is absent or the target exists, which stops the journey
        // here.
        QVERIFY(QFile::copy(QString::fromStdString((PkiTeste::compartilhada() / "a1-3des.pfx").string()),
                            QDir(_home.path()).filePath(kArquivoCertificado)));
        _sandbox = std::make_unique<SandboxSefin>();
        // The settings must point at the sandbox before the application starts, because the
        // services it creates will send their requests there.
        _sandbox->apontarConfiguracoes();

        // As the host does: the view, the desktop's plug-ins, the application's entry, then show.
        _view = std::make_unique<QQuickView>();
        _view->setTitle(QStringLiteral("Quenora"));
        // Uses the size constant of the host program, so the pages are laid out as in the real
        // window.
        _view->resize(runner::kTamanhoLogico.largura, runner::kTamanhoLogico.altura);
        QCOMPARE(quenoraMain(_view.get(), {}, runner::criarPluginsDesktop()), 0);
        _view->show();
        // Mouse and key events need a window that is really on screen; showing it merely asks for
        // that.
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
        _j = std::make_unique<JanelaTeste>(*_view, QStringLiteral(QUENORA_JORNADA_SAIDA));
    }

    void init() {
        // A step whose predecessor failed would report a second failure with no cause of its own,
        // so it is marked as skipped.
        if (_falhou) {
            QSKIP("Um passo anterior da jornada falhou.");
        }
    }

    // Runs after each test function, while its result can still be asked for. The "or" keeps an
    // earlier failure when the current function passes or is skipped.
    void cleanup() { _falhou = _falhou || QTest::currentTestFailed(); }

    void cleanupTestCase() {
        // The order matters: the helper holds a reference to the view, and the application behind
        // the view may still talk to the sandbox, so each goes before what it uses. Resetting an
        // empty pointer does nothing, which covers a start-up that stopped halfway.
        _j.reset();
        _view.reset();
        _sandbox.reset();
    }

    void criarPrimeiraEmpresa() {
        executar("Criar a primeira empresa em Configuração", [&] {
            // No navigation comes first: with an empty documents folder the window already stands
            // on the configuration page.
            _j->item("paginaConfiguracao");
            _j->digitar("campoCnpj", kCnpjEmpresa);
            _j->digitar("campoRazaoSocial", kRazaoSocial);
            _j->digitar("campoCodigoIbge", "4205407");
            _j->clicar("opcaoSimples_3");
            _j->clicar("regimeApuracao_1");
            _j->digitar("campoEmail", "contato@empresateste.com.br");
            _j->digitar("campoSerieDps", "1");
            _j->clicar("salvarEmpresa");
            // The first company saved becomes active without being asked to, unlike the second one
            // in trocarDeEmpresaEVoltar().
            _j->esperar(
                [&] {
                    return _j->visivel("textoSeletor") && _j->texto("textoSeletor").contains(kRazaoSocial);
                },
                "a empresa ativa na faixa do seletor");
        });
    }

    void importarCertificadoA1() {
        executar("Importar o certificado A1", [&] {
            // The application's own open dialog (no desktop portal here), starting in the home folder.
            _j->clicar("selecionarCertificado");
            // The row's object name is built from the file name, so it matches the name given to
            // the copy in initTestCase().
            _j->clicar("arquivo_" + kArquivoCertificado);
            _j->clicar("botaoEscolherArquivo");
            _j->esperar([&] { return _j->texto("arquivoCertificado").contains(kArquivoCertificado); },
                        "o arquivo escolhido no cartão do certificado");
            // The password comes from the same shared test PKI that supplied the .pfx file.
            _j->digitar("senhaCertificado", QString::fromStdString(PkiTeste::compartilhada().senha()));
            _j->clicar("importarCertificado");
            _j->esperar([&] { return _j->visivel("statusCertificado"); },
                        "o estado do certificado importado");
        });
    }

    void cadastrarTomadorPorCnpj() {
        executar("Cadastrar tomador por CNPJ", [&] {
            _j->clicar("destino_Tomadores");
            _j->clicar("adicionarTomador");
            _j->clicar("segmento_CNPJ");
            _j->digitar("campoDocumento", kCnpjTomador);
            // The name is not typed in this step, so its appearance proves that the CNPJ lookup
            // answered and filled the form.
            _j->esperar([&] { return _j->texto("campoNome") == kTomador; },
                        "o nome preenchido pela consulta do CNPJ");
            _j->conferirIgual(_j->texto("campoIbge"), "4106902", "município preenchido pela consulta");
            _j->clicar("salvarTomador");
            _j->item("paginaTomadores");
            _j->itemComTexto("tomador_", kTomador);
        });
    }

    void cadastrarServicoComCodigos() {
        executar("Cadastrar dois serviços com os códigos", [&] {
            // Values are typed as digits that end in cents: "150000" is shown as 1.500,00 and
            // "80000" as 800,00 when the services are chosen for a note.
            const QList<QPair<QString, QString>> servicos{{kServico, "150000"}, {kOutroServico, "80000"}};
            for (const auto& [descricao, valor] : servicos) {
                _j->clicar("destino_Serviços");
                _j->clicar("adicionarServico");
                _j->digitar("campoDescricao", descricao);
                // The search words are typed without accents and the suggestion is found by its
                // code.
                escolherCodigo("campoNbs", "programas nao personalizados", "115021000");
                escolherCodigo("campoCtribnac", "desenvolvimento de sistemas", "010101");
                _j->digitar("campoValor", valor);
                _j->clicar("salvarServico");
                _j->item("paginaServicos");
                _j->itemComTexto("servico_", descricao);
            }
        });
    }

    void emitirNotaComRespostaPerdida() {
        executar("Emitir nota com a resposta perdida após o aceite", [&] {
            _j->clicar("destino_Emitir");
            // Options are found by their text, so the step does not depend on the ids the database
            // gave to the customer and the services.
            _j->clicar(_j->itemComTexto("opcaoTomador_", kTomador));
            // Switching service: what the first one filled follows the second.
            _j->clicar(_j->itemComTexto("opcaoServico_", kOutroServico));
            // The second service goes first on purpose: it shows 800,00, and the later change to
            // 1.500,00 proves that a value filled by one service is replaced when another is
            // chosen.
            _j->esperar([&] { return _j->texto("campoValor") == "800,00"; }, "o valor do primeiro serviço");
            _j->conferirIgual(_j->texto("campoDescricao"), kOutroServico, "a descrição do primeiro serviço");
            _j->clicar(_j->itemComTexto("opcaoServico_", kServico));
            _j->esperar([&] { return _j->texto("campoValor") == "1.500,00"; }, "o valor do serviço trocado");
            _j->conferirIgual(_j->texto("campoDescricao"), kServico, "a descrição do serviço trocado");
            // Read while the form is still on screen. Reusing the shown text for the export keeps
            // the test independent of the month in which it runs.
            _competencia = _j->texto("campoCompetencia");
            // The API accepts the DPS and the answer never arrives.
            FalhaSandbox respostaPerdida;
            respostaPerdida.rota = "emitir";
            respostaPerdida.tipo = "aceitarESoltar";
            // The failure has to be scheduled before the click, since the request leaves as soon
            // as the button is pressed.
            _sandbox->programarFalha(respostaPerdida);
            _j->clicar("emitirNfse");
            // Both outcomes are accepted: the application may find the DPS by itself, or stop and
            // ask the user to confirm before sending again.
            _j->esperar([&] { return _j->visivel("sucessoEmissao") || _j->visivel("avisoNaoConfirmado"); },
                        "o sucesso ou o aviso de envio não confirmado");
            if (_j->visivel("avisoNaoConfirmado")) {
                qInfo(
                    "Resposta perdida: a nota ficou como envio não confirmado; o usuário confirma e "
                    "reenvia.");
                _j->clicar("emitirNfse");  // "Confirmar e enviar novamente"
                esperarEmissao();
            } else {
                qInfo("Resposta perdida: a emissão se resolveu sozinha consultando a DPS na SEFIN.");
            }
            // A second send that created another note would make this 2.
            _j->conferirIgual(QString::number(nfseNoSandbox()), "1", "NFS-e no sistema nacional");
            // The single note alone would not tell how the lost answer was resolved; the recorded
            // lookup shows that the DPS was asked for.
            _j->conferir(requisicoesDaRota("consultarDps") >= 1,
                         "a DPS consultada depois da resposta perdida");
            // This is the first document the sandbox ever received, hence index 0.
            _chaveAcesso =
                QString::fromStdString(_sandbox->documentos().at(0).at("chaveAcesso").get<std::string>());
            _j->conferir(_j->texto("chaveAcesso").contains(_chaveAcesso),
                         "a chave de acesso na tela de sucesso");
        });
    }

    void encontrarNotaPeloTomador() {
        executar("Encontrar a nota na lista pelo tomador", [&] {
            _j->clicar("destino_Notas");
            _j->digitar("campoBusca", "TOMADOR EXEMPLO");
            // There is a single note at this point, so finding the customer and the status under
            // the same row prefix means both texts are on that note's row.
            _j->itemComTexto("nota_", kTomador);
            _j->itemComTexto("nota_", "Autorizada");
        });
    }

    void trocarDeEmpresaEVoltar() {
        executar("Trocar para uma segunda empresa e voltar", [&] {
            _j->clicar("faixaSeletor");
            _j->clicar("cadastrarNovaEmpresa");
            _j->item("paginaConfiguracao");
            _j->digitar("campoCnpj", kCnpjSegundaEmpresa);
            _j->digitar("campoRazaoSocial", kSegundaEmpresa);
            _j->digitar("campoCodigoIbge", "3550308");
            _j->clicar("opcaoSimples_1");
            _j->digitar("campoEmail", "contato@comercioexemplo.com.br");
            _j->digitar("campoSerieDps", "1");
            _j->clicar("salvarEmpresa");
            _j->itemComTexto("snackbar", "Empresa salva com sucesso.");
            // The page stays on the new company, which is not made active by saving it: it
            // offers "Tornar ativa", and the notes list then follows it (it has no notes).
            _j->conferirIgual(_j->texto("campoRazaoSocial"), kSegundaEmpresa, "a empresa salva na página");
            _j->item("avisoEmpresaInativa");
            // Saving must not switch the company under the user, so the strip is checked before
            // "Tornar ativa" is clicked.
            _j->conferir(!_j->texto("textoSeletor").contains(kSegundaEmpresa),
                         "a nova empresa ainda inativa");
            _j->clicar("tornarAtiva");
            _j->esperar([&] { return _j->texto("textoSeletor").contains(kSegundaEmpresa); },
                        "a nova empresa ativa na faixa do seletor");
            _j->clicar("destino_Notas");
            _j->itemComTexto("listaNotas", "Nenhuma nota");
            // The selector switches back and forth.
            escolherEmpresa(kRazaoSocial);
            _j->itemComTexto("nota_", kTomador);
            escolherEmpresa(kSegundaEmpresa);
            _j->itemComTexto("listaNotas", "Nenhuma nota");
            // The journey goes on with the first company: its note is what the next steps open,
            // save and cancel.
            escolherEmpresa(kRazaoSocial);
            _j->itemComTexto("nota_", kTomador);
        });
    }

    void abrirNota() {
        executar("Abrir a nota", [&] {
            _j->clicar(_j->itemComTexto("nota_", kTomador));
            _j->item("paginaNotaDetalhe");
            _j->esperar([&] { return _j->texto("statusNota") == "Autorizada"; }, "o estado \"Autorizada\"");
        });
    }

    void salvarPdfEXml() {
        executar("Salvar o PDF e o XML pelo diálogo Salvar como", [&] {
            _j->clicar("baixarPdf");
            salvarComo("jornada-danfse");  // the dialog adds the extension
            const QString pdf = naPastaPessoal("jornada-danfse.pdf");
            // A new QFileInfo is made on each poll, so no cached size is reused. A missing file
            // has size 0, so one condition covers both not written yet and still empty.
            _j->esperar([&] { return QFileInfo(pdf).size() > 0; }, "o PDF em " + pdf);
            // The "-" sends the extracted text to standard output, where rodar() collects it.
            const Saida textoPdf = rodar("pdftotext", {pdf, "-"});
            _j->conferir(textoPdf.codigo == 0 && textoPdf.texto.contains(kTomador),
                         "pdftotext encontra o tomador no DANFSe: " + textoPdf.texto.left(400));

            _j->clicar("baixarXml");
            // The extension is typed here and left out for the PDF, so both ways of naming a copy
            // are covered; the path expected below has a single ".xml".
            salvarComo("jornada-nfse.xml");
            const QString xml = naPastaPessoal("jornada-nfse.xml");
            _j->esperar([&] { return QFileInfo(xml).size() > 0; }, "o XML em " + xml);
            // With --noout the tool prints nothing but errors; exit code 0 means the file is
            // well-formed XML.
            const Saida lint = rodar("xmllint", {"--noout", xml});
            _j->conferir(lint.codigo == 0, "xmllint lê o XML: " + lint.texto);
            QFile arquivo(xml);
            _j->conferir(arquivo.open(QIODevice::ReadOnly) &&
                             QString::fromUtf8(arquivo.readAll()).contains(_chaveAcesso),
                         "a chave de acesso no XML salvo");
        });
    }

    void cancelarComJustificativa() {
        executar("Cancelar a nota com justificativa", [&] {
            _j->clicar("cancelarNota");
            // A function and not a value, because the displayed text has to be read again after
            // the choice.
            const auto tipoMotivo = [&] {
                return _j->item("escolhaMotivo")->property("displayText").toString();
            };
            _j->conferirIgual(tipoMotivo(), "Outros", "o tipo de motivo inicial");
            _j->clicar("escolhaMotivo");
            _j->clicar(_j->itemComTexto("opcaoMotivo_", "Erro na Emissão"));
            // The list drops over the field below it: a click there while it closes picks again.
            const auto listaAberta = [&] {
                const auto* lista = _j->item("escolhaMotivo")->property("popup").value<QObject*>();
                // The test is on "visible" and not on "opened": a Qt popup stops being "opened"
                // when its closing transition starts, but stays visible until it ends.
                return lista != nullptr && lista->property("visible").toBool();
            };
            _j->esperar([&] { return tipoMotivo() == "Erro na Emissão" && !listaAberta(); },
                        "o tipo de motivo \"Erro na Emissão\" escolhido e a lista fechada");
            _j->digitar("campoMotivo", "Servico cobrado em duplicidade pelo prestador");
            _j->clicar("confirmarCancelamento");
            _j->esperar([&] { return _j->texto("statusNota") == "Cancelada"; }, "o estado \"Cancelada\"");
            const auto documentos = _sandbox->documentos();
            // Cancelling marks the existing document, so the count stays at 1 while the flag
            // changes.
            _j->conferir(documentos.size() == 1 && documentos.at(0).at("cancelada").get<bool>(),
                         "a NFS-e cancelada no sistema nacional");
            const QString evento = eventoRecebido();
            // Checks that the text picked in the list became its code in the event: "Erro na
            // Emissão" travels as 1.
            _j->conferir(evento.contains("<cMotivo>1</cMotivo>"), "o código 1 no evento enviado: " + evento);
        });
    }

    void substituirEEmitirSubstituta() {
        executar("Substituir a nota e emitir a substituta", [&] {
            _j->clicar("substituirNota");
            _j->item("paginaEmissao");
            // The form is filled from the original note after the page appears, so the values are
            // checked once its customer is shown.
            _j->esperar(
                [&] {
                    return _j->visivel("tomadorSelecionado") &&
                           _j->texto("tomadorSelecionado").contains(kTomador);
                },
                "o tomador da nota original no formulário");
            // The substitute keeps the original's service and fields; a value the user types
            // survives choosing that same service again.
            QQuickItem* servico = _j->itemComTexto("opcaoServico_", kServico);
            _j->esperar([&] { return servico->property("highlighted").toBool(); },
                        "o serviço da nota original já escolhido");
            _j->conferirIgual(_j->texto("campoValor"), "1.500,00", "o valor da nota original");
            // Typing replaces the 1.500,00 already in the field: the digits 40000 must give 400,00
            // and nothing longer.
            _j->digitar("campoValor", "40000");
            _j->esperar([&] { return _j->texto("campoValor") == "400,00"; }, "o valor digitado 400,00");
            // Choosing a service normally fills in its value. Clicking the one that is already
            // chosen must not bring 1.500,00 back over the typed 400,00.
            _j->clicar(servico);
            _j->conferirIgual(_j->texto("campoValor"), "400,00",
                              "o valor digitado depois de escolher o serviço");
            _j->clicar("emitirNfse");
            esperarEmissao();
            // The cancelled note stays in the national system, so the substitute makes two.
            _j->conferirIgual(QString::number(nfseNoSandbox()), "2", "NFS-e no sistema nacional");
        });
    }

    void exportarCompetencia() {
        executar("Exportar a competência", [&] {
            _j->clicar("destino_Notas");
            _j->clicar("exportarNotas");
            _j->digitar("campoCompetencia", _competencia);
            _j->clicar("botaoExportar");
            _j->item("exportacaoConcluida");
            // Takes what follows the label: "Arquivo: /pasta/x.zip" becomes "/pasta/x.zip".
            const QString arquivo = _j->texto("arquivoExportado").section(QStringLiteral("Arquivo: "), 1);
            const Saida lista = rodar("unzip", {"-l", arquivo});
            _j->conferir(lista.codigo == 0, "unzip -l lê " + arquivo + ": " + lista.texto);
            // The listing has one line per entry, so counting ".xml" counts the notes: the
            // cancelled one and its substitute.
            _j->conferir(lista.texto.count(QStringLiteral(".xml")) == 2 && lista.texto.contains("resumo.csv"),
                         "as duas notas da competência e o resumo no zip: " + lista.texto);
            // With -p the entry goes to standard output and nothing is written to disk.
            const Saida resumo = rodar("unzip", {"-p", arquivo, "resumo.csv"});
            _j->conferir(resumo.texto.contains(kTomador) && resumo.texto.contains("Cancelada") &&
                             resumo.texto.contains("Autorizada"),
                         "a nota cancelada e a substituta no resumo: " + resumo.texto);
        });
    }

    void cadastrarTomadorNoExterior() {
        executar("Cadastrar tomador no exterior", [&] {
            // From the export, pushed over the notes list.
            _j->clicar("voltar");
            _j->clicar("destino_Tomadores");
            _j->clicar("adicionarTomador");
            _j->clicar("segmento_Exterior");
            _j->digitar("campoPais", "reino un");
            _j->clicar(_j->itemComTexto("sugestao_", "Reino Unido"));
            // The field keeps the two-letter code while the name goes to a label of its own, so
            // "reino un" ends as GB plus "Reino Unido".
            _j->conferirIgual(_j->texto("campoPais"), "GB", "o código do país escolhido");
            _j->conferirIgual(_j->texto("nomePais"), "Reino Unido", "o nome do país escolhido");
            // The reason given here comes back in emitirExportacaoDeServico(), where the DPS must
            // carry cNaoNIF 1.
            escolherNaLista("motivoSemNif", 2, "Dispensado do NIF");
            _j->digitar("campoNome", kTomadorExterior);
            _j->digitar("campoLogradouro", "Baker Street");
            _j->digitar("campoNumero", "221");
            _j->digitar("campoBairro", "Marylebone");
            _j->digitar("campoCodigoPostalExterior", "NW1 6XE");
            _j->digitar("campoCidadeExterior", "Londres");
            _j->digitar("campoEstadoProvinciaExterior", "Inglaterra");
            _j->clicar("salvarTomador");
            _j->item("paginaTomadores");
            _j->itemComTexto("tomador_", "Reino Unido");
        });
    }

    void emitirExportacaoDeServico() {
        executar("Emitir exportação de serviço ao tomador no exterior", [&] {
            // Counting from the current total lets this step check its own note without repeating
            // how many came before it.
            const std::size_t antes = nfseNoSandbox();
            _j->clicar("destino_Emitir");
            _j->clicar(_j->itemComTexto("opcaoTomador_", kTomadorExterior));
            _j->clicar(_j->itemComTexto("opcaoServico_", kServico));
            _j->esperar([&] { return _j->texto("campoValor") == "1.500,00"; }, "o valor do serviço");
            // The taxation section starts folded; its list can be clicked once it is open.
            _j->clicar("abrir_secaoTributacao");
            escolherNaLista("tribIssqn", 2, "Exportação de serviço");
            _j->digitar("paisResultado", "GB");
            _j->clicar("emitirNfse");
            esperarEmissao();
            _j->conferirIgual(QString::number(nfseNoSandbox()), QString::number(antes + 1),
                              "NFS-e no sistema nacional");
            const QString dps = xmlRecebido("emitir", "dpsXmlGZipB64");
            // Each fragment ties one choice to the XML: the taxation entry gives tribISSQN 3, the
            // country of the result gives cPaisResult, and the customer's country and missing NIF
            // give cPais and cNaoNIF.
            for (const QString trecho : {"<tribISSQN>3</tribISSQN>", "<cPaisResult>GB</cPaisResult>",
                                         "<cPais>GB</cPais>", "<cNaoNIF>1</cNaoNIF>"}) {
                _j->conferir(dps.contains(trecho), trecho + " na DPS enviada: " + dps.left(3000));
            }
        });
    }

    void substituirNotaAutorizada() {
        executar("Substituir uma nota autorizada", [&] {
            // The note to replace is the latest one, at index antes - 1, and its replacement will
            // land at index antes. With three documents before this step, those are 2 and 3.
            const std::size_t antes = nfseNoSandbox();
            _j->clicar("destino_Notas");
            _j->digitar("campoBusca", kTomadorExterior);
            _j->clicar(_j->itemComTexto("nota_", kTomadorExterior));
            _j->item("paginaNotaDetalhe");
            _j->esperar([&] { return _j->texto("statusNota") == "Autorizada"; }, "o estado \"Autorizada\"");
            // Taken from the sandbox and not from the screen, so the DPS is later compared with
            // the key the national side holds.
            const QString original = QString::fromStdString(
                _sandbox->documentos().at(antes - 1).at("chaveAcesso").get<std::string>());
            _j->clicar("substituirAutorizada");
            _j->item("paginaEmissao");
            _j->item("secaoSubstituicao");
            _j->esperar(
                [&] {
                    return _j->visivel("tomadorSelecionado") &&
                           _j->texto("tomadorSelecionado").contains(kTomadorExterior);
                },
                "o tomador da nota original no formulário");
            escolherNaLista("motivoSubstituicao", 4, "05 - Rejeição pelo tomador ou intermediário");
            _j->digitar("justificativaSubstituicao", "Tomador recusou o valor cobrado");
            _j->digitar("campoValor", "120000");
            _j->esperar([&] { return _j->texto("campoValor") == "1.200,00"; }, "o valor corrigido 1.200,00");
            _j->clicar("emitirNfse");
            esperarEmissao();
            const auto documentos = _sandbox->documentos();
            _j->conferirIgual(QString::number(documentos.size()), QString::number(antes + 1),
                              "NFS-e no sistema nacional");
            const QString nova =
                QString::fromStdString(documentos.at(antes).at("chaveAcesso").get<std::string>());
            // The type is checked before the value is read: a field that is not a string then
            // fails as a named check and not as a JSON type error.
            const auto& substituidaPor = documentos.at(antes - 1).at("substituidaPor");
            _j->conferir(substituidaPor.is_string() &&
                             QString::fromStdString(substituidaPor.get<std::string>()) == nova,
                         "a original substituída pela nova no sistema nacional");
            const QString dps = xmlRecebido("emitir", "dpsXmlGZipB64");
            // The two elements are searched as one piece, so the reason must directly follow the
            // replaced key; a cMotivo elsewhere in the document would not satisfy it.
            _j->conferir(dps.contains("<chSubstda>" + original + "</chSubstda><cMotivo>05</cMotivo>"),
                         "a chave da original e o motivo na DPS da nova: " + dps.left(3000));

            // The original, reopened from the list, ends "Substituída" and links to the new one.
            _j->clicar("destino_Notas");
            _j->digitar("campoBusca", kTomadorExterior);
            // The search now matches two notes of the same customer, so the original is told apart
            // by its status.
            _j->clicar(_j->itemComTexto("nota_", "Substituída"));
            _j->item("paginaNotaDetalhe");
            _j->esperar([&] { return _j->texto("statusNota") == "Substituída"; }, "o estado \"Substituída\"");
            _j->conferir(_j->texto("vinculoSubstituicao").startsWith("Substituída pela "),
                         "o vínculo com a nova nota: " + _j->texto("vinculoSubstituicao"));
        });
    }
};

// Creates the graphical application object the window needs. The .moc include below is required
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(Jornada)
#include "jornada_test.moc"
