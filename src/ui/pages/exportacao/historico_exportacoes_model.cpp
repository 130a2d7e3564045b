/*
 * Holds the list of past exports and serves it to QML views by role. A new list replaces the old
 * one whole through a model reset, and an equal list is dropped before any signal, so views aren't
 * rebuilt for nothing.
 */
#include "ui/pages/exportacao/historico_exportacoes_model.h"

#include <QDateTime>

namespace quenora {

bool HistoricoExportacoesModel::definir(std::vector<ExportacaoResumo> entradas) {
    if (entradas == _entradas) {
        return false;
    }
    // Compared before the move below replaces the old entries; swapping three entries for three
    // others resets the views without countChanged.
    const bool mudouContagem = entradas.size() != _entradas.size();
    beginResetModel();
    _entradas = std::move(entradas);
    endResetModel();
    if (mudouContagem) {
        emit countChanged();
    }
    return true;
}

QString HistoricoExportacoesModel::subtitulo(const ExportacaoResumo& entrada) {
    const QDateTime quando = QDateTime::fromSecsSinceEpoch(entrada.exportadaEm.time_since_epoch().count());
    return quando.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" • ") +
           QString::number(entrada.quantidadeNotas) + QStringLiteral(" nota(s)");
}

int HistoricoExportacoesModel::rowCount(const QModelIndex& pai) const {
    // A flat list: rows have no children, so a valid parent reports zero.
    return pai.isValid() ? 0 : static_cast<int>(_entradas.size());
}

QVariant HistoricoExportacoesModel::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= rowCount()) {
        return {};
    }
    const auto& entrada = _entradas[static_cast<std::size_t>(indice.row())];
    switch (papel) {
        case tituloRole:
            return QString::fromStdString(entrada.periodoLabel());
        case subtituloRole:
            return subtitulo(entrada);
        default:
            return {};
    }
}

QHash<int, QByteArray> HistoricoExportacoesModel::roleNames() const {
    return {{tituloRole, "titulo"}, {subtituloRole, "subtitulo"}};
}

}  // namespace quenora
