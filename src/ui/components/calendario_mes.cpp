/*
 * Works out a month grid with one selectable day and serves it to QML as a list model.
 * _primeiroDoMes fixes which month is shown, and the cells are not stored: data() computes each
 * date from the row and that first day. Setters parse ISO text, ignore what is not a date (empty
 * text clears the selection) and signal real changes only. Marks that change in place go through
 * atualizarCelulas, while a change of month goes through irPara, which resets the model.
 */
#include "ui/components/calendario_mes.h"

#include <algorithm>

namespace quenora {

namespace {

const QString kFormatoIso = QStringLiteral("yyyy-MM-dd");

QDate deIso(const QString& iso) {
    return QDate::fromString(iso, kFormatoIso);
}

QString paraIso(const QDate& dia) {
    return dia.isValid() ? dia.toString(kFormatoIso) : QString();
}

QDate primeiroDoMes(const QDate& dia) {
    return QDate(dia.year(), dia.month(), 1);
}

}  // namespace

// The upper limit is fixed here from the machine's date, so definirHoje does not move it. Built on
// any day of 2025, it is 2026-01-01.
CalendarioMes::CalendarioMes(QObject* pai)
    : QAbstractListModel(pai),
      _hoje(QDate::currentDate()),
      _minimo(2000, 1, 1),
      _maximo(QDate::currentDate().year() + 1, 1, 1) {
    _primeiroDoMes = primeiroDoMes(_hoje);
}

QString CalendarioMes::nomeDoMes(int mes) {
    static const char* const kNomes[] = {"Janeiro",  "Fevereiro", "Março",    "Abril",
                                         "Maio",     "Junho",     "Julho",    "Agosto",
                                         "Setembro", "Outubro",   "Novembro", "Dezembro"};
    return mes >= 1 && mes <= 12 ? QString::fromUtf8(kNomes[mes - 1]) : QString();
}

QString CalendarioMes::tituloMes() const {
    return nomeDoMes(mes()) + QStringLiteral(" de ") + QString::number(ano());
}

QStringList CalendarioMes::diasSemana() const {
    return {QStringLiteral("Dom"), QStringLiteral("Seg"), QStringLiteral("Ter"), QStringLiteral("Qua"),
            QStringLiteral("Qui"), QStringLiteral("Sex"), QStringLiteral("Sáb")};
}

// Compares first days of months, so a limit in mid-month still lets its month be shown: with a
// minimum of 2025-03-15, April can go back to March but March cannot go back further.
bool CalendarioMes::podeVoltar() const {
    return _primeiroDoMes > primeiroDoMes(_minimo);
}

bool CalendarioMes::podeAvancar() const {
    return _primeiroDoMes < primeiroDoMes(_maximo);
}

QString CalendarioMes::selecionada() const {
    return paraIso(_selecionada);
}

QString CalendarioMes::selecionadaTexto() const {
    return _selecionada.isValid() ? _selecionada.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString CalendarioMes::hoje() const {
    return paraIso(_hoje);
}

QString CalendarioMes::minimo() const {
    return paraIso(_minimo);
}

QString CalendarioMes::maximo() const {
    return paraIso(_maximo);
}

bool CalendarioMes::permitido(const QDate& dia) const {
    return dia.isValid() && dia >= _minimo && dia <= _maximo;
}

void CalendarioMes::selecionar(const QString& iso) {
    const QDate dia = deIso(iso);
    if (iso.isEmpty()) {
        if (_selecionada.isValid()) {
            _selecionada = QDate();
            atualizarCelulas();
            emit selecionadaChanged();
        }
        return;
    }
    // Unparsable text gives an invalid date, which permitido rejects; choosing the same day again
    // emits nothing.
    if (!permitido(dia) || dia == _selecionada) {
        return;
    }
    _selecionada = dia;
    atualizarCelulas();
    emit selecionadaChanged();
}

void CalendarioMes::definirHoje(const QString& iso) {
    const QDate dia = deIso(iso);
    if (dia.isValid() && dia != _hoje) {
        _hoje = dia;
        atualizarCelulas();
        emit hojeChanged();
    }
}

void CalendarioMes::definirMinimo(const QString& iso) {
    const QDate dia = deIso(iso);
    if (dia.isValid() && dia != _minimo) {
        _minimo = dia;
        atualizarCelulas();
        emit limitesChanged();
        // podeVoltar depends on the minimum but is notified by mesChanged, so that signal is
        // needed even though the month stays.
        emit mesChanged();
    }
}

void CalendarioMes::definirMaximo(const QString& iso) {
    const QDate dia = deIso(iso);
    if (dia.isValid() && dia != _maximo) {
        _maximo = dia;
        atualizarCelulas();
        emit limitesChanged();
        emit mesChanged();
    }
}

void CalendarioMes::mostrar(const QString& iso) {
    QDate dia = deIso(iso);
    if (!dia.isValid()) {
        dia = _selecionada.isValid() ? _selecionada : _hoje;
    }
    irPara(primeiroDoMes(std::clamp(dia, _minimo, _maximo)));
}

void CalendarioMes::mesAnterior() {
    if (podeVoltar()) {
        irPara(_primeiroDoMes.addMonths(-1));
    }
}

void CalendarioMes::proximoMes() {
    if (podeAvancar()) {
        irPara(_primeiroDoMes.addMonths(1));
    }
}

// Selects first and then shows the month, so the reset grid already carries the new mark. From
// 2025-03-31, a step of 1 selects 2025-04-01 and turns to April. A step outwards from a limit is
// clamped back to the same day, which selecionar ignores.
void CalendarioMes::moverSelecao(int dias) {
    const QDate alvo = _selecionada.isValid() ? std::clamp(_selecionada.addDays(dias), _minimo, _maximo)
                                              : std::clamp(_hoje, _minimo, _maximo);
    selecionar(paraIso(alvo));
    irPara(primeiroDoMes(alvo));
}

void CalendarioMes::irPara(QDate primeiro) {
    if (primeiro == _primeiroDoMes) {
        return;
    }
    // The date of every cell shifts with the first day, so the whole model is reset; the row count
    // stays at kCelulas.
    beginResetModel();
    _primeiroDoMes = primeiro;
    endResetModel();
    emit mesChanged();
}

void CalendarioMes::atualizarCelulas() {
    emit dataChanged(index(0), index(kCelulas - 1));
}

QDate CalendarioMes::diaDaCelula(int celula) const {
    // Qt numbers Monday 1 .. Sunday 7; the grid starts on Sunday.
    const int deslocamento = _primeiroDoMes.dayOfWeek() % 7;
    // For 1 March 2025, a Saturday, the offset is 6, so cell 0 is 23 February and cell 6 is 1
    // March. A month starting on Sunday has offset 0. The largest offset plus 31 days makes 37,
    // which fits in the 42 cells.
    return _primeiroDoMes.addDays(celula - deslocamento);
}

int CalendarioMes::rowCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : kCelulas;
}

QVariant CalendarioMes::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= kCelulas) {
        return {};
    }
    const QDate dia = diaDaCelula(indice.row());
    const bool doMes = dia.month() == mes() && dia.year() == ano();
    switch (papel) {
        case diaRole:
            return dia.day();
        case isoRole:
            return paraIso(dia);
        case doMesRole:
            return doMes;
        // Today and the selection are compared by date alone, so they can be true on a
        // neighbouring month's cell as well; habilitado also demands doMes.
        case hojeRole:
            return dia == _hoje;
        case selecionadoRole:
            return dia == _selecionada;
        case habilitadoRole:
            return doMes && permitido(dia);
        default:
            return {};
    }
}

QHash<int, QByteArray> CalendarioMes::roleNames() const {
    return {{diaRole, "dia"},
            {isoRole, "iso"},
            {doMesRole, "doMes"},
            {hojeRole, "hoje"},
            {selecionadoRole, "selecionado"},
            {habilitadoRole, "habilitado"}};
}

}  // namespace quenora
