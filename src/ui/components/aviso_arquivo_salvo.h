#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

#include "data/db/rows.h"

namespace quenora {

// What a save-as ended in, for the line under the download buttons: "Arquivo salvo em …" and
// an "Abrir pasta" action that opens the folder in the desktop's file manager. Also names the
// file the dialog proposes, by the note's number so two notes never share a name.
class AvisoArquivoSalvo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString caminho READ caminho NOTIFY caminhoChanged)
    Q_PROPERTY(QString mensagem READ mensagem NOTIFY caminhoChanged)

  public:
    explicit AvisoArquivoSalvo(QObject* pai = nullptr) : QObject(pai) {}

    // "NFSe_12_60546091000197.pdf" (the NFS-e number from the access key), "DPS_4_….xml" for a
    // note without one; the customer's document is left out when there is none.
    static std::string nomeSugerido(const Nota& nota, const std::optional<std::string>& documentoTomador,
                                    const std::string& extensao);

    QString caminho() const { return _caminho; }
    QString mensagem() const;

    // The copy just written; none (a cancelled dialog) leaves the last one shown.
    void registrar(const std::optional<std::filesystem::path>& destino);
    Q_INVOKABLE void limpar();
    // The folder of the saved file, through QDesktopServices.
    Q_INVOKABLE bool abrirPasta() const;

  signals:
    void caminhoChanged();

  private:
    QString _caminho;
};

}  // namespace quenora
