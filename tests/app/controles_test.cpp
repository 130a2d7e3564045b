/*
 * Checks the logic behind several UI controls without showing a window: autocomplete folding and
 * matching, which state a list shows, badge and removal texts, and the binding that copies an
 * observable property into a text field. Most tests are table-driven: a method ending in _data
 * fills rows, and QtTest runs the method of the same name once per row, where QFETCH reads the
 * columns by name. The binding tests use two small QObjects, one that announces changes and one
 * that counts writes, so a redundant write shows up as a number.
 */
#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "ui/components/ambiente_badge_logica.h"
#include "ui/components/list_state_view_logica.h"
#include "ui/components/remocao_helper.h"
#include "ui/components/tabela_autocomplete.h"
#include "ui/mixins/rx_text_controller_sync.h"

using namespace quenora;

namespace {

// A controller's observable text value.
class Observavel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString valor READ valor WRITE definir NOTIFY valorChanged)

  public:
    QString valor() const { return _valor; }
    void definir(const QString& v) {
        // Equal values emit nothing, and _valor is stored before the signal, so a slot that reads
        // valor() back gets the new text.
        if (v != _valor) {
            _valor = v;
            emit valorChanged();
        }
    }

  signals:
    void valorChanged();

  private:
    QString _valor;
};

// A text field: counts how often its text is written.
class CampoTexto : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

  public:
    QString text() const { return _text; }
    // Counts the write even when the text is equal. A guard here like the one in definir would
    // hide the needless writes that the binding test looks for.
    void setText(const QString& t) {
        ++escritas;
        _text = t;
    }
    int escritas = 0;

  private:
    QString _text;
};

// Row order matters, because suggestions are expected in table order. The last two rows both
// contain "servico" once folded, the last one in the middle of its description, and its Ü covers a
// letter that is not folded.
const std::vector<ItemTabela> kTabela = {
    {"010101", "Análise e desenvolvimento de sistemas"},
    {"010601", "Assessoria e consultoria em informática"},
    {"171901", "Serviço de contabilidade"},
    {"990101", "Über-serviços diversos"},
};

}  // namespace

class ControlesTest : public QObject {
    Q_OBJECT

  private slots:
    void normalisationFoldsCaseBlanksAndTheTwelveLetters_data() {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("esperado");
        // One of each folded letter, twelve in and twelve out, so a letter missing from the
        // mapping changes the result at its own position.
        QTest::newRow("acentos") << "áéíóúâêôãõçà"
                                 << "aeiouaeoaoca";
        QTest::newRow("maiúsculas acentuadas") << "  SERVIÇO  "
                                               << "servico";
        // The letter is lower-cased but keeps its diaeresis; the ñ row likewise shows that a tilde
        // is dropped from ã and õ but not from n.
        QTest::newRow("trema fica") << "Über"
                                    << "über";
        QTest::newRow("til em n fica") << "ñ"
                                       << "ñ";
        QTest::newRow("vazio") << "   "
                               << "";
    }
    void normalisationFoldsCaseBlanksAndTheTwelveLetters() {
        QFETCH(QString, entrada);
        QFETCH(QString, esperado);
        QCOMPARE(TabelaAutocomplete::normalizar(entrada), esperado);
    }

    void suggestionsMatchCodeOrFoldedDescription_data() {
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<QStringList>("esperado");
        QTest::newRow("sem acento acha Serviço")
            << "servico"
            << QStringList{"171901 \u2014 Serviço de contabilidade", "990101 \u2014 Über-serviços diversos"};
        QTest::newRow("maiúsculas, cedilha, brancos")
            << " SERVIÇO "
            << QStringList{"171901 \u2014 Serviço de contabilidade", "990101 \u2014 Über-serviços diversos"};
        // Typed digits are matched against the code: "0106" occurs in 010601 and in none of the
        // other three.
        QTest::newRow("código") << "0106"
                                << QStringList{"010601 \u2014 Assessoria e consultoria em informática"};
        // Follows from the normalisation rule: the table text folds to "über-serviços" with its ü
        // intact, which does not contain "uber".
        QTest::newRow("ü não é dobrado") << "uber" << QStringList{};
        // Blanks normalise to an empty text, which is contained in every description, so this case
        // has to give an empty list rather than the whole table.
        QTest::newRow("vazio") << "  " << QStringList{};
    }
    void suggestionsMatchCodeOrFoldedDescription() {
        QFETCH(QString, digitado);
        QFETCH(QStringList, esperado);
        QCOMPARE(TabelaAutocomplete::sugestoes(kTabela, digitado), esperado);
    }

