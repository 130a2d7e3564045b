// Qt Quick Test runner for the notes list and the note detail: a real shell on a documents
// folder seeded with a company, two customers and one note of each status.
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

#include "app/aplicacao.h"
#include "app/executor_dominio.h"
#include "app/registro_qml.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "dominio_qml_teste.h"

namespace {

// Writes the fixture through its own database handle; the handle and both repositories are locals,
// released on return, before the shell starts on the same file. The ids returned for the company
// and the two customers link the notes to them.
void semear(const std::filesystem::path& arquivo) {
    auto db = std::make_shared<quenora::AppDatabase>(arquivo);
    quenora::EmpresaRepo empresas(db);
    quenora::NotaRepo notas(db);
    const auto empresa = empresas.criar(quenora::EmpresasCompanion::insert(
        "11222333000181", "Oficina Exemplo Ltda", "3550308", "c@oficina.example"));
    const auto alfa =
        db->insert(db->tomadores(), quenora::TomadoresCompanion::insert(
                                        empresa.id, "45997418000153", 2, "Alfa Consultoria ME",
                                        "Avenida Paulista", "1000", "Bela Vista", "3550308", "01310100", "SP")
                                        .valores());
    const auto maria = db->insert(
        db->tomadores(),
        quenora::TomadoresCompanion::insert(empresa.id, "12345678909", 1, "Maria da Silva", "Rua das Flores",
                                            "45", "Centro", "3304557", "20010000", "RJ")
            .valores());
    // Status i for note i + 1; the newest last.
    const char* competencias[] = {"2025-01", "2025-02", "2025-03", "2025-03", "2025-04", "2025-05"};
    // The counter is both the status and the index into competencias, so the bound and the
    // six-entry array must change together. Odd statuses go to maria and even ones to alfa: status
    // 3 becomes DPS number 4, for maria, in 2025-03, with the value 100003.
    for (int status = 0; status <= 5; ++status) {
        auto dados =
            quenora::NotasCompanion::insert(empresa.id, 2, competencias[status], status % 2 ? maria : alfa,
                                            "Consultoria", "115011000", "010101", 100000 + status);
        dados.numeroDps = status + 1;
        // Creation times are 1000 seconds apart, so no two notes tie when ordered by date: status
        // 0 gets 1736000000 and status 5 gets 1736005000.
        dados.createdAt = quenora::DataHora(std::chrono::seconds(1736000000 + status * 1000));
        const auto id = notas.inserir(dados);
        // Status and access key are set by a direct update once the insert has returned the id,
        // because the key text is built from it. Notes with status 0 or 3 get an empty value
        // instead of a key.
        db->execute(
            "UPDATE notas SET status = ?, chave_acesso = ? WHERE id = ?",
            {std::int64_t{status},
             status == 0 || status == 3 ? quenora::ValorDb{} : quenora::ValorDb{"chave" + std::to_string(id)},
             id});
    }
}

}  // namespace

class ShellComNotas : public QObject {
    Q_OBJECT

  public slots:
    // Order matters here: the folder variable and the seeded database must both be in place before
    // iniciar() runs, or the shell would start without these notes.
    void applicationAvailable() {
        qputenv("QUENORA_DOCUMENTS_DIR", _documentos.path().toUtf8());
        semear(std::filesystem::path(_documentos.path().toStdString()) / "quenora.sqlite");
        QQuickStyle::setStyle(QStringLiteral("Material"));
        quenora::registrarFontes();
        _aplicacao = std::make_unique<quenora::Aplicacao>(quenora::PluginsPlataforma{});
        _aplicacao->iniciar();
    }

    // Qt Quick Test calls this once for each QML test file, after applicationAvailable, so
    // _aplicacao is already set. The context property does not take ownership of _dominio, which
    // stays a member here.
    void qmlEngineAvailable(QQmlEngine* engine) {
        quenora::registrarTiposQml(*engine, *_aplicacao);
        engine->rootContext()->setContextProperty(QStringLiteral("Dominio"), &_dominio);
    }

    void cleanupTestCase() { quenora::ExecutorDominio::aguardarOcioso(5000); }

  private:
    // Declared first so that it is destroyed last: the folder is removed only after the shell that
    // uses it is gone.
    QTemporaryDir _documentos;
    std::unique_ptr<quenora::Aplicacao> _aplicacao;
    DominioQmlTeste _dominio;
};

QUICK_TEST_MAIN_WITH_SETUP(notas_qml, ShellComNotas)

#include "qml_notas_main.moc"
