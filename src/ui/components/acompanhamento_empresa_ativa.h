#pragma once

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

namespace quenora {

class EmpresaRepo;
class Observacao;

// A page's following of the active company: the observation is set up off the UI thread, and
// every value it delivers (the first at once) runs `aoMudar` on the UI thread while the page
// lives. Ended by encerrar (the page's onClose); an observation that arrives after it is dropped.
class AcompanhamentoEmpresaAtiva {
  public:
    AcompanhamentoEmpresaAtiva();
    ~AcompanhamentoEmpresaAtiva();
    AcompanhamentoEmpresaAtiva(const AcompanhamentoEmpresaAtiva&) = delete;
    AcompanhamentoEmpresaAtiva& operator=(const AcompanhamentoEmpresaAtiva&) = delete;

    // `pagina` owns this object; `aoFalhar` receives a failure to set the observation up.
    void iniciar(QObject* pagina, std::shared_ptr<EmpresaRepo> empresas, std::function<void()> aoMudar,
                 std::function<void(std::exception_ptr)> aoFalhar);
    void encerrar();
    bool encerrado() const { return _encerrado; }

  private:
    std::shared_ptr<Observacao> _observacao;
    bool _encerrado = false;
};

}  // namespace quenora