    void moreThanTwentyMatchesYieldTheFirstTwentyInTableOrder() {
        std::vector<ItemTabela> tabela;
        // Thirty rows match "item", with codes 100 to 129. The cap keeps rows 0 to 19, so the last
        // code expected is 100 + 19 = 119.
        for (int i = 0; i < 30; ++i) {
            tabela.push_back({QString::number(100 + i).toStdString(), "Item " + std::to_string(i)});
        }
        const QStringList sugestoes = TabelaAutocomplete::sugestoes(tabela, "item");
        QCOMPARE(sugestoes.size(), 20);
        QCOMPARE(sugestoes.first(), QStringLiteral("100 \u2014 Item 0"));
        QCOMPARE(sugestoes.last(), QStringLiteral("119 \u2014 Item 19"));
    }

    void choosingASuggestionKeepsOnlyTheCode() {
        // The cut is made at the first dash, so a description with a dash of its own does not end
        // up in the code. Text without a dash comes back unchanged.
        QCOMPARE(TabelaAutocomplete::codigoDaSugestao("010601 \u2014 Assessoria \u2014 e mais"),
                 QStringLiteral("010601"));
        QCOMPARE(TabelaAutocomplete::codigoDaSugestao("010601"), QStringLiteral("010601"));
    }

    void listStatePrecedence_data() {
        QTest::addColumn<bool>("carregando");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<int>("quantidade");
        QTest::addColumn<int>("estado");
        // Here loading, error and three items are all present and loading wins. The next row drops
        // loading so that the error wins, and the last two differ only in the item count.
        QTest::newRow("carregando vence o erro") << true << "falhou" << 3 << int(EstadoLista::Carregando);
        QTest::newRow("erro vence os itens") << false << "falhou" << 3 << int(EstadoLista::Erro);
        QTest::newRow("itens") << false << "" << 1 << int(EstadoLista::Lista);
        QTest::newRow("vazio") << false << "" << 0 << int(EstadoLista::Vazio);
    }
    void listStatePrecedence() {
        QFETCH(bool, carregando);
        QFETCH(QString, erro);
        QFETCH(int, quantidade);
        QFETCH(int, estado);
        QCOMPARE(int(EstadoLista::de(carregando, erro, quantidade)), estado);
    }

    void badgeTexts_data() {
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<int>("cores");
        QTest::newRow("1") << 1 << "Produção" << int(AmbienteBadgeInfo::Cores::neutro);
        QTest::newRow("2") << 2 << "Homologação" << int(AmbienteBadgeInfo::Cores::secundario);
        // Codes on both sides of the known 1 and 2 fall back to the unknown text with the error
        // colours.
        QTest::newRow("0") << 0 << "Desconhecido" << int(AmbienteBadgeInfo::Cores::erro);
        QTest::newRow("3") << 3 << "Desconhecido" << int(AmbienteBadgeInfo::Cores::erro);
    }
    void badgeTexts() {
        QFETCH(int, codigo);
        QFETCH(QString, texto);
        QFETCH(int, cores);
        const auto info = AmbienteBadgeInfo::de(codigo);
        QCOMPARE(info.texto, texto);
        // The label is derived from the text, so an unknown code also gets one: "Ambiente:
        // Desconhecido".
        QCOMPARE(info.rotulo, "Ambiente: " + texto);
        QCOMPARE(int(info.cores), cores);
    }

