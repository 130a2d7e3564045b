/*
 * Turns an asynchronous dialog into a blocking call by way of one promise per request, stored in
 * _pendentes under a number that travels with each signal and comes back with each answer.
 * salvarComo stores the entry, posts the signal and blocks on the future; responder,
 * confirmarSubstituicao and cancelar look the entry up by number and end in concluir, which
 * fulfils the promise and drops the entry. _mutex guards the map and the counter, since the pool
 * threads and the UI thread both use them.
 */
#include "app/plataforma/dialogo_salvar_qml.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <stdexcept>

#include "app/plataforma/pastas_recentes.h"

namespace quenora {

DialogoSalvarQml::DialogoSalvarQml(QObject* pai) : QObject(pai) {}

DialogoSalvarQml::~DialogoSalvarQml() {
    cancelarTodos();
}

void DialogoSalvarQml::cancelarTodos() {
    // Clearing the map under the same lock means an answer arriving later finds no entry and is
    // ignored, so no promise is fulfilled twice.
    std::lock_guard trava(_mutex);
    for (auto& [pedido, pendente] : _pendentes) {
        pendente.resposta.set_value(std::nullopt);
    }
    _pendentes.clear();
}

QString DialogoSalvarQml::pastaInicial() {
    // A fresh account may have no documents folder yet: saving into it would fail.
    const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documentos.isEmpty() && QDir(documentos).exists() ? documentos : QDir::homePath();
}

std::optional<std::filesystem::path> DialogoSalvarQml::salvarComo(const std::string& titulo,
                                                                  const std::string& nomeSugerido,
                                                                  const std::string& extensao) {
    if (QThread::currentThread() == thread()) {
        throw std::logic_error("DialogoSalvarQml::salvarComo na thread da interface");
    }
    const QString ext = QString::fromStdString(extensao);
    const QString filtro = ext.toUpper() + QStringLiteral(" (*.") + ext + QStringLiteral(")");
    int pedido = 0;
    std::future<std::optional<std::filesystem::path>> resposta;
    {
        // The entry must be in the map before abrir posts the request, or a quick answer would
        // find nothing and the caller would wait on. The lock ends with this block because
        // responding needs the same mutex while this thread waits.
        std::lock_guard trava(_mutex);
        pedido = _proximo++;
        Pedido novo;
        novo.extensao = extensao;
        novo.titulo = QString::fromStdString(titulo);
        novo.filtro = filtro;
        resposta = novo.resposta.get_future();
        _pendentes.emplace(pedido, std::move(novo));
    }
    const QString lembrada = PastasRecentes::doUsuario().pasta(ext);
    const QString pasta = lembrada.isEmpty() ? pastaInicial() : lembrada;
    abrir(pedido, QString::fromStdString(titulo), pasta, QString::fromStdString(nomeSugerido), filtro);
    // The user may take as long as they like; closing the application answers.
    return resposta.get();
}

void DialogoSalvarQml::abrir(int pedido, const QString& titulo, const QString& pasta, const QString& arquivo,
                             const QString& filtro) {
    const QUrl pastaInicial = QUrl::fromLocalFile(pasta);
    const QUrl sugestao = QUrl::fromLocalFile(QDir(pasta).filePath(arquivo));
    // Reached from a pool thread in salvarComo and from confirmarSubstituicao after a "no".
    // Queuing on this object makes the signal go out on its own thread in both cases, after the
    // current call there has returned.
    QMetaObject::invokeMethod(
        this,
        [this, pedido, titulo, pastaInicial, sugestao, filtro] {
            emit solicitado(pedido, titulo, pastaInicial, sugestao, filtro);
        },
        Qt::QueuedConnection);
}

void DialogoSalvarQml::responder(int pedido, const QUrl& arquivo) {
    // An empty or non-local URL has no path to write to, so it counts as a cancellation.
    if (!arquivo.isLocalFile()) {
        concluir(pedido, std::nullopt);
        return;
    }
    std::filesystem::path caminho = arquivo.toLocalFile().toStdString();
    bool existe = false;
    {
        std::lock_guard trava(_mutex);
        const auto it = _pendentes.find(pedido);
        if (it == _pendentes.end()) {
            return;
        }
        const std::string& extensao = it->second.extensao;
        // With extension "pdf", "nota" becomes "nota.pdf" and "nota.xml" becomes "nota.xml.pdf".
        // This comes before the existence test, so the question is about the file that will really
        // be written.
        if (!extensao.empty() && caminho.extension() != "." + extensao) {
            caminho += "." + extensao;
        }
        std::error_code erro;
        if (std::filesystem::exists(caminho, erro)) {
            it->second.aSubstituir = caminho;
        }
        existe = it->second.aSubstituir.has_value();
    }
    if (existe) {
        // Emitted after the lock is released: a directly connected slot may call
        // confirmarSubstituicao at once, and locking this non-recursive mutex again on the same
        // thread would deadlock. The request stays pending meanwhile.
        const QFileInfo info(QString::fromStdString(caminho.string()));
        emit substituicaoSolicitada(pedido, info.fileName(), info.absolutePath());
        return;
    }
    concluir(pedido, caminho);
}

void DialogoSalvarQml::confirmarSubstituicao(int pedido, bool substituir) {
    std::filesystem::path caminho;
    QString titulo;
    QString filtro;
    {
        std::lock_guard trava(_mutex);
        const auto it = _pendentes.find(pedido);
        if (it == _pendentes.end() || !it->second.aSubstituir) {
            return;
        }
        // Taking the path out makes a repeated confirmation return early, and lets the next
        // responder start without a leftover path from the refused file.
        caminho = *std::exchange(it->second.aSubstituir, std::nullopt);
        titulo = it->second.titulo;
        filtro = it->second.filtro;
    }
    if (substituir) {
        concluir(pedido, caminho);
        return;
    }
    // Back to the dialog on the same name, to choose another.
    const QFileInfo info(QString::fromStdString(caminho.string()));
    abrir(pedido, titulo, info.absolutePath(), info.fileName(), filtro);
}

void DialogoSalvarQml::cancelar(int pedido) {
    concluir(pedido, std::nullopt);
}

void DialogoSalvarQml::concluir(int pedido, std::optional<std::filesystem::path> arquivo) {
    std::lock_guard trava(_mutex);
    const auto it = _pendentes.find(pedido);
    if (it == _pendentes.end()) {
        return;
    }
    // Only an accepted file updates the remembered folder, and it does so before the waiting
    // thread is released. A cancellation leaves the memory as it was.
    if (arquivo) {
        PastasRecentes::doUsuario().lembrar(QString::fromStdString(it->second.extensao),
                                            QString::fromStdString(arquivo->parent_path().string()));
    }
    it->second.resposta.set_value(std::move(arquivo));
    _pendentes.erase(it);
}

}  // namespace quenora
