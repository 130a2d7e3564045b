// The service catalogue screens' controllers on a real database file and the shipped official
// tables, and the autocomplete's suggestions over those tables.
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "teste_documentos.h"
#include "ui/components/tabela_autocomplete.h"
#include "ui/pages/servicos/servico_form_controller.h"
#include "ui/pages/servicos/servicos_list_controller.h"

using namespace quenora;

namespace {

// Upper limit for a wait, not a delay: the QTRY checks end as soon as their condition holds, so a
// passing run rarely comes near it.
constexpr int kEsperaMs = 8000;
// Joined by string literal concatenation, so the build must define QUENORA_SOURCE_DIR as a quoted
// string.
const std::filesystem::path kAssets = QUENORA_SOURCE_DIR "/assets";

// QVERIFY returns from this helper alone when it fails: the failure is recorded, but the calling
// test goes on to its next line.
void aguardarDominio() {
    QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
}

}  // namespace

// Tests that need storage build their own Ambiente, drive a controller as its screen would and
// then read the repositories to see what was really stored. Controllers answer later through
// callbacks or changed state, so the tests wait before comparing. A slot ending in _data supplies
// rows to the slot of the same name, which Qt Test runs once per row.
class ServicosControllerTest : public QObject {
    Q_OBJECT

    struct Ambiente {
        // Must stay the first member. Members are built in declaration order, so the documents
        // folder is already set when arquivoPadrao() is evaluated for db; they are destroyed in
        // reverse, so the folder goes last.
        DocumentosTemporarios documentos;
        // The repositories share this one database object, so what a test writes directly is what
        // the controllers read.
        std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
        std::shared_ptr<ServicoRepo> servicos = std::make_shared<ServicoRepo>(db);
        std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(db);

        // The body runs before the members are destroyed, which gives queued domain work time to
        // finish while the database and its folder still exist.
        ~Ambiente() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        Empresa criarEmpresa(const std::string& cnpj = "11222333000181") {
            return empresas->criar(
                EmpresasCompanion::insert(cnpj, "Oficina Exemplo Ltda", "3550308", "contato@example.com"));
        }

        // Inserts through the repository, so the form's validation plays no part. The 1250
        // centavos are the R$ 12,50 that the list and editing tests expect.
        std::int64_t criarServico(std::int64_t empresaId, const std::string& descricao) {
            auto dados = ServicosCompanion::insert(empresaId, descricao, "115011000", "010601");
            dados.valorPadraoCentavos = 1250;
            return servicos->inserir(dados);
        }

        // Returns a form whose tables have finished loading. Without an id it is a new service;
        // with one it edits that row. A folder without tables must also end with
        // tabelasCarregadas() true, since the wait is the same.
        std::shared_ptr<ServicoFormController> abrirFormulario(
            std::optional<std::int64_t> id = std::nullopt, const std::filesystem::path& assets = kAssets) {
            auto c = criarQObjectCompartilhado<ServicoFormController>(
                ServicoFormController::Servicos{servicos, empresas,
                                                std::make_shared<TabelasOficiaisService>(assets)},
                id);
            c->onInit();
            // On failure QTRY_VERIFY executes a plain return, which does not compile in a function
            // that returns a value. The void lambda, called at once, gives it somewhere to return
            // from.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(c->tabelasCarregadas(), kEsperaMs); }();
            return c;
        }
    };

