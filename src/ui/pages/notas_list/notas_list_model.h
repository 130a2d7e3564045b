#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/repositories/nota_repo.h"

namespace quenora {

class PaginacaoNotas;

// The rows of the notes list, fetched a page at a time as the view scrolls (canFetchMore /
// fetchMore), never the whole result. Pages are read off the UI thread; a page of an older
// result (the user typed again meanwhile) is discarded when it arrives.
class NotasListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int quantidade READ quantidade NOTIFY quantidadeChanged)
    Q_PROPERTY(bool buscandoPagina READ buscandoPagina NOTIFY buscandoPaginaChanged)

  public:
    enum Papel {
        IdRole = Qt::UserRole + 1,
        TomadorRole,      // "Tomador: " and the name, or "—"
        CompetenciaRole,  // "Competência: " and the competência
        ValorRole,        // "Valor: " and the amount
        EmitidaEmRole,    // "Emitida em: " and the date, or "" when not issued
        StatusRole,
        StatusLabelRole,
        StatusCorRole,       // chip background
        StatusCorTextoRole,  // chip text
        AcessibilidadeRole,
        TituloRole,  // "NFS-e nº 12", or "DPS nº 4" before the note has a key
    };
    Q_ENUM(Papel)

    static constexpr std::size_t kTamanhoPagina = 50;

    explicit NotasListModel(std::shared_ptr<NotaRepo> repo, QObject* pai = nullptr);
    ~NotasListModel() override;

    // A new result: its first page replaces the rows when it arrives, then `aoConcluir(none)`;
    // a failure keeps the rows and gives `aoConcluir(falha)`. None: no company, no rows.
    // A newer call supersedes this one: its end is then never reported.
    void reiniciar(std::optional<ConsultaNotas> consulta,
                   std::function<void(std::exception_ptr)> aoConcluir = {});

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& pai) const override;
    void fetchMore(const QModelIndex& pai) override;

    // The next page, as fetchMore; `aoConcluir` once it was applied (or dropped).
    void buscarMais(std::function<void()> aoConcluir = {});

    const std::vector<NotaComTomador>& linhas() const { return _linhas; }
    int quantidade() const { return static_cast<int>(_linhas.size()); }
    bool buscandoPagina() const { return _buscandoPagina; }
    bool esgotado() const { return _esgotado; }

  signals:
    void quantidadeChanged();
    void buscandoPaginaChanged();
    // A further page failed; the rows fetched so far stay.
    void falhaAoBuscarPagina(const QString& texto);

  private:
    void definirBuscandoPagina(bool valor);

    std::shared_ptr<NotaRepo> _repo;
    std::shared_ptr<PaginacaoNotas> _paginacao;
    std::vector<NotaComTomador> _linhas;
    std::uint64_t _geracao = 0;
    bool _buscandoPagina = false;
    bool _esgotado = true;
};

}  // namespace quenora
