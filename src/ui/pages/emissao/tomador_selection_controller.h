#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/db/rows.h"

namespace quenora {

class EmpresaRepo;
class TomadorRepo;

// The issuing screen's customer choice: the list shown (the active company's customers, or a
// search's result) and the chosen customer. Queries run off the UI thread; a search's result
// is applied only while it is the newest one asked for.
class TomadorSelectionController : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(qint64 selecionadoId READ selecionadoIdQml NOTIFY selecaoChanged)
    Q_PROPERTY(bool temSelecionado READ temSelecionado NOTIFY selecaoChanged)
    Q_PROPERTY(QString selecionadoNome READ selecionadoNome NOTIFY selecaoChanged)
    Q_PROPERTY(int quantidade READ quantidade NOTIFY quantidadeChanged)

  public:
    enum Papel { IdRole = Qt::UserRole + 1, NomeRole, DocumentoRole, SelecionadoRole };

    TomadorSelectionController(std::shared_ptr<TomadorRepo> tomadores, std::shared_ptr<EmpresaRepo> empresas,
                               QObject* pai = nullptr);

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The active company's active customers; `aoConcluir` once applied (or failed).
    void carregar(std::function<void()> aoConcluir = {});
    Q_INVOKABLE void recarregar() { carregar(); }
    // Every change of the search field: empty → carregar, else the repository's search.
    Q_INVOKABLE void buscar(const QString& texto);
    Q_INVOKABLE void selecionarIndice(int indice);
    void selecionar(const Tomadore& tomador);
    // The note's customer for editing: selected by id, named by the stored row ("" when gone).
    void carregarNomePorId(std::int64_t id, std::function<void()> aoConcluir = {});
    Q_INVOKABLE void limpar();

    bool carregando() const { return _carregando; }
    const std::optional<std::int64_t>& selecionadoId() const { return _selecionadoId; }
    qint64 selecionadoIdQml() const { return _selecionadoId.value_or(-1); }
    bool temSelecionado() const { return _selecionadoId.has_value(); }
    QString selecionadoNome() const { return _selecionadoNome; }
    int quantidade() const { return static_cast<int>(_lista.size()); }
    const std::vector<Tomadore>& lista() const { return _lista; }

  signals:
    void carregandoChanged();
    void selecaoChanged();
    void quantidadeChanged();

  private:
    void consultar(std::function<std::vector<Tomadore>()> consulta, std::function<void()> aoConcluir);
    void aplicarLista(std::vector<Tomadore> lista);
    void definirCarregando(bool valor);
    void definirSelecao(std::optional<std::int64_t> id, QString nome);

    std::shared_ptr<TomadorRepo> _tomadores;
    std::shared_ptr<EmpresaRepo> _empresas;
    std::vector<Tomadore> _lista;
    bool _carregando = false;
    std::optional<std::int64_t> _selecionadoId;
    QString _selecionadoNome;
    std::uint64_t _geracao = 0;
};

}  // namespace quenora