    // Turns the callback into a plain result. The callback writes to a local variable by
    // reference, so the wait has to take place before this function returns. No answer in time
    // counts as false, besides the recorded failure.
    static bool salvar(ServicoFormController& c) {
        std::optional<bool> resultado;
        c.salvar([&](bool v) { resultado = v; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(resultado.has_value(), kEsperaMs); }();
        return resultado.value_or(false);
    }

    // Each key is appended to the text shown at that moment, so the controller receives its own
    // formatted output plus one character and has to regroup it, as happens with a real text
    // field.
    static void digitarValor(ServicoFormController& c, const QString& teclas) {
        for (const QChar tecla : teclas) {
            c.editarValor(c.valorTexto() + tecla);
        }
    }

    // Calls the service's loader directly, so the suggestion tests need neither a database nor a
    // controller.
    static std::vector<ItemTabela> tabela(const char* arquivo) {
        return TabelasOficiaisService::_carregar(kAssets / "tabelas" / arquivo);
    }

  private slots:
    // Covers both outcomes of remover(): a service with notes answers with their number, one
    // without notes is deactivated and answers with an empty optional.
    void listaERemocaoComNotas() {
        Ambiente a;
        const auto empresa = a.criarEmpresa();
        // Created in reverse alphabetical order, so finding "Auditoria" first below proves that
        // the list is sorted and not in insertion order.
        const auto usado = a.criarServico(empresa.id, "Consultoria");
        const auto livre = a.criarServico(empresa.id, "Auditoria");
        const auto tomador = [&] {
            TomadorRepo repo(a.db);
            return repo.inserir(TomadoresCompanion::insert(empresa.id, "52998224725", 1, "Maria", "Rua A",
                                                           "1", "Centro", "3550308", "01001000", "SP"));
        }();
        auto nota = NotasCompanion::insert(empresa.id, 2, "2025-01", tomador, "Consultoria", "115011000",
                                           "010601", 10000);
        // This link is what ties the note to the service; the note's own description and codes are
        // copies and carry no id.
        nota.servicoId = Nulavel<std::int64_t>(usado);
        a.notas->inserir(nota);

        auto lista = criarQObjectCompartilhado<ServicosListController>(
            ServicosListController::Servicos{a.servicos, a.empresas, a.notas});
        lista->onInit();
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), 2, kEsperaMs);
        QCOMPARE(lista->lista().front().descricao, std::string("Auditoria"));
        // 1250 centavos become 12,50. The gap after R$ is a no-break space, so an ordinary space
        // would fail the comparison.
        QCOMPARE(lista->modelo()->data(lista->modelo()->index(0), ServicosModel::ValorRole).toString(),
                 QStringLiteral("R$\u00A012,50"));

