#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QString>
#include <QStringList>

namespace quenora {

// QML type CalendarioMes: the logic of the date picker. One month shown as a grid of six
// weeks from Sunday to Saturday (42 cells; the days of the neighbouring months are blank
// cells), Brazilian month and weekday names, today and the chosen day marked, and the
// allowed range. Dates cross to QML as "yyyy-MM-dd" text, which no time zone can shift.
class CalendarioMes : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int ano READ ano NOTIFY mesChanged)
    Q_PROPERTY(int mes READ mes NOTIFY mesChanged)
    // "Março de 2025".
    Q_PROPERTY(QString tituloMes READ tituloMes NOTIFY mesChanged)
    Q_PROPERTY(QStringList diasSemana READ diasSemana CONSTANT)
    Q_PROPERTY(bool podeVoltar READ podeVoltar NOTIFY mesChanged)
    Q_PROPERTY(bool podeAvancar READ podeAvancar NOTIFY mesChanged)
    // The chosen day, "yyyy-MM-dd" or "" while none; and as "dd/MM/yyyy".
    Q_PROPERTY(QString selecionada READ selecionada WRITE selecionar NOTIFY selecionadaChanged)
    Q_PROPERTY(QString selecionadaTexto READ selecionadaTexto NOTIFY selecionadaChanged)
    // Today ("yyyy-MM-dd"); the machine's date unless set (tests).
    Q_PROPERTY(QString hoje READ hoje WRITE definirHoje NOTIFY hojeChanged)
    // The allowed days, both included ("yyyy-MM-dd"): by default 1 January 2000 to 1 January
    // of next year.
    Q_PROPERTY(QString minimo READ minimo WRITE definirMinimo NOTIFY limitesChanged)
    Q_PROPERTY(QString maximo READ maximo WRITE definirMaximo NOTIFY limitesChanged)

  public:
    enum Papel { diaRole = Qt::UserRole + 1, isoRole, doMesRole, hojeRole, selecionadoRole, habilitadoRole };
    static constexpr int kCelulas = 42;

    explicit CalendarioMes(QObject* pai = nullptr);

    static QString nomeDoMes(int mes);

    int ano() const { return _primeiroDoMes.year(); }
    int mes() const { return _primeiroDoMes.month(); }
    QString tituloMes() const;
    QStringList diasSemana() const;
    bool podeVoltar() const;
    bool podeAvancar() const;
    QString selecionada() const;
    QString selecionadaTexto() const;
    QString hoje() const;
    QString minimo() const;
    QString maximo() const;

    // A day outside the range (or not a date) is refused: nothing changes.
    void selecionar(const QString& iso);
    void definirHoje(const QString& iso);
    void definirMinimo(const QString& iso);
    void definirMaximo(const QString& iso);

    // Shows the month of `iso` (clamped to the range); the chosen day or today when "".
    Q_INVOKABLE void mostrar(const QString& iso);
    Q_INVOKABLE void mesAnterior();
    Q_INVOKABLE void proximoMes();
    // The keyboard's arrows: moves the chosen day by `dias` (clamped to the range) and shows its
    // month; with no day chosen yet, chooses the day the grid starts from (today, in range).
    Q_INVOKABLE void moverSelecao(int dias);

    int rowCount(const QModelIndex& pai = QModelIndex()) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void mesChanged();
    void selecionadaChanged();
    void hojeChanged();
    void limitesChanged();

  private:
    QDate diaDaCelula(int celula) const;
    bool permitido(const QDate& dia) const;
    void irPara(QDate primeiroDoMes);
    void atualizarCelulas();

    QDate _primeiroDoMes;
    QDate _selecionada;
    QDate _hoje;
    QDate _minimo;
    QDate _maximo;
};

}  // namespace quenora
