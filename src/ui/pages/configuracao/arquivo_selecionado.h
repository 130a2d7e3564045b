#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/segredo.h"

namespace quenora {

// The chosen file could not be read (not a local file, no permission, vanished), or is larger
// than any file the screen expects.
class LeituraArquivoException : public std::runtime_error {
  public:
    LeituraArquivoException(const std::string& mensagem, bool grandeDemais)
        : std::runtime_error(mensagem), _grandeDemais(grandeDemais) {}
    bool grandeDemais() const noexcept { return _grandeDemais; }

  private:
    bool _grandeDemais;
};

// QML type ArquivoSelecionado: a file chosen in the native open dialog, its bytes read into
// memory (a certificate card remembers the certificate it will import). The bytes never reach
// QML and are wiped when forgotten.
class ArquivoSelecionado : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool temArquivo READ temArquivo NOTIFY alterado)
    Q_PROPERTY(QString nome READ nome NOTIFY alterado)
    Q_PROPERTY(QString descricao READ descricao NOTIFY alterado)

  public:
    // Certificates and NFS-e documents are a few kilobytes; anything this large is a mistake.
    static constexpr std::size_t kTamanhoMaximo = 8 * 1024 * 1024;

    struct Conteudo {
        std::string nome;
        Segredo bytes;
    };

    using QObject::QObject;

    // Reads a local file. LeituraArquivoException when it cannot.
    static Conteudo ler(const QUrl& arquivo);

    bool temArquivo() const { return _temArquivo; }
    QString nome() const { return QString::fromStdString(_conteudo.nome); }
    // "Arquivo: " + name, or "Nenhum arquivo selecionado".
    QString descricao() const;
    const Segredo& bytes() const { return _conteudo.bytes; }

    // Reads the chosen file and remembers it; "" when read, else the message for the user.
    Q_INVOKABLE QString carregar(const QUrl& arquivo);
    Q_INVOKABLE void esquecer();

  signals:
    void alterado();

  private:
    Conteudo _conteudo;
    bool _temArquivo = false;
};

}  // namespace quenora
