/*
 * Drives the running application through its pages on the UI thread, either checking that they
 * draw or saving pictures of them, and ends the process with code 0 or 1. A message handler counts
 * QML warnings from the moment the run is scheduled, and executar then opens the routes and goes
 * through the longer walks, joining their results in one flag. Steps wait in nested event loops,
 * so the interface keeps working meanwhile. The walks share one navigator and one view: a
 * controller is fetched from the page on top and should be fetched again once the stack has been
 * replaced.
 */
#include "app/verificacao_telas.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/aplicacao.h"
#include "app/empresa_ativa_controller.h"
#include "app/executor_dominio.h"
#include "app/janela_principal.h"
#include "app/routes/app_pages.h"
#include "app/routes/app_routes.h"
#include "app/routes/pagina_contexto.h"
#include "data/db/database.h"
#include "ui/pages/configuracao/configuracao_controller.h"
// Export screen.
#include "data/db/database.h"
#include "ui/pages/emissao/emissao_controller.h"
#include "ui/pages/exportacao/exportacao_controller.h"
#include "ui/pages/nota_detalhe/nota_detalhe_controller.h"
#include "ui/pages/notas_list/notas_list_controller.h"
#include "ui/pages/servicos/servico_form_controller.h"
#include "ui/pages/tomadores/tomador_form_controller.h"
#include "ui/pages/tomadores/tomadores_list_controller.h"

