/*
 * Declares the object a company selector view binds to and calls into. Its properties read from
 * the shared active company controller, whose change signal is relayed as empresaAtivaChanged. An
 * invokable flow may go ahead at once, or emit confirmacaoSolicitada and wait for
 * responderConfirmacao with the next step held in _seConfirmado. The outcome of a deletion reaches
 * the view as mensagemExibida.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "app/empresas_model.h"
#include "app/registro_servicos.h"
#include "ui/components/seletor_empresa_textos.h"

namespace quenora {

class EmpresaAtivaController;
class FormularioEmpresa;
class Navegador;

// The logic of one company selector view: the strip's texts and the flows of its sheet
// (switch, edit, delete, register a new company), with the questions the view must ask.
// A question is a confirmacaoSolicitada signal answered by responderConfirmacao.
class SeletorEmpresaController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visivel READ visivel CONSTANT)
    Q_PROPERTY(bool temEmpresa READ temEmpresa NOTIFY empresaAtivaChanged)
    Q_PROPERTY(QString texto READ texto NOTIFY empresaAtivaChanged)
    Q_PROPERTY(QString rotuloAcessibilidade READ rotuloAcessibilidade NOTIFY empresaAtivaChanged)
    Q_PROPERTY(int ambiente READ ambiente NOTIFY empresaAtivaChanged)
    Q_PROPERTY(quenora::EmpresasModel* empresas READ empresas CONSTANT)

  public:
    // Both references are kept, so the registry and the navigator must outlive this object.
    SeletorEmpresaController(RegistroServicos& registro, Navegador& navegador, QObject* pai = nullptr);

    // Fixed for the object's life, as _empresaAtiva is set in the constructor and not replaced;
    // that is why the property can be CONSTANT.
    bool visivel() const { return _empresaAtiva != nullptr; }
    bool temEmpresa() const;
    QString texto() const;
    QString rotuloAcessibilidade() const;
    int ambiente() const;
    EmpresasModel* empresas() const;

    Q_INVOKABLE void trocar(qint64 id);
    Q_INVOKABLE void editar(qint64 id);
    Q_INVOKABLE void excluir(qint64 id);
    Q_INVOKABLE void cadastrarNova();
    Q_INVOKABLE void responderConfirmacao(bool confirmado);

  signals:
    void empresaAtivaChanged();
    void confirmacaoSolicitada(const QString& titulo, const QString& mensagem, const QString& confirmar,
                               bool destrutivo, const QString& detalhe);
    void mensagemExibida(const QString& texto);

  private:
    // Null while no form is registered, so callers check the result before using it.
    std::shared_ptr<FormularioEmpresa> formulario() const;
    bool temAlteracoesNaoSalvas() const;
    bool naConfiguracao() const;
    void perguntar(const QString& titulo, const QString& mensagem, const QString& confirmar, bool destrutivo,
                   const QString& detalhe, std::function<void()> seConfirmado);
    void perguntarDescarte(SeletorEmpresaTextos::AcaoDescarte acao, std::function<void()> seConfirmado);

    RegistroServicos& _registro;
    Navegador& _navegador;
    std::shared_ptr<EmpresaAtivaController> _empresaAtiva;
    // Next step of the question now open; empty when none is waiting.
    std::function<void()> _seConfirmado;
};

}  // namespace quenora