        // The outer optional tells whether the callback has run, the inner one is its answer. With
        // a single level, "removed, no notes" would look the same as "no answer yet".
        std::optional<std::optional<std::int64_t>> resposta;
        lista->remover(usado, [&](std::optional<std::int64_t> n) { resposta = n; });
        QTRY_VERIFY_WITH_TIMEOUT(resposta.has_value(), kEsperaMs);
        QCOMPARE(*resposta, std::optional<std::int64_t>(1));
        // Without this reset the next wait would be satisfied at once by the first answer.
        resposta.reset();
        lista->remover(livre, [&](std::optional<std::int64_t> n) { resposta = n; });
        QTRY_VERIFY_WITH_TIMEOUT(resposta.has_value(), kEsperaMs);
        QCOMPARE(*resposta, std::optional<std::int64_t>());
        // Compared without waiting: the list has to be reloaded before the callback is called. The
        // service with a note is the one that remains.
        QCOMPARE(lista->quantidade(), 1);
        // Removal only deactivates: the row can still be read by its id.
        QCOMPARE(a.servicos->obterPorId(livre)->ativo, false);
        lista->onClose();
        aguardarDominio();
    }

    void tabelasEAvisosForaDaTabela() {
        Ambiente a;
        auto form = a.abrirFormulario();
        // Exact sizes of the shipped tables; replacing either JSON file means updating these two
        // numbers.
        QCOMPARE(form->itensNbs().size(), qsizetype{918});
        QCOMPARE(form->itensCtribnac().size(), qsizetype{335});
        QCOMPARE(form->nbsForaTabela(), false);
        form->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral("115011000"));
        QCOMPARE(form->nbsForaTabela(), false);
        // Surrounding blanks are ignored in the lookup, so they raise no warning.
        form->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral(" 115011000 "));
        QCOMPARE(form->nbsForaTabela(), false);
        // Nine digits, so well formed, but absent from the table: the warning comes from the
        // lookup and not from the length.
        form->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral("100000000"));
        QCOMPARE(form->nbsForaTabela(), true);
        form->definirCampo(QStringLiteral("codigoTributacaoNacionalIss"), QStringLiteral("999999"));
        QCOMPARE(form->ctribnacForaTabela(), true);

        // Without the tables: no suggestions and no warnings, the form still saves.
        const auto empresa = a.criarEmpresa();
        // The temporary documents folder has no tables in it, so the service finds nothing to
        // load.
        auto semTabelas = a.abrirFormulario(std::nullopt, a.documentos.caminho().toStdString());
        QCOMPARE(semTabelas->itensNbs().size(), qsizetype{0});
        semTabelas->definirCampo(QStringLiteral("descricao"), QStringLiteral("Consultoria"));
        semTabelas->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral("100000000"));
        semTabelas->definirCampo(QStringLiteral("codigoTributacaoNacionalIss"), QStringLiteral("999999"));
        // The same codes that warned above are silent here: an empty table means that nothing can
        // be checked, not that every code is wrong.
        QCOMPARE(semTabelas->nbsForaTabela(), false);
        QCOMPARE(semTabelas->ctribnacForaTabela(), false);
        QVERIFY(salvar(*semTabelas));
        QCOMPARE(a.servicos->listarAtivos(empresa.id).size(), std::size_t{1});
    }

    void validacaoAoSalvar_data() {
        QTest::addColumn<QString>("descricao");
        QTest::addColumn<QString>("nbs");
        QTest::addColumn<QString>("ctribnac");
        // Holds the complete expected map, so a row with one message also proves that the other
        // fields have none.
        QTest::addColumn<QVariantMap>("erros");
        QTest::newRow("vazio") << ""
                               << ""
                               << ""
                               << QVariantMap{{"descricao", "Descrição é obrigatório"},
                                              {"codigoNbs", "Código NBS é obrigatório"},
                                              {"codigoTributacaoNacionalIss",
                                               "Código de tributação (cTribNac) é obrigatório"}};
        // Each code is one digit short: 8 of 9, and 5 of 6 because the leading zero of 010601 is
        // gone.
        QTest::newRow("códigos curtos")
            << "Consultoria"
            << "11501100"
            << "10601"
            << QVariantMap{{"codigoNbs", "Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"},
                           {"codigoTributacaoNacionalIss",
                            "Código de tributação nacional deve conter 6 dígitos (ex.: 010601)"}};
        // Without its dots this is the valid 115011000. Saving does not strip them, although the
        // autocomplete search further down accepts them.
        QTest::newRow("NBS com pontos")
            << "Consultoria"
            << "1.1501.10.00"
            << "010601"
            << QVariantMap{{"codigoNbs", "Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"}};
        // 256 characters, one over the limit.
        QTest::newRow("descrição longa demais")
            << QString(256, QLatin1Char('x')) << "115011000"
            << "010601" << QVariantMap{{"descricao", "Descrição deve ter no máximo 255 caracteres"}};
    }

    void validacaoAoSalvar() {
        QFETCH(QString, descricao);
        QFETCH(QString, nbs);
        QFETCH(QString, ctribnac);
        QFETCH(QVariantMap, erros);
        Ambiente a;
        const auto empresa = a.criarEmpresa();
        auto form = a.abrirFormulario();
        form->definirCampo(QStringLiteral("descricao"), descricao);
        form->definirCampo(QStringLiteral("codigoNbs"), nbs);
        form->definirCampo(QStringLiteral("codigoTributacaoNacionalIss"), ctribnac);
        QCOMPARE(salvar(*form), false);
        QCOMPARE(form->errosCampos(), erros);
        // A refused save must leave nothing in the database.
        QVERIFY(a.servicos->listarAtivos(empresa.id).empty());
        // Corrected, the messages go as the user types.
        form->definirCampo(QStringLiteral("descricao"), QStringLiteral("Consultoria"));
        form->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral("115011000"));
        form->definirCampo(QStringLiteral("codigoTributacaoNacionalIss"), QStringLiteral("010601"));
        // There is no second save in between: each corrected field drops its own message.
        QCOMPARE(form->errosCampos(), QVariantMap());
    }

    void valorEmFormaDeMoeda_data() {
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<QString>("mostrado");
        QTest::addColumn<qint64>("centavos");
        // With no keys editarValor() is not called. The service is stored with 0 centavos, and
        // when reopened the zero must read as an empty field, not as "0,00".
        QTest::newRow("vazio") << ""
                               << "" << qint64{0};
        // Digits fill from the right and the last two are the cents: 1250 gives 12,50.
        QTest::newRow("12,50 digitado") << "1250"
                                        << "12,50" << qint64{1250};
        QTest::newRow("milhar") << "123456"
                                << "1.234,56" << qint64{123456};
        // The letter is dropped, which leaves 12 centavos, padded to "0,12".
        QTest::newRow("letras ignoradas") << "1a2"
                                          << "0,12" << qint64{12};
    }

    void valorEmFormaDeMoeda() {
        QFETCH(QString, digitado);
        QFETCH(QString, mostrado);
        QFETCH(qint64, centavos);
        Ambiente a;
        const auto empresa = a.criarEmpresa();
        auto form = a.abrirFormulario();
        form->definirCampo(QStringLiteral("descricao"), QStringLiteral("Consultoria"));
        form->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral("115011000"));
        form->definirCampo(QStringLiteral("codigoTributacaoNacionalIss"), QStringLiteral("010601"));
        digitarValor(*form, digitado);
        QCOMPARE(form->valorTexto(), mostrado);
        QVERIFY(salvar(*form));
        const auto salvos = a.servicos->listarAtivos(empresa.id);
        QCOMPARE(salvos.size(), std::size_t{1});
        QCOMPARE(salvos.front().valorPadraoCentavos, static_cast<std::int64_t>(centavos));
        // Opened again, the value reads as it was typed.
        auto edicao = a.abrirFormulario(salvos.front().id);
        QCOMPARE(edicao->valorTexto(), mostrado);
    }

    void edicaoMantemIdEAtivo() {
        Ambiente a;
        const auto empresa = a.criarEmpresa();
        const auto id = a.criarServico(empresa.id, "Consultoria");
        auto form = a.abrirFormulario(id);
        QCOMPARE(form->titulo(), QStringLiteral("Editar serviço"));
        QCOMPARE(form->valorTexto(), QStringLiteral("12,50"));
        // Loading the stored values must not count as a change by the user.
        QCOMPARE(form->alteracoesPendentes(), false);
        form->definirCampo(QStringLiteral("descricao"), QStringLiteral("Consultoria em TI"));
        form->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral(" 115011000 "));
        QCOMPARE(form->alteracoesPendentes(), true);
        QVERIFY(salvar(*form));
        QCOMPARE(form->alteracoesPendentes(), false);
        const auto salvo = a.servicos->obterPorId(id);
        QCOMPARE(salvo->descricao, std::string("Consultoria em TI"));
        QCOMPARE(salvo->codigoNbs, std::string("115011000"));
        // Never touched in the form, so the value and the active flag have to survive the save.
        QCOMPARE(salvo->valorPadraoCentavos, std::int64_t{1250});
        QCOMPARE(salvo->ativo, true);
        // Still one row: the save updated it instead of inserting another.
        QCOMPARE(a.servicos->listarAtivos(empresa.id).size(), std::size_t{1});
    }

    void salvarSemEmpresa() {
        Ambiente a;
        auto form = a.abrirFormulario();
        form->definirCampo(QStringLiteral("descricao"), QStringLiteral("Consultoria"));
        form->definirCampo(QStringLiteral("codigoNbs"), QStringLiteral("115011000"));
        form->definirCampo(QStringLiteral("codigoTributacaoNacionalIss"), QStringLiteral("010601"));
        QCOMPARE(salvar(*form), false);
        // The fields are valid here, so the refusal is a message for the whole form.
        QCOMPARE(form->erro(), QStringLiteral("Cadastre uma empresa antes de adicionar serviços."));
    }

    // ---- suggestions over the shipped tables ---------------------------------------------

    void sugestoesNasTabelasOficiais_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<int>("quantidade");
        // Left empty when a row checks only the number of suggestions.
        QTest::addColumn<QString>("primeira");
        QTest::newRow("prefixo do código")
            << "nbs.json"
            << "11501" << 3 << "115011000 \u2014 Serviços de consultoria em tecnologia da informação (TI)";
        // Dots are ignored in the search, so this is the full code 115011000 and matches one
        // entry.
        QTest::newRow("código com pontos")
            << "nbs.json"
            << "1.1501.10.00" << 1
            << "115011000 \u2014 Serviços de consultoria em tecnologia da informação (TI)";
        // The list is cut at 20 suggestions, however many codes share the prefix.
        QTest::newRow("muitos resultados param em 20") << "nbs.json"
                                                       << "1150" << 20 << "";
        QTest::newRow("cTribNac com pontos") << "ctribnac.json"
                                             << "01.06.01" << 1 << "";
        QTest::newRow("cTribNac sem pontos") << "ctribnac.json"
                                             << "010601" << 1 << "";
        // Outer blanks, case and accents are all ignored, so this text finds "Programação.".
        QTest::newRow("descrição sem acento") << "ctribnac.json"
                                              << "  PROGRAMACAO " << 5 << "010201 \u2014 Programação.";
        QTest::newRow("código desconhecido") << "nbs.json"
                                             << "987654321" << 0 << "";
    }

    void sugestoesNasTabelasOficiais() {
        QFETCH(QString, arquivo);
        QFETCH(QString, digitado);
        QFETCH(int, quantidade);
        QFETCH(QString, primeira);
        // The temporary behind qPrintable lives until the end of this statement, long enough for
        // tabela() to read the name.
        const auto itens = tabela(qPrintable(arquivo));
        const QStringList sugestoes = TabelaAutocomplete::sugestoes(itens, digitado);
        QCOMPARE(sugestoes.size(), quantidade);
        if (!primeira.isEmpty()) {
            QCOMPARE(sugestoes.front(), primeira);
        }
        // The code taken back from a suggestion goes into a form that rejects dots, so it must
        // come out as bare digits.
        for (const QString& s : sugestoes) {
            QVERIFY(!TabelaAutocomplete::codigoDaSugestao(s).contains(QLatin1Char('.')));
        }
    }
};

// Runs with a core application and no GUI, which still provides the event loop the waits rely on.
// The moc file is included below because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(ServicosControllerTest)

#include "servicos_controller_test.moc"
