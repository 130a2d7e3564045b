#include "app/verificacao_telas.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include "app/aplicacao.h"
#include "app/executor_dominio.h"
#include "app/routes/app_pages.h"
#include "app/routes/app_routes.h"
#include "app/routes/pagina_contexto.h"
#include "data/db/database.h"
#include "ui/pages/configuracao/configuracao_controller.h"
#include "ui/pages/nota_detalhe/nota_detalhe_controller.h"
#include "ui/pages/notas_list/notas_list_controller.h"

namespace quenora {

namespace {

constexpr int kTimeoutQuadroMs = 5000;
// Long enough for the page transition of the Material style to end.
constexpr int kTransicaoMs = 700;

std::atomic<int> avisosQml{0};
QtMessageHandler manipuladorAnterior = nullptr;

// Counts warnings and errors that come from QML (a QML file, or the qml/js categories).
void contarAvisos(QtMsgType tipo, const QMessageLogContext& contexto, const QString& mensagem) {
    const bool deQml = (contexto.file != nullptr && QByteArray(contexto.file).endsWith(".qml")) ||
                       (contexto.category != nullptr &&
                        (qstrcmp(contexto.category, "qml") == 0 || qstrcmp(contexto.category, "js") == 0)) ||
                       mensagem.contains(QStringLiteral(".qml:"));
    if (tipo != QtDebugMsg && tipo != QtInfoMsg && deQml) {
        ++avisosQml;
    }
    if (manipuladorAnterior != nullptr) {
        manipuladorAnterior(tipo, contexto, mensagem);
    }
}

QString nomeDoArquivo(const QString& rota) {
    QString nome = rota.mid(1);
    nome.replace(QLatin1Char('/'), QLatin1Char('_')).remove(QLatin1Char(':'));
    return nome;
}

}  // namespace

VerificacaoTelas::VerificacaoTelas(QQuickView& view, Aplicacao& aplicacao, Modo modo, QString pasta,
                                   QObject* pai)
    : QObject(pai), _view(view), _aplicacao(aplicacao), _modo(modo), _pasta(std::move(pasta)) {}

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

void VerificacaoTelas::agendar() {
    manipuladorAnterior = qInstallMessageHandler(contarAvisos);
    QTimer::singleShot(0, this, &VerificacaoTelas::executar);
}

bool VerificacaoTelas::aguardarQuadro(int msTimeout) {
    QEventLoop laco;
    bool desenhou = false;
    const auto conexao = connect(&_view, &QQuickWindow::frameSwapped, &laco, [&] {
        desenhou = true;
        laco.quit();
    });
    QTimer::singleShot(msTimeout, &laco, &QEventLoop::quit);
    _view.update();
    laco.exec();
    disconnect(conexao);
    return desenhou;
}

void VerificacaoTelas::aguardar(int ms) {
    QEventLoop laco;
    QTimer::singleShot(ms, &laco, &QEventLoop::quit);
    laco.exec();
    // This runs inside one turn of the main loop: the pages the stack let go are deleted here,
    // as the main loop would have done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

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
    if (_modo == Modo::capturas && !QDir().mkpath(_pasta)) {
        std::fprintf(stderr, "Pasta inválida: %s\n", qUtf8Printable(_pasta));
        QCoreApplication::exit(1);
        return;
    }
    // The start-up queries first, so the pages show the data.
    aguardar(300);
    for (const Rota& rota : AppPages::routes()) {
        const bool principal = rota.indiceNavegacao >= 0;
        const QString caminho =
            rota.nome == AppRoutes::notaDetalhe ? AppRoutes::notaDetalheFor(1) : rota.nome;
        const bool aberta = principal ? navegador.substituirTudo(caminho)
                                      : navegador.substituirTudo(AppRoutes::notas) && navegador.push(caminho);
        if (!aberta) {
            std::fprintf(stderr, "Rota não abriu: %s\n", qUtf8Printable(caminho));
            ok = false;
            continue;
        }
        if (_modo == Modo::autoTeste) {
            if (!aguardarQuadro(kTimeoutQuadroMs)) {
                std::fprintf(stderr, "Nenhum quadro de %s\n", qUtf8Printable(caminho));
                ok = false;
            }
        } else if (principal) {
            ok = capturar(nomeDoArquivo(rota.nome)) && ok;
        }
    }
    // The company selector's sheet, over the notes list.
    navegador.substituirTudo(AppRoutes::notas);
    aguardar(kTransicaoMs);
    _aplicacao.solicitarSeletor();
    if (_modo == Modo::capturas) {
        ok = capturar(QStringLiteral("seletor_empresa")) && ok;
    } else {
        aguardar(kTransicaoMs);
        ok = aguardarQuadro(kTimeoutQuadroMs) && ok;
    }
    ok = percorrerConfiguracao() && ok;
    ok = percorrerNotas() && ok;
    // Back to where the application starts, and a last frame.
    navegador.substituirTudo(AppRoutes::configuracao);
    aguardar(kTransicaoMs);
    aguardarQuadro(kTimeoutQuadroMs);
    ExecutorDominio::aguardarOcioso(kTimeoutQuadroMs);

    const int avisos = avisosQml.load();
    if (avisos > 0) {
        std::fprintf(stderr, "%d aviso(s) ou erro(s) de QML\n", avisos);
        ok = false;
    }
    std::printf("%s: %s\n", _modo == Modo::autoTeste ? "self-test" : "screenshots", ok ? "OK" : "FALHOU");
    std::fflush(stdout);
    QCoreApplication::exit(ok ? 0 : 1);
}

bool VerificacaoTelas::concluir(const QString& nome) {
    if (_modo == Modo::capturas) {
        return capturar(nome);
    }
    aguardar(kTransicaoMs);
    return aguardarQuadro(kTimeoutQuadroMs);
}

bool VerificacaoTelas::abrirConfiguracao(const QVariantMap& argumentos) {
    Navegador& navegador = *_aplicacao.navegador();
    if (!navegador.substituirTudo(AppRoutes::configuracao, argumentos)) {
        std::fprintf(stderr, "Rota não abriu: %s\n", qUtf8Printable(AppRoutes::configuracao));
        return false;
    }
    aguardar(kTransicaoMs);
    auto* controlador = qobject_cast<ConfiguracaoController*>(navegador.topo()->controlador());
    for (int espera = 0; controlador != nullptr && controlador->carregando() && espera < kTimeoutQuadroMs;
         espera += 50) {
        aguardar(50);
    }
    return controlador != nullptr && !controlador->carregando();
}

void VerificacaoTelas::rolarAte(const QString& objeto) {
    QQuickItem* raiz = _view.rootObject();
    auto* lista = raiz ? raiz->findChild<QQuickItem*>(QStringLiteral("listaConfiguracao")) : nullptr;
    auto* alvo = raiz ? raiz->findChild<QQuickItem*>(objeto) : nullptr;
    if (lista == nullptr || alvo == nullptr) {
        return;
    }
    auto* conteudo = lista->property("contentItem").value<QQuickItem*>();
    const qreal maximo = qMax<qreal>(0, lista->property("contentHeight").toReal() - lista->height());
    const qreal y = conteudo ? alvo->mapToItem(conteudo, QPointF(0, 0)).y() - 16 : 0;
    lista->setProperty("contentY", qBound<qreal>(0, y, maximo));
}

bool VerificacaoTelas::percorrerConfiguracao() {
    bool ok = abrirConfiguracao({{QStringLiteral("novaEmpresa"), true}}) &&
              concluir(QStringLiteral("configuracao_nova"));

    // One company of each certificate state worth showing, as the database has them.
    auto* empresas = _aplicacao.empresaAtiva();
    bool valido = false;
    bool expirando = false;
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
        prestador.cnpj = ativa.cnpj;
        prestador.razaoSocial = ativa.razaoSocial + " - MATRIZ";
        prestador.codigoMunicipioIbge = ativa.codigoMunicipioIbge;
        prestador.opcaoSimplesNacional = ativa.opcaoSimplesNacional == 1 ? 3 : 1;
        prestador.inscricaoMunicipal = "98765";
        prestador.email = "fiscal@" + ativa.email.substr(ativa.email.find('@') + 1);
        prestador.telefone = "1132105000";
        prestador.nomeArquivo = "nfse.xml";
        controlador->importarPrestador(prestador, [](bool) {});
        ok = concluir(QStringLiteral("configuracao_comparativo")) && ok;
        controlador->cancelarComparativo();
    }
    return ok;
}

}  // namespace quenora

