/*
 * Checks that a window's logical origin and size scale to physical pixels by the monitor's DPI
 * over 96, with fractions dropped and a DPI of 0 giving the same result as 96. The rows of the
 * data table feed one test body that compares the four coordinates.
 */
#include <QTest>

#include "geometria_janela.h"

using namespace quenora::runner;

Q_DECLARE_METATYPE(RetanguloJanela)

class GeometriaJanelaTest : public QObject {
    Q_OBJECT

  private slots:
    void hostWindowScalesWithTheMonitorDpi_data() {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<RetanguloJanela>("esperado");
        QTest::newRow("100 %") << 96u << RetanguloJanela{{10, 10}, {390, 844}};
        // 120 / 96 is 1.25, so 10 becomes 12.5 and is expected as 12, 390 becomes 487.5 and is
        // expected as 487, while 844 gives exactly 1055.
        QTest::newRow("125 %") << 120u << RetanguloJanela{{12, 12}, {487, 1055}};
        QTest::newRow("150 %") << 144u << RetanguloJanela{{15, 15}, {585, 1266}};
        QTest::newRow("200 %") << 192u << RetanguloJanela{{20, 20}, {780, 1688}};
        QTest::newRow("DPI desconhecido") << 0u << RetanguloJanela{{10, 10}, {390, 844}};
    }
    void hostWindowScalesWithTheMonitorDpi() {
        QFETCH(unsigned, dpi);
        QFETCH(RetanguloJanela, esperado);
        const RetanguloJanela r = retanguloFisico(kOrigemLogica, kTamanhoLogico, dpi);
        QCOMPARE(r.origem.x, esperado.origem.x);
        QCOMPARE(r.origem.y, esperado.origem.y);
        QCOMPARE(r.tamanho.largura, esperado.tamanho.largura);
        QCOMPARE(r.tamanho.altura, esperado.tamanho.altura);
    }
};

QTEST_GUILESS_MAIN(GeometriaJanelaTest)
#include "geometria_janela_test.moc"
