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
class ServicoRepo;

// The issuing screen's catalogue: the active company's active services and the chosen one.
class ServicoSelectionController : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(qint64 selecionadoId READ selecionadoIdQml NOTIFY selecaoChanged)
    Q_PROPERTY(int quantidade READ quantidade NOTIFY quantidadeChanged)

  public:
    enum Papel { IdRole = Qt::UserRole + 1, DescricaoRole, SubtituloRole, SelecionadoRole };

    // What choosing a service writes into the form. A field is written only while it is empty or
    // still holds what the previous service filled; what the user typed stays, and is flagged.
    struct Efeito {
        std::string codigoNbs;
        std::string codigoTribIss;
        std::optional<std::int64_t> valorCentavos;
        std::optional<std::string> descricao;
        bool valorMantido = false;
        bool descricaoMantida = false;
    };

    ServicoSelectionController(std::shared_ptr<ServicoRepo> servicos, std::shared_ptr<EmpresaRepo> empresas,
                               QObject* pai = nullptr);

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The active company's active services; a failure leaves the list as it was (logged).
    void carregar(std::function<void()> aoConcluir = {});
    // None when the service is the one already chosen: choosing it again changes nothing.
    std::optional<Efeito> selecionar(const Servico& servico, const std::string& descricaoAtual,
                                     std::int64_t valorAtualCentavos);
    // Marks the catalogue entry a loaded note was made from, writing nothing into the form; a
    // later choice treats the fields that equal this service's as filled by it.
    void restaurar(const Nota& nota);
    void limpar();

    const std::optional<std::int64_t>& selecionadoId() const { return _selecionadoId; }
    qint64 selecionadoIdQml() const { return _selecionadoId.value_or(-1); }
    int quantidade() const { return static_cast<int>(_lista.size()); }
    const std::vector<Servico>& lista() const { return _lista; }

  signals:
    void selecaoChanged();
    void quantidadeChanged();

  private:
    // What the chosen service puts into the form.
    struct Preenchido {
        std::string descricao;
        std::optional<std::int64_t> valorCentavos;
    };

    const Servico* servicoDaNota(const Nota& nota) const;
    void definirSelecao(std::optional<std::int64_t> id);

    std::shared_ptr<ServicoRepo> _servicos;
    std::shared_ptr<EmpresaRepo> _empresas;
    std::vector<Servico> _lista;
    std::optional<std::int64_t> _selecionadoId;
    std::optional<Preenchido> _preenchido;
    std::uint64_t _geracao = 0;
};

}  // namespace quenora
