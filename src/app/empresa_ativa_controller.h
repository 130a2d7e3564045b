#pragma once

#include <QObject>
#include <QVariantMap>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/controlador.h"
#include "app/empresas_model.h"
#include "app/registro_servicos.h"
#include "data/db/database.h"
#include "data/db/rows.h"

namespace quenora {

class EmpresaRepo;

// The process-wide active company and list of companies, kept live from the repository's two
// watches, with switching and deleting. Created at start-up and never disposed.
class EmpresaAtivaController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(QVariantMap empresaAtiva READ empresaAtivaMapa NOTIFY empresaAtivaChanged)
    Q_PROPERTY(bool temEmpresa READ temEmpresa NOTIFY empresaAtivaChanged)
    Q_PROPERTY(quenora::EmpresasModel* listaEmpresas READ listaEmpresasModel CONSTANT)

  public:
    EmpresaAtivaController(std::shared_ptr<EmpresaRepo> repo, RegistroServicos& registro,
                           QObject* pai = nullptr);
    ~EmpresaAtivaController() override;

    const std::optional<Empresa>& empresaAtiva() const { return _empresaAtiva; }
    const std::vector<Empresa>& listaEmpresas() const { return _lista.empresas(); }
    bool temEmpresa() const { return _empresaAtiva.has_value(); }
    QVariantMap empresaAtivaMapa() const;
    EmpresasModel* listaEmpresasModel() { return &_lista; }

    void onInit() override;
    void onClose() override;

    // Makes `id` the active company; the watches then update both values.
    Q_INVOKABLE void trocar(qint64 id) { trocarEntao(id, {}); }
    // As trocar; `aoConcluir` runs on the UI thread once the switch is written.
    void trocarEntao(std::int64_t id, std::function<void(std::exception_ptr)> aoConcluir);
    // Removes the company's certificate, then the company with all its data. `aoConcluir`
    // runs on the UI thread with the failure, if any.
    void excluir(std::int64_t id, std::function<void(std::exception_ptr)> aoConcluir = {});

  signals:
    void empresaAtivaChanged();
    void listaEmpresasChanged();

  private:
    void definirEmpresaAtiva(std::optional<Empresa> empresa);
    void definirLista(std::vector<Empresa> empresas);
    // Deletes the company's certificate (secure storage and metadata) when the certificate
    // service is registered.
    std::function<void(std::int64_t)> _certificado();

    std::shared_ptr<EmpresaRepo> _repo;
    RegistroServicos& _registro;
    std::optional<Empresa> _empresaAtiva;
    EmpresasModel _lista;
    std::shared_ptr<Observacao> _observacaoAtiva;
    std::shared_ptr<Observacao> _observacaoTodas;
    bool _fechado = false;
};

}  // namespace quenora
