/*
 * Loads a file picked by the user into memory and keeps it until it is replaced or forgotten. ler
 * does the reading and throws on failure; carregar turns that exception into a message for QML.
 * State is changed before alterado is emitted, so bindings read the new values.
 */
#include "ui/pages/configuracao/arquivo_selecionado.h"

#include <QFile>
#include <QFileInfo>

namespace quenora {

ArquivoSelecionado::Conteudo ArquivoSelecionado::ler(const QUrl& arquivo) {
    if (!arquivo.isLocalFile()) {
        throw LeituraArquivoException("o arquivo escolhido não é um arquivo local", false);
    }
    const QString caminho = arquivo.toLocalFile();
    const std::string nome = QFileInfo(caminho).fileName().toStdString();
    QFile entrada(caminho);
    if (!entrada.open(QIODevice::ReadOnly)) {
        throw LeituraArquivoException("não foi possível ler " + nome, false);
    }
    const qint64 tamanho = entrada.size();
    // Checked before the buffer is allocated; exactly 8 MB (8388608 bytes) still passes.
    if (tamanho > static_cast<qint64>(kTamanhoMaximo)) {
        throw LeituraArquivoException(nome + " tem mais de 8 MB", true);
    }
    Conteudo conteudo{nome, Segredo::comTamanho(static_cast<std::size_t>(tamanho))};
    // A short read counts as a failure, so a partial file is never returned.
    if (entrada.read(conteudo.bytes.dados(), tamanho) != tamanho) {
        throw LeituraArquivoException("não foi possível ler " + nome, false);
    }
    return conteudo;
}

QString ArquivoSelecionado::descricao() const {
    return _temArquivo ? QStringLiteral("Arquivo: ") + nome() : QStringLiteral("Nenhum arquivo selecionado");
}

QString ArquivoSelecionado::carregar(const QUrl& arquivo) {
    try {
        // ler throws before the assignment, so a failed choice leaves the previous file in place.
        _conteudo = ler(arquivo);
        _temArquivo = true;
        emit alterado();
        return {};
    } catch (const LeituraArquivoException& erro) {
        return QStringLiteral("Erro ao abrir seletor: ") + QString::fromStdString(erro.what());
    }
}

void ArquivoSelecionado::esquecer() {
    if (!_temArquivo) {
        return;
    }
    _conteudo = Conteudo{};
    _temArquivo = false;
    emit alterado();
}

}  // namespace quenora
