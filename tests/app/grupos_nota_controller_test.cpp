// The issuing form's optional groups: what is typed reaches the pipeline as the layout's values,
// the previews follow every keystroke, and what cannot be read is named before anything is sent.
#include <QSignalSpy>
#include <QtTest>

#include "services/emissao/emissao_service.h"
#include "ui/pages/emissao/grupos_nota_controller.h"

namespace quenora {

// Each test builds its own controller, so no typed value or substitution carries over from one
// test or data row to the next.
class GruposNotaControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void previasAcompanhamADigitacao() {
        GruposNotaController g;
        // Amounts are in centavos: a base of R$ 1.500,00 and a further R$ 30,00 that the net value
        // below also loses. This call comes before the spy, so it is not among the counted
        // signals.
        g.definirBase(150000, 3000);
        QSignalSpy alterado(&g, &GruposNotaController::alterado);
        g.definirDescontoIncondicionado(QStringLiteral("100,00"));
        g.definirRetencaoIrrf(QStringLiteral("22,5"));
        g.definirCstPisCofins(QStringLiteral("01"));
        g.definirAliquotaPis(QStringLiteral("0,65"));
        g.definirAliquotaCofins(QStringLiteral("3"));
        g.definirPisCofinsRetido(true);
        // One signal for each of the six setters above.
        QCOMPARE(alterado.count(), 6);
        // PIS 9,10 and COFINS 42,00 on 1.400,00; IRRF 22,50.
        QCOMPARE(g.previaRetencoesFederaisTexto(), QStringLiteral("R$\u00a073,60"));
        // 1.500,00 less the discount of 100,00, the federal retentions of 73,60 and the 30,00
        // given to definirBase leaves 1.296,40. The space after R$ is a no-break one; a plain
        // space would fail the comparison.
        QCOMPARE(g.previaValorLiquidoTexto(), QStringLiteral("R$\u00a01.296,40"));
        // Only the base changes here: the typed discount, rates and IRRF stay and apply to the new
        // amount, so 1.900,00 less 12,35, 57,00 and 22,50 is 1.808,15.
        g.definirBase(200000, 0);
        // PIS 12,35 and COFINS 57,00 on 1.900,00.
        QCOMPARE(g.previaValorLiquidoTexto(), QStringLiteral("R$\u00a01.808,15"));

        // Money reaches the layout in centavos and rates in hundredths of a percent: "100,00"
        // becomes 10000, "0,65" becomes 65 and "3" becomes 300.
        EmissaoInput entrada;
        g.preencher(entrada);
        TributacaoNota esperada;
        esperada.descontoIncondicionadoCentavos = 10000;
        esperada.retencaoIrrfCentavos = 2250;
        esperada.cstPisCofins = "01";
        esperada.aliquotaPisEscalada = 65;
        esperada.aliquotaCofinsEscalada = 300;
        esperada.pisCofinsRetido = true;
        QCOMPARE(entrada.tributacao, esperada);
        // No note was named through substituir, so the input must carry no substituted id.
        QVERIFY(!entrada.notaSubstituidaId);

        // A loaded note shows its groups as they would be typed.
        GruposNotaController outro;
        outro.aplicar(esperada);
        QCOMPARE(outro.descontoIncondicionado(), QStringLiteral("100,00"));
        QCOMPARE(outro.aliquotaPis(), QStringLiteral("0,65"));
        QCOMPARE(outro.tributacao(), esperada);
    }

    void recusaOQueNaoSeLe_data() {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("erro");
        QTest::newRow("desconto com letras") << "desconto"
                                             << "dez reais"
                                             << "Desconto incondicionado: informe um valor como 1.234,56.";
        QTest::newRow("CSLL com três decimais") << "csll"
                                                << "1,234"
                                                << "CSLL retida: informe um valor como 1.234,56.";
        QTest::newRow("CST de um dígito") << "cst"
                                          << "1"
                                          << "CST do PIS/COFINS: informe dois dígitos, como 01.";
        QTest::newRow("alíquota acima de 100") << "pis"
                                               << "100,01"
                                               << "Alíquota de PIS/COFINS: informe de 0 a 100, como 0,65.";
        // From here on the rows leave texto empty, because their branches in the test set a choice
        // and leave out the detail it requires.
        QTest::newRow("imunidade sem tipo") << "imunidade"
                                            << ""
                                            << "Escolha o tipo de imunidade.";
        QTest::newRow("exportação sem país")
            << "exportacao"
            << ""
            << "Informe o país onde o resultado do serviço se verifica (ex.: US).";
        QTest::newRow("outros sem descrição") << "substituicao"
                                              << ""
                                              << "Descreva o motivo da substituição.";
    }
    void recusaOQueNaoSeLe() {
        QFETCH(QString, campo);
        QFETCH(QString, texto);
        QFETCH(QString, erro);
        GruposNotaController g;
        g.definirBase(150000, 0);
        // campo picks which setters run. A row with a new campo needs its own branch, or it falls
        // into the final else and tests the substitution instead.
        if (campo == "desconto") {
            g.definirDescontoIncondicionado(texto);
        } else if (campo == "csll") {
            g.definirRetencaoCsll(texto);
        } else if (campo == "cst") {
            g.definirCstPisCofins(texto);
        } else if (campo == "pis") {
            // A readable CST goes in first, so the rate is the only input that can cause the
            // error.
            g.definirCstPisCofins(QStringLiteral("01"));
            g.definirAliquotaPis(texto);
        } else if (campo == "imunidade") {
            g.definirTribIssqn(kTribIssqnImunidade);
        } else if (campo == "exportacao") {
            g.definirTribIssqn(kTribIssqnExportacao);
        } else {
            g.substituir(7, QStringLiteral("NFS-e nº 7"));
            g.definirMotivoSubstituicao(kMotivoSubstituicaoOutros);
        }
        QCOMPARE(g.erro(), erro);
        // An amount, CST or rate that cannot be read blanks the net preview. A missing immunity
        // type, country or reason does not touch the arithmetic, so in those three rows the
        // preview must still show a value.
        QCOMPARE(g.previaValorLiquidoTexto().isEmpty(),
                 campo != "imunidade" && campo != "exportacao" && campo != "substituicao");
    }

    void substituicaoVaiComOMotivo() {
        GruposNotaController g;
        QVERIFY(!g.substituindo());
        g.substituir(7, QStringLiteral("NFS-e nº 7"));
        g.definirMotivoSubstituicao(2);
        // The spaces around the text are deliberate: the input built below must hold it trimmed.
        g.definirJustificativaSubstituicao(QStringLiteral("  Enquadramento no Simples  "));
        QVERIFY(g.substituindo());
        QCOMPARE(g.erro(), QString());
        EmissaoInput entrada;
        g.preencher(entrada);
        QCOMPARE(entrada.notaSubstituidaId, std::optional<std::int64_t>(7));
        QCOMPARE(entrada.motivoSubstituicao, std::optional<int>(2));
        QCOMPARE(entrada.justificativaSubstituicao, std::optional<std::string>("Enquadramento no Simples"));
        // Clearing the form keeps it the substitute of that note.
        g.limpar();
        QVERIFY(g.substituindo());
        // The reason chosen above, 2, is back at 1 although the substitution itself stays.
        QCOMPARE(g.motivoSubstituicao(), 1);
    }
};

}  // namespace quenora

QTEST_GUILESS_MAIN(quenora::GruposNotaControllerTest)
#include "grupos_nota_controller_test.moc"
