/*
 * Keeps a JSON object that maps each kind of file to a folder, with no copy in memory: both pasta
 * and lembrar read the file again through ler. Any read problem yields an empty object, so callers
 * simply see nothing remembered.
 */
#include "app/plataforma/pastas_recentes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "core/logging/app_logger.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

constexpr const char* kTag = "[PastasRecentes] ";

QJsonObject ler(const std::filesystem::path& arquivo) {
    QFile entrada(QString::fromStdString(arquivo.string()));
    // A missing file is the normal first run, so it is not logged. Content that does not parse
    // also ends as an empty object below.
    if (!entrada.exists()) {
        return {};
    }
    if (!entrada.open(QIODevice::ReadOnly)) {
        AppLogger().error(std::string(kTag) + "não foi possível ler " + arquivo.string());
        return {};
    }
    return QJsonDocument::fromJson(entrada.readAll()).object();
}

}  // namespace

PastasRecentes PastasRecentes::doUsuario() {
    return PastasRecentes(configuracoes::pastaDocumentos() / "pastas_salvar.json");
}

QString PastasRecentes::pasta(const QString& tipo) const {
    const QString pasta = ler(_arquivo).value(tipo).toString();
    return !pasta.isEmpty() && QDir(pasta).exists() ? pasta : QString();
}

void PastasRecentes::lembrar(const QString& tipo, const QString& pasta) const {
    QJsonObject pastas = ler(_arquivo);
    if (pastas.value(tipo).toString() == pasta) {
        return;
    }
    // Inserting into the object just read keeps the other kinds: {"pdf": "/a"} plus "xml" and "/b"
    // holds both.
    pastas.insert(tipo, pasta);
    std::error_code erro;
    std::filesystem::create_directories(_arquivo.parent_path(), erro);
    // QSaveFile replaces the target only on commit, so a failed write leaves the previous file
    // intact. A folder that could not be created shows up here as a failed open.
    QSaveFile saida(QString::fromStdString(_arquivo.string()));
    if (!saida.open(QIODevice::WriteOnly) || saida.write(QJsonDocument(pastas).toJson()) < 0 ||
        !saida.commit()) {
        AppLogger().error(std::string(kTag) + "não foi possível gravar " + _arquivo.string() + ": " +
                          saida.errorString().toStdString());
    }
}

}  // namespace quenora
