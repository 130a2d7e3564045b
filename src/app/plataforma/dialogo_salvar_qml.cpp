#include "app/plataforma/dialogo_salvar_qml.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <stdexcept>

namespace quenora {

DialogoSalvarQml::DialogoSalvarQml(QObject* pai) : QObject(pai) {}

DialogoSalvarQml::~DialogoSalvarQml() {
    cancelarTodos();
}

void DialogoSalvarQml::cancelarTodos() {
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
    int pedido = 0;
    std::future<std::optional<std::filesystem::path>> resposta;
    {
        std::lock_guard trava(_mutex);
        pedido = _proximo++;
        Pedido novo;
        novo.extensao = extensao;
        resposta = novo.resposta.get_future();
        _pendentes.emplace(pedido, std::move(novo));
    }
    const QString ext = QString::fromStdString(extensao);
    const QString filtro = ext.toUpper() + QStringLiteral(" (*.") + ext + QStringLiteral(")");
    const QString pasta = pastaInicial();
    const QUrl pastaInicial = QUrl::fromLocalFile(pasta);
    const QUrl sugestao = QUrl::fromLocalFile(QDir(pasta).filePath(QString::fromStdString(nomeSugerido)));
    QMetaObject::invokeMethod(
        this,
        [this, pedido, t = QString::fromStdString(titulo), pastaInicial, sugestao, filtro] {
            emit solicitado(pedido, t, pastaInicial, sugestao, filtro);
        },
        Qt::QueuedConnection);
    // The user may take as long as they like; closing the application answers.
    return resposta.get();
}

void DialogoSalvarQml::responder(int pedido, const QUrl& arquivo) {
    if (!arquivo.isLocalFile()) {
        concluir(pedido, std::nullopt);
        return;
    }
    std::filesystem::path caminho = arquivo.toLocalFile().toStdString();
    std::string extensao;
    {
        std::lock_guard trava(_mutex);
        const auto it = _pendentes.find(pedido);
        if (it == _pendentes.end()) {
            return;
        }
        extensao = it->second.extensao;
    }
    if (!extensao.empty() && caminho.extension() != "." + extensao) {
        caminho += "." + extensao;
    }
    concluir(pedido, caminho);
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
    it->second.resposta.set_value(std::move(arquivo));
    _pendentes.erase(it);
}

}  // namespace quenora
