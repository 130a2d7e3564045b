/*
 * Runs the switch, edit, register and delete flows of the company selector across the active
 * company controller, the company form and the navigator. A flow that needs consent parks its next
 * step in _seConfirmado through perguntar and ends there; responderConfirmacao later runs or drops
 * it. Switching and deleting finish in callbacks that receive an exception_ptr, null on success.
 * The form is looked up anew through formulario(), so a step that runs later uses the one
 * registered at that moment.
 */
#include "ui/components/seletor_empresa_controller.h"

#include <algorithm>

#include "app/empresa_ativa_controller.h"
#include "app/formulario_empresa.h"
#include "app/routes/app_routes.h"
#include "app/routes/navegador.h"

namespace quenora {

SeletorEmpresaController::SeletorEmpresaController(RegistroServicos& registro, Navegador& navegador,
                                                   QObject* pai)
    : QObject(pai),
      _registro(registro),
      _navegador(navegador),
      _empresaAtiva(registro.encontrarSeRegistrado<EmpresaAtivaController>()) {
    // The controller may not be registered; then the strip reads as having no company, and trocar
    // and excluir do nothing.
    if (_empresaAtiva) {
        connect(_empresaAtiva.get(), &EmpresaAtivaController::empresaAtivaChanged, this,
                &SeletorEmpresaController::empresaAtivaChanged);
    }
}

bool SeletorEmpresaController::temEmpresa() const {
    return _empresaAtiva && _empresaAtiva->temEmpresa();
}

QString SeletorEmpresaController::texto() const {
    return SeletorEmpresaTextos::faixa(_empresaAtiva ? _empresaAtiva->empresaAtiva() : std::nullopt);
}

QString SeletorEmpresaController::rotuloAcessibilidade() const {
    return SeletorEmpresaTextos::rotuloAcessibilidade(_empresaAtiva ? _empresaAtiva->empresaAtiva()
                                                                    : std::nullopt);
}

int SeletorEmpresaController::ambiente() const {
    // 0 stands for no company; temEmpresa() is asked first because empresaAtiva() is an optional
    // that gets dereferenced here.
    return temEmpresa() ? _empresaAtiva->empresaAtiva()->ambienteAtivo : 0;
}

EmpresasModel* SeletorEmpresaController::empresas() const {
    return _empresaAtiva ? _empresaAtiva->listaEmpresasModel() : nullptr;
}

std::shared_ptr<FormularioEmpresa> SeletorEmpresaController::formulario() const {
    return _registro.encontrarSeRegistrado<FormularioEmpresa>();
}

bool SeletorEmpresaController::temAlteracoesNaoSalvas() const {
    // The company form, or any other form on top: switching company reloads it.
    auto form = formulario();
    return (form && form->temAlteracoesNaoSalvas()) || _navegador.alteracoesPendentes();
}

bool SeletorEmpresaController::naConfiguracao() const {
    return _navegador.rotaAtual() == AppRoutes::configuracao;
}

void SeletorEmpresaController::perguntar(const QString& titulo, const QString& mensagem,
                                         const QString& confirmar, bool destrutivo, const QString& detalhe,
                                         std::function<void()> seConfirmado) {
    // Stored before the signal, because a directly connected slot may answer while emit is still
    // running. A new question replaces one that is still waiting.
    _seConfirmado = std::move(seConfirmado);
    emit confirmacaoSolicitada(titulo, mensagem, confirmar, destrutivo, detalhe);
}

void SeletorEmpresaController::perguntarDescarte(SeletorEmpresaTextos::AcaoDescarte acao,
                                                 std::function<void()> seConfirmado) {
    perguntar(SeletorEmpresaTextos::kTituloDescartar, SeletorEmpresaTextos::mensagemDescarte(acao),
              SeletorEmpresaTextos::kDescartar, true, QString(), std::move(seConfirmado));
}

void SeletorEmpresaController::responderConfirmacao(bool confirmado) {
    // Taken out of the member before the call, because the step may itself ask a question and
    // store a new one. A second answer to the same question finds nothing to run.
    auto seConfirmado = std::move(_seConfirmado);
    _seConfirmado = nullptr;
    if (confirmado && seConfirmado) {
        seConfirmado();
    }
}

void SeletorEmpresaController::trocar(qint64 id) {
    if (!_empresaAtiva) {
        return;
    }
    auto efetivar = [this, id] {
        // If this object is destroyed before the answer comes, the QPointer reads null and the
        // callback stops.
        QPointer<SeletorEmpresaController> guarda(this);
        // Also when `id` is already active: the form then reloads it.
        _empresaAtiva->trocarEntao(id, [guarda](std::exception_ptr falha) {
            if (!guarda || falha) {
                return;
            }
            if (auto form = guarda->formulario()) {
                form->carregar(std::nullopt);
            }
        });
    };
    if (temAlteracoesNaoSalvas()) {
        perguntarDescarte(SeletorEmpresaTextos::AcaoDescarte::trocar, efetivar);
    } else {
        efetivar();
    }
}

void SeletorEmpresaController::editar(qint64 id) {
    auto form = formulario();
    // With the configuracao route already open, the form is loaded in place instead of pushing the
    // route again; without a registered form the route is pushed even there. Only the form's own
    // changes lead to a question here, unlike in trocar, which also counts
    // _navegador.alteracoesPendentes().
    if (naConfiguracao() && form) {
        auto carregar = [this, id] {
            if (auto f = formulario()) {
                f->carregar(id);
            }
        };
        if (form->temAlteracoesNaoSalvas()) {
            perguntarDescarte(SeletorEmpresaTextos::AcaoDescarte::editar, carregar);
        } else {
            carregar();
        }
        return;
    }
    _navegador.push(AppRoutes::configuracao, {{QStringLiteral("empresaId"), id}});
}

void SeletorEmpresaController::cadastrarNova() {
    auto form = formulario();
    // Same choice as in editar, with iniciarNova in place of carregar; excluir also ends here when
    // the last company goes.
    if (naConfiguracao() && form) {
        auto iniciar = [this] {
            if (auto f = formulario()) {
                f->iniciarNova();
            }
        };
        if (form->temAlteracoesNaoSalvas()) {
            perguntarDescarte(SeletorEmpresaTextos::AcaoDescarte::cadastrar, iniciar);
        } else {
            iniciar();
        }
        return;
    }
    _navegador.push(AppRoutes::configuracao, {{QStringLiteral("novaEmpresa"), true}});
}

void SeletorEmpresaController::excluir(qint64 id) {
    if (!_empresaAtiva) {
        return;
    }
    const auto& lista = _empresaAtiva->listaEmpresas();
    const auto empresa =
        std::find_if(lista.begin(), lista.end(), [id](const Empresa& e) { return e.id == id; });
    // An id that is not in the list, such as one already deleted, asks nothing.
    if (empresa == lista.end()) {
        return;
    }
    // Taken before deleting: how many others remain, and whether the form shows this one.
    const auto outras =
        std::count_if(lista.begin(), lista.end(), [id](const Empresa& e) { return e.id != id; });
    auto form = formulario();
    const bool formComEla = form && form->empresaCarregadaId() == id;

    // outras and formComEla are captured by value because the list and the form may have changed
    // by the time the answer comes. With companies 3 and 5, deleting 5 leaves outras at 1, so the
    // form is reloaded if it was showing 5; deleting the only company leaves 0 and starts a new
    // registration.
    perguntar(SeletorEmpresaTextos::kTituloExcluir, SeletorEmpresaTextos::mensagemExcluir(*empresa),
              SeletorEmpresaTextos::kExcluir, true, SeletorEmpresaTextos::kDetalheExcluir,
              [this, id, outras, formComEla] {
                  QPointer<SeletorEmpresaController> guarda(this);
                  _empresaAtiva->excluir(id, [guarda, outras, formComEla](std::exception_ptr falha) {
                      if (!guarda) {
                          return;
                      }
                      if (falha) {
                          emit guarda->mensagemExibida(SeletorEmpresaTextos::kFalhaExcluir);
                          return;
                      }
                      emit guarda->mensagemExibida(SeletorEmpresaTextos::kEmpresaExcluida);
                      if (outras == 0) {
                          guarda->cadastrarNova();
                      } else if (formComEla) {
                          if (auto f = guarda->formulario()) {
                              f->carregar(std::nullopt);
                          }
                      }
                  });
              });
}

}  // namespace quenora