namespace quenora {

namespace {

// The limit for one frame, and also the unit of the longer waits: 4 times it (20 s) for an export,
// 6 times it (30 s) for issuing a note.
constexpr int kTimeoutQuadroMs = 5000;
// Long enough for the page transition of the Material style to end.
constexpr int kTransicaoMs = 700;

// Atomic because Qt calls the message handler on whichever thread logs the message.
std::atomic<int> avisosQml{0};
// The handler that agendar replaced. Messages are passed on to it, so counting them does not
// silence them.
QtMessageHandler manipuladorAnterior = nullptr;

// Counts warnings and errors that come from QML (a QML file, or the qml/js categories).
void contarAvisos(QtMsgType tipo, const QMessageLogContext& contexto, const QString& mensagem) {
    // Three tests, because a message may come without its file name. The category must match
    // exactly: "qml" counts by its category, while "qt.qml.binding" counts only through the file
    // or through a text such as "Pagina.qml:12: ...".
    const bool deQml = (contexto.file != nullptr && QByteArray(contexto.file).endsWith(".qml")) ||
                       (contexto.category != nullptr &&
                        (qstrcmp(contexto.category, "qml") == 0 || qstrcmp(contexto.category, "js") == 0)) ||
                       mensagem.contains(QStringLiteral(".qml:"));
    // Only debug and info are left out, so warnings, critical and fatal messages count alike.
    if (tipo != QtDebugMsg && tipo != QtInfoMsg && deQml) {
        ++avisosQml;
    }
    if (manipuladorAnterior != nullptr) {
        manipuladorAnterior(tipo, contexto, mensagem);
    }
}

// Turns a route into a file name without separators: "/a/:b" loses its first character, then the
// slash becomes "_" and the colon goes, which gives "a_b". The route must begin with a slash,
// since the first character is dropped unseen.
QString nomeDoArquivo(const QString& rota) {
    QString nome = rota.mid(1);
    nome.replace(QLatin1Char('/'), QLatin1Char('_')).remove(QLatin1Char(':'));
    return nome;
}

}  // namespace

VerificacaoTelas::VerificacaoTelas(QQuickView& view, Aplicacao& aplicacao, Modo modo, QString pasta,
                                   QObject* pai)
    : QObject(pai), _view(view), _aplicacao(aplicacao), _modo(modo), _pasta(std::move(pasta)) {}

// The self-test wins when both options are given. The screenshots option needs an argument after
// it, taken as the folder whatever it looks like; as the last argument it counts as not given. On
// false, modo and pasta are left as they were.
bool VerificacaoTelas::modoPedido(const QStringList& argumentos, Modo& modo, QString& pasta) {
    if (argumentos.contains(QStringLiteral("--self-test"))) {
        modo = Modo::autoTeste;
        return true;
    }
    const qsizetype i = argumentos.indexOf(QStringLiteral("--screenshots"));
    if (i >= 0 && i + 1 < argumentos.size()) {
        modo = Modo::capturas;
        pasta = argumentos.at(i + 1);
        return true;
    }
    return false;
}

// The handler goes in at once, so QML warnings logged before the first step count too. The walk
// itself starts from a zero timer, inside the main event loop: QCoreApplication::exit, which ends
// the run, has no effect before that loop is running.
void VerificacaoTelas::agendar() {
    manipuladorAnterior = qInstallMessageHandler(contarAvisos);
    QTimer::singleShot(0, this, &VerificacaoTelas::executar);
}

// Asks for a redraw and waits until a frame reaches the screen. Returns false when none came
// within msTimeout.
bool VerificacaoTelas::aguardarQuadro(int msTimeout) {
    QEventLoop laco;
    bool desenhou = false;
    // The render thread may emit frameSwapped. With laco as the context object the lambda runs on
    // this thread instead, so desenhou needs no lock.
    const auto conexao = connect(&_view, &QQuickWindow::frameSwapped, &laco, [&] {
        desenhou = true;
        laco.quit();
    });
    // Tied to laco, so a timer still pending when the frame comes first is dropped together with
    // the loop.
    QTimer::singleShot(msTimeout, &laco, &QEventLoop::quit);
    _view.update();
    laco.exec();
    disconnect(conexao);
    return desenhou;
}

// Holds back the caller but not the interface: timers, repaints and queued calls are handled in
// the meantime, so what was read from a controller before the wait may have changed after it.
void VerificacaoTelas::aguardar(int ms) {
    QEventLoop laco;
    QTimer::singleShot(ms, &laco, &QEventLoop::quit);
    laco.exec();
    // This runs inside one turn of the main loop: the pages the stack let go are deleted here,
    // as the main loop would have done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Needs _pasta, which only the screenshots mode sets. The page transition must end first, or the
// picture would show two pages halfway. The result of the frame wait is ignored, as grabWindow
// renders the scene itself; what decides is whether the image was written.
bool VerificacaoTelas::capturar(const QString& nome) {
    aguardar(kTransicaoMs);
    aguardarQuadro(kTimeoutQuadroMs);
    const QImage imagem = _view.grabWindow();
    const QString arquivo = QDir(_pasta).filePath(nome + QStringLiteral(".png"));
    if (imagem.isNull() || !imagem.save(arquivo)) {
        std::fprintf(stderr, "Falha ao gravar %s\n", qUtf8Printable(arquivo));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(arquivo));
    return true;
}

void VerificacaoTelas::executar() {
    Navegador& navegador = *_aplicacao.navegador();
    bool ok = true;
    // Checked before any page opens: without the folder no picture could be saved, so the run ends
    // here with code 1.
    if (_modo == Modo::capturas && !QDir().mkpath(_pasta)) {
        std::fprintf(stderr, "Pasta inválida: %s\n", qUtf8Printable(_pasta));
        QCoreApplication::exit(1);
        return;
    }
    // The start-up queries first, so the pages show the data.
    aguardar(300);
    for (const Rota& rota : AppPages::routes()) {
        const bool principal = rota.indiceNavegacao >= 0;
        // The detail route needs an id in its path, so id 1 is filled in; the other routes open by
        // their names.
        const QString caminho =
            rota.nome == AppRoutes::notaDetalhe ? AppRoutes::notaDetalheFor(1) : rota.nome;
        // A main section becomes the whole stack. Any other page is pushed over the notes list, so
        // it has a page below it as in normal use; the push is not tried when the list did not
        // open.
        const bool aberta = principal ? navegador.substituirTudo(caminho)
                                      : navegador.substituirTudo(AppRoutes::notas) && navegador.push(caminho);
        if (!aberta) {
            std::fprintf(stderr, "Rota não abriu: %s\n", qUtf8Printable(caminho));
            ok = false;
            // A route that does not open fails the run but does not stop it, so one run reports
            // every such route.
            continue;
        }
        if (_modo == Modo::autoTeste) {
            if (!aguardarQuadro(kTimeoutQuadroMs)) {
                std::fprintf(stderr, "Nenhum quadro de %s\n", qUtf8Printable(caminho));
                ok = false;
            }
        } else if (principal) {
            // The call stands to the left of && so that it still runs after an earlier failure; ok
            // can only go from true to false. The same order is used in the walks. Routes outside
            // the main sections are opened here without a picture.
            ok = capturar(nomeDoArquivo(rota.nome)) && ok;
        }
    }
    // The company selector's sheet, over the notes list.
    navegador.substituirTudo(AppRoutes::notas);
    // The list's transition has to end before the sheet opens over it.
    aguardar(kTransicaoMs);
    _aplicacao.solicitarSeletor();
    if (_modo == Modo::capturas) {
        ok = capturar(QStringLiteral("seletor_empresa")) && ok;
    } else {
        aguardar(kTransicaoMs);
        ok = aguardarQuadro(kTimeoutQuadroMs) && ok;
    }
    ok = percorrerConfiguracao() && ok;
    ok = percorrerExportacao() && ok;
    ok = percorrerCatalogo() && ok;
    ok = percorrerFormularioETeclado() && ok;
    ok = percorrerEmissao() && ok;
    ok = percorrerNotas() && ok;
    ok = percorrerEmail() && ok;
    ok = percorrerJornada() && ok;
    // Back to where the application starts, and a last frame.
    navegador.substituirTudo(AppRoutes::configuracao);
    aguardar(kTransicaoMs);
    aguardarQuadro(kTimeoutQuadroMs);
    ExecutorDominio::aguardarOcioso(kTimeoutQuadroMs);

    // Read only after the last frame and the last wait, so that warnings raised late by the walks
    // are counted as well.
    const int avisos = avisosQml.load();
    if (avisos > 0) {
        std::fprintf(stderr, "%d aviso(s) ou erro(s) de QML\n", avisos);
        ok = false;
    }
    std::printf("%s: %s\n", _modo == Modo::autoTeste ? "self-test" : "screenshots", ok ? "OK" : "FALHOU");
    std::fflush(stdout);
    // Only marks the main loop to end with this code; the process leaves it once this method has
    // returned. The output was flushed before that, so the result line is already out.
    QCoreApplication::exit(ok ? 0 : 1);
}

// The closing step of a scene in either mode. With screenshots it fails when the picture cannot be
// written, in the self-test when no frame comes within 5 s after the transition, and the name is
// then unused.
bool VerificacaoTelas::concluir(const QString& nome) {
    if (_modo == Modo::capturas) {
        return capturar(nome);
    }
    aguardar(kTransicaoMs);
    return aguardarQuadro(kTimeoutQuadroMs);
}

// Opens the settings page as the only one on the stack and waits for its data. Returns false when
// the route does not open, when the controller is of another type, or when it is still loading
// after 5 s. After true, callers can cast the top page's controller again and count on the result.
bool VerificacaoTelas::abrirConfiguracao(const QVariantMap& argumentos) {
    Navegador& navegador = *_aplicacao.navegador();
    if (!navegador.substituirTudo(AppRoutes::configuracao, argumentos)) {
        std::fprintf(stderr, "Rota não abriu: %s\n", qUtf8Printable(AppRoutes::configuracao));
        return false;
    }
    aguardar(kTransicaoMs);
    auto* controlador = qobject_cast<ConfiguracaoController*>(navegador.topo()->controlador());
    return controlador != nullptr &&
           aguardarAte([controlador] { return !controlador->carregando(); }, kTimeoutQuadroMs);
}

// Scrolls the list so that the named item sits 16 pixels below its top edge. A list or item that
// is not found leaves the view as it is, without failing the run.
void VerificacaoTelas::rolarAte(const QString& objeto, const QString& nomeLista) {
    QQuickItem* raiz = _view.rootObject();
    auto* lista = raiz ? raiz->findChild<QQuickItem*>(nomeLista) : nullptr;
    auto* alvo = raiz ? raiz->findChild<QQuickItem*>(objeto) : nullptr;
    if (lista == nullptr || alvo == nullptr) {
        return;
    }
    auto* conteudo = lista->property("contentItem").value<QQuickItem*>();
    // A list shorter than its view would give a negative limit, so it is held at 0.
    const qreal maximo = qMax<qreal>(0, lista->property("contentHeight").toReal() - lista->height());
    // Measured against the content item, so the position does not depend on the current scroll.
    // For an item at 900 in a content of 1200 seen through a height of 700, y is 884 and the limit
    // 500, so the list stops at 500, its end.
    const qreal y = conteudo ? alvo->mapToItem(conteudo, QPointF(0, 0)).y() - 16 : 0;
    lista->setProperty("contentY", qBound<qreal>(0, y, maximo));
}

bool VerificacaoTelas::percorrerConfiguracao() {
    bool ok = abrirConfiguracao({{QStringLiteral("novaEmpresa"), true}}) &&
              concluir(QStringLiteral("configuracao_nova"));

    // A DPS imported into the new form: no provider name in it (the usual case), so the name
    // is asked; an ME/EPP, so the regime de apuração shows. Then a special regime the API
    // refuses with that regime de apuração (E0175): nothing is saved.
    if (ok) {
        // Not null here: ok is true only when abrirConfiguracao has already made this same cast
        // succeed.
        auto* nova = qobject_cast<ConfiguracaoController*>(_aplicacao.navegador()->topo()->controlador());
        PrestadorXml dps;
        dps.cnpj = "12345678000195";
        dps.codigoMunicipioIbge = "4205407";
        dps.opcaoSimplesNacional = 3;
        dps.regimeApuracaoSimplesNacional = 1;
        dps.pTotTribSnEscalada = 600;
        dps.email = "contato@acme.example";
        dps.nomeArquivo = "dps.xml";
        nova->importarPrestador(dps, [](bool) {});
        rolarAte(QStringLiteral("campoRazaoSocial"));
        ok = concluir(QStringLiteral("configuracao_importacao_sem_nome")) && ok;
        nova->definirRazaoSocial(QStringLiteral("ACME Serviços de Tecnologia Ltda"));
        nova->definirRegimeEspecialTributacao(6);
        nova->salvarEmpresa();
        // The result is not used: if no error shows up within 5 s, the picture is taken all the
        // same and shows the page as it stands.
        aguardarAte([nova] { return !nova->salvando() && !nova->erroSalvar().isEmpty(); }, kTimeoutQuadroMs);
        rolarAte(QStringLiteral("campoRegimeApuracao"));
        ok = concluir(QStringLiteral("configuracao_regime_recusado")) && ok;
    }

    // One company of each certificate state worth showing, as the database has them.
    auto* empresas = _aplicacao.empresaAtiva();
    // Set once a company in that state has been shown, so each state gives at most one picture.
    // With states valid, valid, expiring, the first and the third company are shown; companies in
    // other states are opened but not pictured.
    bool valido = false;
    bool expirando = false;
    // A copy, because opening each page runs the event loop, during which the controller's own
    // list may change.
    const std::vector<Empresa> lista = empresas ? empresas->listaEmpresas() : std::vector<Empresa>{};
    for (const Empresa& empresa : lista) {
        if (!abrirConfiguracao({{QStringLiteral("empresaId"), QVariant::fromValue<qint64>(empresa.id)}})) {
            ok = false;
            continue;
        }
        const auto* controlador =
            qobject_cast<ConfiguracaoController*>(_aplicacao.navegador()->topo()->controlador());
        const auto estado = controlador->certificadoEstado();
        const bool mostrar = (estado == CertificadoEstado::valido && !valido) ||
                             (estado == CertificadoEstado::expiraEmBreve && !expirando);
        if (mostrar) {
            rolarAte(QStringLiteral("statusCertificado"));
            const bool ehValido = estado == CertificadoEstado::valido;
            ok = concluir(ehValido ? QStringLiteral("configuracao_certificado_valido")
                                   : QStringLiteral("configuracao_certificado_expirando")) &&
                 ok;
            (ehValido ? valido : expirando) = true;
        }
    }

    // The comparison dialog, with an XML of the active company whose other data differ.
    if (empresas && empresas->empresaAtiva() && abrirConfiguracao({})) {
        auto* controlador =
            qobject_cast<ConfiguracaoController*>(_aplicacao.navegador()->topo()->controlador());
        const Empresa& ativa = *empresas->empresaAtiva();
        PrestadorXml prestador;
        // Must be the company's own CNPJ: a different one brings up the divergence question, which
        // percorrerFormularioETeclado shows, instead of the comparison.
        prestador.cnpj = ativa.cnpj;
        prestador.razaoSocial = ativa.razaoSocial + " - MATRIZ";
        prestador.codigoMunicipioIbge = ativa.codigoMunicipioIbge;
        // Always differs from the stored value: 1 becomes 3, and anything else becomes 1.
        prestador.opcaoSimplesNacional = ativa.opcaoSimplesNacional == 1 ? 3 : 1;
        prestador.inscricaoMunicipal = "98765";
        prestador.email = "fiscal@" + ativa.email.substr(ativa.email.find('@') + 1);
        prestador.telefone = "1132105000";
        prestador.nomeArquivo = "nfse.xml";
        controlador->importarPrestador(prestador, [](bool) {});
        ok = concluir(QStringLiteral("configuracao_comparativo")) && ok;
        // Closes the comparison without taking the values of the XML, so the next walk does not
        // start under an open dialog.
        controlador->cancelarComparativo();
    }
    return ok;
}

// --- Customer and service forms -------------------------------------------------------------

bool VerificacaoTelas::abrirFormulario(const QString& lista, const QString& formulario,
                                       const QVariantMap& argumentos) {
    // The list goes below the form, as when the user opens the form from it. A false result means
    // only that one of the two routes did not open; the waits that follow do not change it.
    Navegador& navegador = *_aplicacao.navegador();
    if (!navegador.substituirTudo(lista) || !navegador.push(formulario, argumentos)) {
        std::fprintf(stderr, "Rota não abriu: %s\n", qUtf8Printable(formulario));
        return false;
    }
    aguardar(kTransicaoMs);
    ExecutorDominio::aguardarOcioso(kTimeoutQuadroMs);
    // One more short run of the event loop: calls queued to this thread by the work just awaited
    // are handled only while the loop is running.
    aguardar(50);
    return true;
}

// Types into a field as the keyboard would (the autocomplete opens only for typing).
void VerificacaoTelas::digitar(const QString& objeto, const QString& texto) {
    QQuickItem* raiz = _view.rootObject();
    auto* campo = raiz ? raiz->findChild<QQuickItem*>(objeto) : nullptr;
    // The named item is a wrapper whose property "campo" holds the real editor, and that is what
    // must have the focus.
    auto* editor = campo ? campo->property("campo").value<QQuickItem*>() : nullptr;
    if (editor == nullptr) {
        return;
    }
    editor->forceActiveFocus();
    for (const QChar c : texto) {
        // Carries only the character, with key code 0. The events go to the window, which hands
        // them to the item with the focus, so forceActiveFocus has to come before them.
        QKeyEvent pressionar(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent soltar(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&_view, &pressionar);
        QCoreApplication::sendEvent(&_view, &soltar);
    }
}

// A customer abroad at the narrowest window: the messages of an empty save, then filled in.
bool VerificacaoTelas::capturarTomadorExterior(TomadorFormController& tomador) {
    // Takes pictures directly through capturar, so it may only be called in the screenshots mode.
    // The width of 390 is for this method alone: the former size is put back at the end.
    const QSize tamanho = _view.size();
    _view.resize(390, 844);
    tomador.definirTipoDocumento(TomadorFormValores::kExterior);
    tomador.salvar();
    rolarAte(QStringLiteral("secaoExterior"), QStringLiteral("formularioTomador"));
    bool ok = capturar(QStringLiteral("tomador_form_exterior_validacao"));
    tomador.definirCampo(QStringLiteral("paisIso"), QStringLiteral("GB"));
    tomador.definirMotivoSemNif(1);
    tomador.definirCampo(QStringLiteral("codigoPostalExterior"), QStringLiteral("NW1 6XE"));
    tomador.definirCampo(QStringLiteral("cidadeExterior"), QStringLiteral("Londres"));
    tomador.definirCampo(QStringLiteral("estadoProvinciaExterior"), QStringLiteral("Inglaterra"));
    // Values set from code move no focus, so the step that follows leaving a field is called by
    // hand for each one.
    for (const auto* campo :
         {"paisIso", "nif", "codigoPostalExterior", "cidadeExterior", "estadoProvinciaExterior"}) {
        tomador.sairDoCampo(QString::fromLatin1(campo));
    }
    rolarAte(QStringLiteral("secaoExterior"), QStringLiteral("formularioTomador"));
    ok = capturar(QStringLiteral("tomador_form_exterior")) && ok;
    rolarAte(QStringLiteral("salvarTomador"), QStringLiteral("formularioTomador"));
    ok = capturar(QStringLiteral("tomador_form_exterior_endereco")) && ok;
    _view.resize(tamanho);
    return ok;
}

bool VerificacaoTelas::percorrerCatalogo() {
    bool ok = abrirFormulario(AppRoutes::tomadores, AppRoutes::tomadorForm, {}) &&
              concluir(QStringLiteral("tomador_form_novo"));
    // If the form did not open, another page is on top and the cast gives null: the form's steps
    // are skipped, and ok is already false.
    auto* tomador = qobject_cast<TomadorFormController*>(_aplicacao.navegador()->topo()->controlador());
    if (tomador != nullptr) {
        tomador->salvar();
        ok = concluir(QStringLiteral("tomador_form_validacao")) && ok;
    }
    // The lookup reaches the outside service: only when making screenshots.
    if (tomador != nullptr && _modo == Modo::capturas) {
        tomador->definirTipoDocumento(2);
        tomador->onDocumentoChanged(QStringLiteral("11222333000181"));
        tomador->buscarCnpjAtual();
        aguardar(200);
        aguardarQuadro(kTimeoutQuadroMs);
        ok = capturar(QStringLiteral("tomador_form_buscando")) && ok;
        // At most 200 turns of 100 ms, about 20 s. The picture follows in either case, so a lookup
        // that never ends does not hang the run.
        for (int espera = 0; tomador->buscandoCnpj() && espera < 20000; espera += 100) {
            aguardar(100);
        }
        ok = capturar(QStringLiteral("tomador_form_preenchido")) && ok;
        tomador->onDocumentoChanged(QStringLiteral("45723174000110"));
        tomador->buscarCnpjAtual();
        for (int espera = 0; tomador->buscandoCnpj() && espera < 20000; espera += 100) {
            aguardar(100);
        }
        ok = capturar(QStringLiteral("tomador_form_busca_falhou")) && ok;
        ok = capturarTomadorExterior(*tomador) && ok;
    }
    // Editing the first customer of the list, when there is one.
    if (_aplicacao.navegador()->substituirTudo(AppRoutes::tomadores)) {
        aguardar(kTransicaoMs);
        ExecutorDominio::aguardarOcioso(kTimeoutQuadroMs);
        aguardar(50);
        auto* lista = qobject_cast<TomadoresListController*>(_aplicacao.navegador()->topo()->controlador());
        if (lista != nullptr && !lista->lista().empty()) {
            // The id is read from the list while building the argument, before the call replaces
            // the stack and with it the page whose controller holds that list. An empty list skips
            // this scene without failing.
            ok = abrirFormulario(
                     AppRoutes::tomadores, AppRoutes::tomadorForm,
                     {{QStringLiteral("id"), QVariant::fromValue<qint64>(lista->lista().front().id)}}) &&
                 concluir(QStringLiteral("tomador_form_edicao")) && ok;
        }
    }

    ok = abrirFormulario(AppRoutes::servicos, AppRoutes::servicoForm, {}) &&
         concluir(QStringLiteral("servico_form_novo")) && ok;
    auto* servico = qobject_cast<ServicoFormController*>(_aplicacao.navegador()->topo()->controlador());
    if (servico != nullptr) {
        servico->salvar();
        ok = concluir(QStringLiteral("servico_form_validacao")) && ok;
        servico->definirCampo(QStringLiteral("codigoTributacaoNacionalIss"), QStringLiteral("999999"));
        digitar(QStringLiteral("campoNbs"), QStringLiteral("1150"));
        ok = concluir(QStringLiteral("servico_form_autocomplete")) && ok;
    }
    return ok;
}

}  // namespace quenora

namespace quenora {

bool VerificacaoTelas::percorrerExportacao() {
    Navegador& navegador = *_aplicacao.navegador();
    if (!navegador.substituirTudo(AppRoutes::notas) || !navegador.push(AppRoutes::exportacao)) {
        std::fprintf(stderr, "Rota não abriu: %s\n", qUtf8Printable(AppRoutes::exportacao));
        return false;
    }
    aguardar(kTransicaoMs);
    auto* controlador = qobject_cast<ExportacaoController*>(navegador.topo()->controlador());
    if (controlador == nullptr) {
        return false;
    }
    bool ok = concluir(QStringLiteral("exportacao"));

    // A range from the first day of last year to today: every recent note.
    const QDate hoje = QDate::currentDate();
    controlador->definirModo(static_cast<int>(ModoFiltroExportacao::intervalo));
    controlador->definirDataInicio(QDate(hoje.year() - 1, 1, 1).toString(Qt::ISODate));
    controlador->definirDataFim(hoje.toString(Qt::ISODate));
    QObject* seletor =
        _view.rootObject() ? _view.rootObject()->findChild<QObject*>(QStringLiteral("seletorData")) : nullptr;
    if (seletor != nullptr) {
        // A QML function with untyped parameters takes them as QVariant, hence the double
        // wrapping; a plain QString argument would not match its signature.
        QMetaObject::invokeMethod(seletor, "abrir", Q_ARG(QVariant, QVariant(controlador->dataFimIso())));
        ok = concluir(QStringLiteral("exportacao_seletor_data")) && ok;
        QMetaObject::invokeMethod(seletor, "close");
    }
    ok = concluir(QStringLiteral("exportacao_intervalo")) && ok;
    if (_modo != Modo::capturas) {
        return ok;  // the self-test writes no zip and opens no file manager
    }

    // The progress, held still: the export waits for the database while the UI thread holds
    // it, from the moment the total is known.
    auto db = _aplicacao.registro().find<AppDatabase>();
    bool capturado = false;
    const auto conexao = connect(controlador, &ExportacaoController::progressoChanged, this, [&] {
        if (capturado || controlador->totalNotas() == 0) {
            return;
        }
        // Set before the capture, not after: capturing runs a nested event loop that may deliver
        // progressoChanged again, and a second capture would start inside the first.
        capturado = true;
        db->transaction([&] { ok = capturar(QStringLiteral("exportacao_progresso")) && ok; });
    });
    bool terminou = false;
    controlador->exportar([&] { terminou = true; });
    aguardarAte([&] { return terminou; }, 4 * kTimeoutQuadroMs);
    // The lambda refers to locals of this method, so the connection has to end before they do.
    disconnect(conexao);
    ok = terminou && ok;
    rolarAte(QStringLiteral("exportacaoConcluida"), QStringLiteral("listaExportacao"));
    // An export that ended with an error still gets its picture, under another name. What lowers
    // ok here is an export that did not finish in time or a picture that was not written.
    ok = capturar(controlador->erro().isEmpty() ? QStringLiteral("exportacao_resultado")
                                                : QStringLiteral("exportacao_erro")) &&
         ok;
    return ok;
}

bool VerificacaoTelas::percorrerFormularioETeclado() {
    if (!abrirConfiguracao({{QStringLiteral("novaEmpresa"), true}})) {
        return false;
    }
    auto* controlador = qobject_cast<ConfiguracaoController*>(_aplicacao.navegador()->topo()->controlador());
    QQuickItem* raiz = _view.rootObject();

    // An empty form saved: the messages under the fields and next to the button.
    controlador->definirRazaoSocial(QStringLiteral("Oficina Exemplo Ltda"));
    controlador->definirCodigoMunicipioIbge(QStringLiteral("1234567"));
    controlador->definirTelefone(QStringLiteral("1199"));
    controlador->salvarEmpresa();
    aguardar(kTransicaoMs);
    rolarAte(QStringLiteral("campoEmail"));
    bool ok = concluir(QStringLiteral("configuracao_salvar_recusado"));

    // The keyboard's focus on the save button shows its ring.
    if (auto* salvar = raiz ? raiz->findChild<QQuickItem*>(QStringLiteral("salvarEmpresa")) : nullptr) {
        // The focus reason matters: Qt Quick Controls turn on visualFocus for keyboard reasons
        // such as Tab, and not for focus given for other reasons.
        salvar->forceActiveFocus(Qt::TabFocusReason);
        ok = concluir(QStringLiteral("foco_teclado")) && ok;
    }

    // The application's own open dialog (no desktop portal here), in Portuguese.
    controlador->importarXml();
    aguardar(kTransicaoMs);
    ok = concluir(QStringLiteral("dialogo_arquivo")) && ok;
    // Without this the file dialog would stay open over the scenes that follow.
    if (auto* dialogo = raiz ? raiz->findChild<QObject*>(QStringLiteral("dialogoXml")) : nullptr) {
        QMetaObject::invokeMethod(dialogo, "reject");
    }
    aguardar(kTransicaoMs);

    // The window at its minimum size with the CNPJ divergence question open.
    const QSize tamanho = _view.size();
    // Resized before the page opens, so that it is laid out at this size from the start; the
    // former size returns at the end of the method.
    _view.resize(JanelaPrincipal::kTamanhoMinimo);
    ok = abrirConfiguracao({}) && ok;
    auto* configuracao = qobject_cast<ConfiguracaoController*>(_aplicacao.navegador()->topo()->controlador());
    // Without a company there is no CNPJ to diverge from, so only the plain page at the minimum
    // size is pictured.
    if (configuracao != nullptr && configuracao->temEmpresa()) {
        PrestadorXml outro;
        outro.cnpj = "12345678000195";
        outro.razaoSocial = "ACME SERVIÇOS DE TECNOLOGIA LTDA";
        outro.codigoMunicipioIbge = "4205407";
        outro.opcaoSimplesNacional = 3;
        outro.nomeArquivo = "nfse.xml";
        configuracao->importarPrestador(outro, [](bool) {});
        ok = concluir(QStringLiteral("dialogo_divergencia_minimo")) && ok;
        // Answered as the user does, through the dialog's own button.
        auto* cancelar = _view.contentItem()->findChild<QQuickItem*>(QStringLiteral("botaoCancelar"));
        if (cancelar != nullptr) {
            QMetaObject::invokeMethod(cancelar, "clicked");
        }
        aguardar(kTransicaoMs * 2);
    }
    ok = concluir(QStringLiteral("configuracao_minimo")) && ok;
    _view.resize(tamanho);
    return ok;
}

// --- The issuing page ---------------------------------------------------------------------------

bool VerificacaoTelas::aguardarAte(const std::function<bool()>& pronto, int msTimeout) {
    // The condition is tested before the first wait, so one that already holds costs nothing. The
    // limit counts the nominal 50 ms steps, not the clock: 5000 gives at most 100 of them. The
    // condition is called many times, and once more at the end, so it must have no side effects.
    for (int espera = 0; !pronto() && espera < msTimeout; espera += 50) {
        aguardar(50);
    }
    return pronto();
}

// The gate for whatever really sends a note: percorrerEmissao stops before its send without it,
// and percorrerJornada does nothing. It needs the screenshots mode, the address variable set (its
// value is not looked at) and an active company whose ambienteAtivo is 2. Loosening any of the
// three could let a demonstration note go out to a real service.
bool VerificacaoTelas::capturandoContraSandbox() {
    std::optional<Empresa> empresa;
    if (auto* ativa = _aplicacao.empresaAtiva()) {
        empresa = ativa->empresaAtiva();
    }
    const bool sandbox =
        qEnvironmentVariableIsSet("QUENORA_SEFIN_URL_HOMOLOGACAO") && empresa && empresa->ambienteAtivo == 2;
    return _modo == Modo::capturas && sandbox;
}

bool VerificacaoTelas::percorrerEmissao() {
    Navegador& navegador = *_aplicacao.navegador();
    if (!navegador.substituirTudo(AppRoutes::emissao)) {
        std::fprintf(stderr, "Rota não abriu: %s\n", qUtf8Printable(AppRoutes::emissao));
        return false;
    }
    aguardar(kTransicaoMs);
    auto* c = qobject_cast<EmissaoController*>(navegador.topo()->controlador());
    if (c == nullptr) {
        return false;
    }
    // Both lists must have an entry, since index 0 of each is selected next.
    const bool listas = aguardarAte(
        [c] {
            return !c->tomador()->carregando() && c->tomador()->quantidade() > 0 &&
                   c->servico()->quantidade() > 0;
        },
        kTimeoutQuadroMs);
    if (!listas) {
        return true;  // no customer or service to fill the form with: the route loop drew it
    }
    c->tomador()->selecionarIndice(0);
    c->selecionarServicoIndice(0);
    bool ok = concluir(QStringLiteral("emissao_formulario"));
    if (c->podeReterIss()) {
        c->alterarRetencaoIss(true);
        c->atualizarAliquotaIss(QStringLiteral("2,00"));
        rolarAte(QStringLiteral("previaIss"), QStringLiteral("formEmissao"));
        ok = concluir(QStringLiteral("emissao_retencao_iss")) && ok;
        // Undone after the picture, so that the note sent further down goes without the
        // withholding.
        c->alterarRetencaoIss(false);
        rolarAte(QStringLiteral("buscaTomador"), QStringLiteral("formEmissao"));
    }
    ok = capturarGruposDaEmissao(*c) && ok;

    // Issuing sends a note: only to a local sandbox (an overridden test-environment address)
    // and only while taking screenshots. The sandbox is started with a delay on the first send
    // and a rejection on the second.
    if (!capturandoContraSandbox()) {
        return ok;
    }
    c->emitir();
    // Ends when the sending stage is reached or when the issue is already over. In the second case
    // emitindo is false and the progress picture is skipped, which is no failure: a quick answer
    // simply leaves nothing to show.
    if (aguardarAte([c] { return !c->emitindo() || c->etapa().startsWith(QStringLiteral("Enviando")); },
                    kTimeoutQuadroMs) &&
        c->emitindo()) {
        ok = concluir(QStringLiteral("emissao_carregando")) && ok;
    }
    aguardarAte([c] { return !c->emitindo(); }, 6 * kTimeoutQuadroMs);
    // The second send relies on the sandbox having answered the first, so a failure here ends the
    // walk at once.
    if (!c->sucesso()) {
        std::fprintf(stderr, "Emissão de demonstração falhou: %s\n", qUtf8Printable(c->erro()));
        return false;
    }
    ok = concluir(QStringLiteral("emissao_sucesso")) && ok;

    // Clears the form for the second send, which is why the customer and the service are selected
    // again. That send is the one expected to be refused, so sucesso is not checked after it.
    c->limpar();
    aguardar(kTransicaoMs);
    c->tomador()->selecionarIndice(0);
    c->selecionarServicoIndice(0);
    c->emitir();
    aguardarAte([c] { return !c->emitindo(); }, 6 * kTimeoutQuadroMs);
    aguardar(kTransicaoMs);
    rolarAte(QStringLiteral("erroEmissao"), QStringLiteral("formEmissao"));
    return concluir(QStringLiteral("emissao_erro")) && ok;
}

}  // namespace quenora

namespace quenora {

// Three outcomes: nullopt when the list page could not be used, false when the search did not
// answer within 5 s, true when it did. percorrerNotas accepts only true, while percorrerJornada
// goes on with false as well, so testing the optional alone is not the same as testing its value.
std::optional<bool> VerificacaoTelas::buscarNaListaDeNotas(const QString& texto) {
    Navegador& navegador = *_aplicacao.navegador();
    if (!navegador.substituirTudo(AppRoutes::notas)) {
        return std::nullopt;
    }
    aguardar(kTransicaoMs);
    auto* lista = qobject_cast<NotasListController*>(navegador.topo()->controlador());
    if (lista == nullptr) {
        return std::nullopt;
    }
    // Shared: a search that answers after the wait still has somewhere to say so.
    auto pronto = std::make_shared<bool>(false);
    lista->buscar(texto, [pronto] { *pronto = true; });
    return aguardarAte([pronto] { return *pronto; }, kTimeoutQuadroMs);
}

// Pushes the detail over whatever is on top, so callers put the notes list there first. nullopt
// means the route did not open; a null pointer inside the optional means it opened with a
// controller of another type, so callers must check the pointer before using it. A page still
// loading after 5 s is returned all the same.
std::optional<NotaDetalheController*> VerificacaoTelas::abrirDetalheDeNota(std::int64_t id) {
    Navegador& navegador = *_aplicacao.navegador();
    if (!navegador.push(AppRoutes::notaDetalheFor(id))) {
        return std::nullopt;
    }
    aguardar(kTransicaoMs);
    auto* detalhe = qobject_cast<NotaDetalheController*>(navegador.topo()->controlador());
    aguardarAte([detalhe] { return detalhe == nullptr || !detalhe->carregando(); }, kTimeoutQuadroMs);
    return detalhe;
}

// Runs the reading on the calling thread and turns a missing database, or an exception thrown
// while reading, into a message and false. When it throws halfway, leitura may already have filled
// part of its results, so callers drop them on false.
bool VerificacaoTelas::lerNotas(const std::function<void(AppDatabase&)>& leitura) {
    try {
        const auto db = _aplicacao.registro().encontrarSeRegistrado<AppDatabase>();
        if (!db) {
            std::fprintf(stderr, "Notas não lidas: sem banco de dados\n");
            return false;
        }
        leitura(*db);
        return true;
    } catch (const std::exception& erro) {
        std::fprintf(stderr, "Notas não lidas: %s\n", erro.what());
        return false;
    }
}

bool VerificacaoTelas::percorrerNotas() {
    Navegador& navegador = *_aplicacao.navegador();
    bool ok = true;
    auto buscar = [&](const QString& texto, const QString& nome) {
        // Comparing the optional with true rejects both nullopt and false.
        if (buscarNaListaDeNotas(texto) != true) {
            return false;
        }
        // The field shows what was searched, as when it was typed.
        if (auto* campo = _view.rootObject()->findChild<QQuickItem*>(QStringLiteral("campoBusca"))) {
            campo->setProperty("text", texto);
        }
        return concluir(nome);
    };
    ok = buscar(QStringLiteral("2025-03"), QStringLiteral("notas_filtrada")) && ok;
    ok = buscar(QStringLiteral("Zeta Engenharia"), QStringLiteral("notas_vazia")) && ok;

    // The first note of each status, as the database has them.
    std::vector<std::pair<int, std::int64_t>> porStatus;
    // The rows are gathered first and the pages opened afterwards, so no query is left open while
    // the pages run their own. With notes 1 and 2 in status 2 and note 3 in status 4, the pairs
    // are (2, 1) and (4, 3).
    const bool lidas = lerNotas([&](AppDatabase& db) {
        for (const auto& linha :
             db.select("SELECT status, MIN(id) FROM notas GROUP BY status ORDER BY status")) {
            porStatus.emplace_back(linha.ler<int>(0), linha.ler<std::int64_t>(1));
        }
    });
    if (!lidas) {
        return false;
    }
    for (const auto& [status, id] : porStatus) {
        // Going back to the list each time keeps the depth at two pages instead of piling one
        // detail upon another.
        const auto aberto =
            navegador.substituirTudo(AppRoutes::notas) ? abrirDetalheDeNota(id) : std::nullopt;
        if (!aberto) {
            ok = false;
            continue;
        }
        NotaDetalheController* detalhe = *aberto;
        // The actions card is the last: scrolled into view.
        if (auto* cartoes = _view.rootObject()->findChild<QQuickItem*>(QStringLiteral("cartoesNota"))) {
            // A frame is awaited first because contentHeight is only right once the cards have
            // been laid out.
            aguardarQuadro(kTimeoutQuadroMs);
            cartoes->setProperty(
                "contentY", qMax<qreal>(0, cartoes->property("contentHeight").toReal() - cartoes->height()));
        }
        ok = concluir(QStringLiteral("nota_detalhe_") + QString::number(status)) && ok;
        if (status == 2) {
            // The cancellation dialog, with "Erro na Emissão" chosen and a justification that
            // breaks the API's text rule.
            auto* dialogo = _view.rootObject()->findChild<QObject*>(QStringLiteral("dialogoCancelamento"));
            auto* campo = _view.rootObject()->findChild<QObject*>(QStringLiteral("campoMotivo"));
            auto* escolha = _view.rootObject()->findChild<QObject*>(QStringLiteral("escolhaMotivo"));
            if (dialogo != nullptr && campo != nullptr && escolha != nullptr && detalhe != nullptr) {
                QMetaObject::invokeMethod(dialogo, "open");
                escolha->setProperty("currentIndex", 0);
                const QString motivo = QStringLiteral("Emitida com valor errado 📄");
                campo->setProperty("text", motivo);
                // Setting the text from code is not typing, so the controller is given the
                // justification directly.
                detalhe->normalizarMotivo(motivo);
                ok = concluir(QStringLiteral("nota_cancelamento")) && ok;
                QMetaObject::invokeMethod(dialogo, "close");
            } else {
                // Here a missing item fails the run, unlike rolarAte or digitar, which pass over
                // one in silence.
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace quenora

// --- A user's main steps, for the README ---------------------------------------------------------

namespace quenora {

bool VerificacaoTelas::percorrerJornada() {
    if (!capturandoContraSandbox()) {
        // Skipping the journey is not a failure.
        return true;
    }
    Navegador& navegador = *_aplicacao.navegador();
    // Every note; the picture is taken even when the search has not answered in time.
    if (!buscarNaListaDeNotas(QString())) {
        return false;
    }
    bool ok = concluir(QStringLiteral("jornada_notas"));

    std::optional<std::int64_t> recente;
    const bool lida = lerNotas([&](AppDatabase& db) {
        if (const auto linha = db.selectUm("SELECT MAX(id) FROM notas WHERE status = 2")) {
            // MAX over no rows still gives one row, holding NULL. Reading it as an optional keeps
            // "no such note" apart from a failed reading, which lerNotas reports with false.
            recente = linha->ler<std::optional<std::int64_t>>(0);
        }
    });
    if (!lida) {
        return false;
    }
    if (!recente) {
        std::fprintf(stderr, "Nenhuma nota autorizada para a jornada\n");
        return false;
    }
    if (!abrirDetalheDeNota(*recente)) {
        return false;
    }
    ok = concluir(QStringLiteral("jornada_nota_detalhe")) && ok;

    // The current month, the one the notes were issued in.
    if (!navegador.substituirTudo(AppRoutes::notas) || !navegador.push(AppRoutes::exportacao)) {
        return false;
    }
    aguardar(kTransicaoMs);
    auto* exportacao = qobject_cast<ExportacaoController*>(navegador.topo()->controlador());
    if (exportacao == nullptr) {
        return false;
    }
    bool terminou = false;
    exportacao->exportar([&] { terminou = true; });
    aguardarAte([&] { return terminou; }, 4 * kTimeoutQuadroMs);
    ExecutorDominio::aguardarOcioso(kTimeoutQuadroMs);
    rolarAte(QStringLiteral("exportacaoConcluida"), QStringLiteral("listaExportacao"));
    // Evaluated from left to right: the picture is taken only when the export ended in time and
    // without error, and an earlier failure in ok still counts.
    return terminou && exportacao->erro().isEmpty() && concluir(QStringLiteral("jornada_exportacao")) && ok;
}

bool VerificacaoTelas::capturarGruposDaEmissao(EmissaoController& c) {
    if (_modo != Modo::capturas) {
        return true;
    }
    QQuickItem* raiz = _view.rootObject();
    const QSize tamanho = _view.size();
    // Only the width changes, to 390; it is put back after the last picture.
    _view.resize(390, tamanho.height());
    GruposNotaController& g = *c.grupos();
    // One picture: the object name of the section to open, the name of the file, and the step that
    // fills in the values.
    struct Quadro {
        const char* secao;
        const char* arquivo;
        std::function<void()> preencher;
    };
    // The order matters, as the values pile up in the same controller. The discounts entry sets
    // the taxation back to kTribIssqnTributavel after the export and immunity entries, and the
    // federal withholdings are then filled in on top of that state.
    const Quadro quadros[] = {
        {"secaoTributacao", "emissao_tributacao_exportacao",
         [&g] {
             g.definirTribIssqn(kTribIssqnExportacao);
             g.definirPaisResultado(QStringLiteral("US"));
         }},
        {"secaoTributacao", "emissao_tributacao_imunidade",
         [&g] {
             g.definirTribIssqn(kTribIssqnImunidade);
             g.definirTipoImunidade(3);
         }},
        {"secaoDescontos", "emissao_descontos",
         [&g] {
             g.definirTribIssqn(kTribIssqnTributavel);
             g.definirDescontoIncondicionado(QStringLiteral("100,00"));
             g.definirDescontoCondicionado(QStringLiteral("25,50"));
         }},
        {"secaoRetencoesFederais", "emissao_retencoes_federais",
         [&g] {
             g.definirRetencaoIrrf(QStringLiteral("22,50"));
             g.definirRetencaoCsll(QStringLiteral("15,00"));
             g.definirRetencaoCp(QStringLiteral("165,00"));
             g.definirCstPisCofins(QStringLiteral("01"));
             g.definirAliquotaPis(QStringLiteral("0,65"));
             g.definirAliquotaCofins(QStringLiteral("3,00"));
             g.definirPisCofinsRetido(true);
         }},
    };
    bool ok = true;
    for (const auto& quadro : quadros) {
        auto* secao = raiz ? raiz->findChild<QQuickItem*>(QString::fromLatin1(quadro.secao)) : nullptr;
        if (secao == nullptr) {
            std::fprintf(stderr, "Seção não encontrada: %s\n", quadro.secao);
            ok = false;
            continue;
        }
        quadro.preencher();
        // Opened for its own picture and closed right after, so the next section is not pushed
        // down by this one.
        secao->setProperty("aberta", true);
        aguardar(kTransicaoMs);
        rolarAte(QString::fromLatin1(quadro.secao), QStringLiteral("formEmissao"));
        ok = capturar(QString::fromLatin1(quadro.arquivo)) && ok;
        secao->setProperty("aberta", false);
    }
    // percorrerEmissao may send a note right after this, so the sample discounts and withholdings
    // must be cleared or they would go into it.
    g.limpar();
    _view.resize(tamanho);
    rolarAte(QStringLiteral("buscaTomador"), QStringLiteral("formEmissao"));
    return ok;
}

}  // namespace quenora
