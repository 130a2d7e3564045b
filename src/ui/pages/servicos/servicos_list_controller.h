#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador.h"
#include "ui/components/acompanhamento_empresa_ativa.h"
#include "ui/pages/servicos/servicos_model.h"

namespace quenora {

class EmpresaRepo;
class NotaRepo;
class ServicoRepo;

// The service catalogue list: the active company's active services, reloaded whenever the
// active company changes. Domain calls run off the UI thread; failures end in `erro`.
class ServicosListController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* servicos READ modelo CONSTANT)
    Q_PROPERTY(int quantidade READ quantidade NOTIFY quantidadeChanged)
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)

  public:
    struct Servicos {
        std::shared_ptr<ServicoRepo> servicos;
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<NotaRepo> notas;
    };

    explicit ServicosListController(Servicos servicos, QObject* pai = nullptr);
    ~ServicosListController() override;

    void onInit() override;
    void onClose() override;

    Q_INVOKABLE void carregar() { carregar({}); }
    void carregar(std::function<void()> aoConcluir);

    // The count of notes that block the removal, or none once the service was removed and the
    // list reloaded. A failure sets `erro` and yields none.
    void remover(std::int64_t id, std::function<void(std::optional<std::int64_t>)> aoConcluir);
    Q_INVOKABLE void remover(qint64 id, const QJSValue& aoConcluir);

    ServicosModel* modelo() { return &_modelo; }
    const std::vector<Servico>& lista() const { return _modelo.linhas(); }
    int quantidade() const { return _modelo.rowCount(); }
    bool carregando() const { return _carregando; }
    QString erro() const { return QString::fromStdString(_erro); }

  signals:
    void quantidadeChanged();
    void carregandoChanged();
    void erroChanged();

  private:
    void definirCarregando(bool valor);
    void definirErro(std::string valor);
    void definirLista(std::vector<Servico> lista);

    Servicos _servicos;
    ServicosModel _modelo;
    bool _carregando = false;
    std::string _erro;
    AcompanhamentoEmpresaAtiva _empresaAtiva;
    std::uint64_t _geracao = 0;
};

}  // namespace quenora