    void removalAsksThenExplainsABlockedRemoval() {
        QCOMPARE(RemocaoHelper::tituloPergunta("tomador"), QStringLiteral("Remover tomador"));
        QCOMPARE(RemocaoHelper::mensagemPergunta("ACME"), QStringLiteral("Deseja remover \"ACME\"?"));
        // The first argument is the number of linked notes. Without a number nothing blocks the
        // removal and there is no warning to show.
        QCOMPARE(RemocaoHelper::avisoDeBloqueio(std::nullopt, "serviço", "Consultoria", std::nullopt),
                 std::nullopt);

        // With no detail passed, the warning builds its own sentence from the kind of item, here
        // "serviço"; a detail given by the caller, as with "tomador" below, replaces that
        // sentence.
        const auto padrao = RemocaoHelper::avisoDeBloqueio(2, "serviço", "Consultoria", std::nullopt);
        QVERIFY(padrao.has_value());
        QCOMPARE(padrao->titulo, QStringLiteral("Não é possível remover"));
        QCOMPARE(padrao->mensagem, QStringLiteral("\"Consultoria\" possui 2 nota(s) associada(s)."));
        QCOMPARE(
            padrao->detalhe,
            QStringLiteral("O serviço foi mantido para preservar o histórico fiscal das notas vinculadas."));
        QCOMPARE(padrao->confirmar, QStringLiteral("Entendi"));

        const auto proprio =
            RemocaoHelper::avisoDeBloqueio(1, "tomador", "ACME", QStringLiteral("Detalhe da lista."));
        QCOMPARE(proprio->detalhe, QStringLiteral("Detalhe da lista."));
    }

    void textFieldFollowsItsObservableWithoutRewritingEqualText() {
        Observavel nome;
        // Set before binding, so the test also shows that bindString copies the current value at
        // once: that is the first write counted.
        nome.definir("Ana");
        CampoTexto campo;
        RxTextControllerSync sync;
        QVERIFY(sync.bindString(&campo, &nome, "valor"));
        QCOMPARE(campo.text(), QStringLiteral("Ana"));
        QCOMPARE(campo.escritas, 1);

        nome.definir("Bia");
        QCOMPARE(campo.text(), QStringLiteral("Bia"));
        QCOMPARE(campo.escritas, 2);

        // The user typed the value the observable now takes: the field is left alone.
        campo.setText("Carla");
        // The third write is the test's own setText. The binding finds the field already at
        // "Carla" and adds none, so the count stays at 3.
        nome.definir("Carla");
        QCOMPARE(campo.escritas, 3);

        sync.dispose();
        sync.dispose();  // each subscription is cancelled once
        // Changed after dispose to prove that the connection is gone: the field keeps "Carla" and
        // no binding is left.
        nome.definir("Dora");
        QCOMPARE(campo.text(), QStringLiteral("Carla"));
        QCOMPARE(sync.vinculos(), 0);
    }

    void transformedBindingFormatsEveryValue() {
        // Declared before sync and so destroyed after it, because the function passed to the
        // binding belongs to this engine.
        QJSEngine motor;
        Observavel valor;
        valor.definir("1250");
        CampoTexto campo;
        RxTextControllerSync sync;
        // The function is applied both to the value present at binding time and to each of the
        // later changes.
        QVERIFY(sync.bindTransformed(&campo, &valor, "valor", motor.evaluate("(v) => 'R$ ' + v")));
        QCOMPARE(campo.text(), QStringLiteral("R$ 1250"));
        valor.definir("99");
        QCOMPARE(campo.text(), QStringLiteral("R$ 99"));
    }

    void bindingAnUnobservablePropertyFails() {
        CampoTexto campo;
        Observavel nome;
        RxTextControllerSync sync;
        // The expectation must be registered before the call that logs the warning. It also makes
        // the test fail if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("propriedade observável inexistente"));
        QVERIFY(!sync.bindString(&campo, &nome, "inexistente"));
    }
};

// Runs with a core application only, so no display is needed. The moc include after it is required
// because the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(ControlesTest)
#include "controles_test.moc"