namespace quenora {

bool VerificacaoTelas::percorrerNotas() {
    Navegador& navegador = *_aplicacao.navegador();
    bool ok = true;
    auto buscar = [&](const QString& texto, const QString& nome) {
        if (!navegador.substituirTudo(AppRoutes::notas)) {
            return false;
        }
        aguardar(kTransicaoMs);
        auto* lista = qobject_cast<NotasListController*>(navegador.topo()->controlador());
        if (lista == nullptr) {
            return false;
        }
        bool pronto = false;
        lista->buscar(texto, [&] { pronto = true; });
        for (int espera = 0; !pronto && espera < kTimeoutQuadroMs; espera += 50) {
            aguardar(50);
        }
        // The field shows what was searched, as when it was typed.
        if (auto* campo = _view.rootObject()->findChild<QQuickItem*>(QStringLiteral("campoBusca"))) {
            campo->setProperty("text", texto);
        }
        return pronto && concluir(nome);
    };
    ok = buscar(QStringLiteral("2025-03"), QStringLiteral("notas_filtrada")) && ok;
    ok = buscar(QStringLiteral("Zeta Engenharia"), QStringLiteral("notas_vazia")) && ok;

    // The first note of each status, as the database has them.
    auto db = _aplicacao.registro().encontrarSeRegistrado<AppDatabase>();
    std::vector<std::pair<int, std::int64_t>> porStatus;
    try {
        for (const auto& linha :
             db->select("SELECT status, MIN(id) FROM notas GROUP BY status ORDER BY status")) {
            porStatus.emplace_back(linha.ler<int>(0), linha.ler<std::int64_t>(1));
        }
    } catch (const std::exception& erro) {
        std::fprintf(stderr, "Notas não lidas: %s\n", erro.what());
        return false;
    }
    for (const auto& [status, id] : porStatus) {
        if (!navegador.substituirTudo(AppRoutes::notas) || !navegador.push(AppRoutes::notaDetalheFor(id))) {
            ok = false;
            continue;
        }
        aguardar(kTransicaoMs);
        auto* detalhe = qobject_cast<NotaDetalheController*>(navegador.topo()->controlador());
        for (int espera = 0; detalhe != nullptr && detalhe->carregando() && espera < kTimeoutQuadroMs;
             espera += 50) {
            aguardar(50);
        }
        // The actions card is the last: scrolled into view.
        if (auto* cartoes = _view.rootObject()->findChild<QQuickItem*>(QStringLiteral("cartoesNota"))) {
            aguardarQuadro(kTimeoutQuadroMs);
            cartoes->setProperty(
                "contentY", qMax<qreal>(0, cartoes->property("contentHeight").toReal() - cartoes->height()));
        }
        ok = concluir(QStringLiteral("nota_detalhe_") + QString::number(status)) && ok;
        if (status == 2) {
            // The cancellation dialog, with a justification that breaks the API's text rule.
            auto* dialogo = _view.rootObject()->findChild<QObject*>(QStringLiteral("dialogoCancelamento"));
            auto* campo = _view.rootObject()->findChild<QObject*>(QStringLiteral("campoMotivo"));
            if (dialogo != nullptr && campo != nullptr && detalhe != nullptr) {
                QMetaObject::invokeMethod(dialogo, "open");
                const QString motivo = QStringLiteral("Emitida com valor errado 📄");
                campo->setProperty("text", motivo);
                detalhe->normalizarMotivo(motivo);
                ok = concluir(QStringLiteral("nota_cancelamento")) && ok;
                QMetaObject::invokeMethod(dialogo, "close");
            } else {
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace quenora
