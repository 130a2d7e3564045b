// Removals from the lists' QML, many in flight at once: the JS function each one answers goes
// to the pool and comes back, while the UI thread keeps calling JS. The JS engine's value
// storage has no lock, so any copy or release of that function off the UI thread corrupts it.
#include <QJSEngine>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "../support/cpf_teste.h"
#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"
#include "teste_documentos.h"
#include "ui/pages/servicos/servicos_list_controller.h"
#include "ui/pages/tomadores/tomadores_list_controller.h"

using namespace quenora;

namespace {

constexpr int kEsperaMs = 60000;
constexpr int kRemocoes = 1500;
// Every tenth removal finds an entry no note uses: it is removed and the list reloaded.
constexpr int kLivres = kRemocoes / 10;

struct Ambiente {
    DocumentosTemporarios documentos;
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
    std::shared_ptr<TomadorRepo> tomadores = std::make_shared<TomadorRepo>(db);
    std::shared_ptr<ServicoRepo> servicos = std::make_shared<ServicoRepo>(db);
    std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(db);
    std::int64_t empresaId = empresas
                                 ->criar(EmpresasCompanion::insert("11222333000181", "Oficina Exemplo Ltda",
                                                                   "3550308", "contato@example.com"))
                                 .id;

    ~Ambiente() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

    std::int64_t criarTomador(int n) {
        const std::string documento =
            teste::cpfValido(QString::number(n).rightJustified(9, '0').toStdString());
        return tomadores->inserir(TomadoresCompanion::insert(empresaId, documento, 1, "Cliente " + documento,
                                                             "Rua A", "1", "Centro", "3550308", "01001000",
                                                             "SP"));
    }

    std::int64_t criarServico(int n) {
        return servicos->inserir(
            ServicosCompanion::insert(empresaId, "Serviço " + std::to_string(n), "115011000", "010601"));
    }

    void criarNota(std::int64_t tomadorId, std::optional<std::int64_t> servicoId) {
        auto dados = NotasCompanion::insert(empresaId, 2, "2025-01", tomadorId, "Consultoria", "115011000",
                                            "010601", 10000);
        dados.numeroDps = 1;
        if (servicoId) {
            dados.servicoId = Nulavel<std::int64_t>(*servicoId);
        }
        notas->inserir(dados);
    }
};

// Issues every removal without waiting, through the list's QML entry point, then checks each
// answer: null for the free entries, the note count for the one a note holds.
template <class Lista>
void removerEmMassa(QJSEngine& motor, Lista& lista, const std::vector<std::int64_t>& livres,
                    std::int64_t usado) {
    QJSValue respostas = motor.newArray();
    motor.globalObject().setProperty(QStringLiteral("respostas"), respostas);
    const QJSValue responder = motor.evaluate(QStringLiteral("(function (n) { respostas.push(n) })"));
    QVERIFY(responder.isCallable());
    for (int i = 0; i < kRemocoes; ++i) {
        const std::int64_t id = i % 10 == 0 ? livres[static_cast<std::size_t>(i / 10)] : usado;
        lista.remover(static_cast<qint64>(id), responder);
        if (i % 50 == 0) {
            // Answers already back run their JS while the pool still holds others.
            QCoreApplication::processEvents();
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(respostas.property(QStringLiteral("length")).toInt(), kRemocoes, kEsperaMs);
    int nulas = 0;
    int bloqueadas = 0;
    for (int i = 0; i < kRemocoes; ++i) {
        const QJSValue resposta = respostas.property(static_cast<quint32>(i));
        nulas += resposta.isNull() ? 1 : 0;
        bloqueadas += resposta.isNumber() && resposta.toInt() == 1 ? 1 : 0;
    }
    QCOMPARE(nulas, kLivres);
    QCOMPARE(bloqueadas, kRemocoes - kLivres);
    QTRY_COMPARE_WITH_TIMEOUT(lista.quantidade(), 1, kEsperaMs);
    QCOMPARE(lista.erro(), QString());
}

}  // namespace

class RemocaoConcorrenteTest : public QObject {
    Q_OBJECT

  private slots:
    void tomadores() {
        // The engine outlives every value the removals hold.
        QJSEngine motor;
        Ambiente a;
        std::vector<std::int64_t> livres;
        for (int i = 1; i <= kLivres; ++i) {
            livres.push_back(a.criarTomador(i));
        }
        const auto usado = a.criarTomador(kLivres + 1);
        a.criarNota(usado, std::nullopt);
        auto lista = criarQObjectCompartilhado<TomadoresListController>(
            TomadoresListController::Servicos{a.tomadores, a.empresas, a.notas, nullptr});
        lista->onInit();
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), kLivres + 1, kEsperaMs);

        removerEmMassa(motor, *lista, livres, usado);
        lista->onClose();
    }

    void servicos() {
        QJSEngine motor;
        Ambiente a;
        std::vector<std::int64_t> livres;
        for (int i = 1; i <= kLivres; ++i) {
            livres.push_back(a.criarServico(i));
        }
        const auto usado = a.criarServico(kLivres + 1);
        a.criarNota(a.criarTomador(1), usado);
        auto lista = criarQObjectCompartilhado<ServicosListController>(
            ServicosListController::Servicos{a.servicos, a.empresas, a.notas});
        lista->onInit();
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), kLivres + 1, kEsperaMs);

        removerEmMassa(motor, *lista, livres, usado);
        lista->onClose();
    }
};

QTEST_MAIN(RemocaoConcorrenteTest)
#include "remocao_concorrente_test.moc"
