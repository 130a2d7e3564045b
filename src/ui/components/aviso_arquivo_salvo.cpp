/*
 * Keeps the path of the last saved copy and derives from it the line shown to the user and the
 * folder to open. registrar and limpar are the writers of _caminho, and both emit caminhoChanged
 * just when the value really changes. The file name proposal is static and reads none of that
 * state.
 */
#include "ui/components/aviso_arquivo_salvo.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "core/formatters/numero_nota.h"

namespace quenora {

std::string AvisoArquivoSalvo::nomeSugerido(const Nota& nota,
                                            const std::optional<std::string>& documentoTomador,
                                            const std::string& extensao) {
    // Without an access key, or when daChave finds no number in it, the DPS number names the file.
    const auto numeroNfse = nota.chaveAcesso ? NumeroNota::daChave(*nota.chaveAcesso) : std::nullopt;
    std::string nome = numeroNfse ? "NFSe_" + *numeroNfse : "DPS_" + std::to_string(nota.numeroDps);
    if (documentoTomador) {
        std::string digitos;
        for (const char c : *documentoTomador) {
            if (c >= '0' && c <= '9') {
                digitos += c;
            }
        }
        // A document without digits adds no suffix, so no stray underscore is left; "12.34-5" adds
        // "_12345".
        if (!digitos.empty()) {
            nome += "_" + digitos;
        }
    }
    return nome + "." + extensao;
}

QString AvisoArquivoSalvo::mensagem() const {
    return _caminho.isEmpty() ? QString() : QStringLiteral("Arquivo salvo em %1").arg(_caminho);
}

void AvisoArquivoSalvo::registrar(const std::optional<std::filesystem::path>& destino) {
    if (!destino) {
        return;
    }
    const QString caminho = QString::fromStdString(destino->string());
    if (_caminho != caminho) {
        _caminho = caminho;
        emit caminhoChanged();
    }
}

void AvisoArquivoSalvo::limpar() {
    if (!_caminho.isEmpty()) {
        _caminho.clear();
        emit caminhoChanged();
    }
}

bool AvisoArquivoSalvo::abrirPasta() const {
    if (_caminho.isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(_caminho).absolutePath()));
}

}  // namespace quenora
