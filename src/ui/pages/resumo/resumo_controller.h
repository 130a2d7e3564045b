#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador.h"
#include "app/registro_servicos.h"
#include "app/routes/route_observer.h"
#include "data/db/database.h"
#include "data/db/rows.h"
#include "services/resumo/resumo_service.h"

namespace quenora {

class EmpresaRepo;
class RelatorioMesPdfBuilder;
class Relogio;
class SaveFileDialog;

// The summary screen: the active company's last twelve competências in its active environment
// as bars, the month's and the year's cards, the Simples ceiling gauge and the top customers.
// Reloads when the active company or its environment changes and when the user comes back to
// it. Every text and proportion the view shows is computed here.
class ResumoController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    Q_PROPERTY(bool temEmpresa READ temEmpresa NOTIFY resumoChanged)
    Q_PROPERTY(QString competencia READ competencia NOTIFY resumoChanged)
    Q_PROPERTY(QString tituloMes READ tituloMes NOTIFY resumoChanged)
    Q_PROPERTY(bool podeAvancar READ podeAvancar NOTIFY resumoChanged)
    // Bars oldest first: competencia, rotulo ("mar/25"), proporcao (0-1 of the tallest), valor,
    // dica (the tooltip and accessible text), atual.
    Q_PROPERTY(QVariantList barras READ barras NOTIFY resumoChanged)
    // Cards: titulo, valor, detalhe.
    Q_PROPERTY(QVariantList cartoes READ cartoes NOTIFY resumoChanged)
    // The gauge: shown only for a Simples option with a ceiling.
    Q_PROPERTY(bool temTeto READ temTeto NOTIFY resumoChanged)
    Q_PROPERTY(QString tetoTitulo READ tetoTitulo NOTIFY resumoChanged)
    Q_PROPERTY(QString tetoValor READ tetoValor NOTIFY resumoChanged)
    Q_PROPERTY(QString tetoExplicacao READ tetoExplicacao NOTIFY resumoChanged)
    Q_PROPERTY(double tetoProporcao READ tetoProporcao NOTIFY resumoChanged)
    Q_PROPERTY(QString tetoNivel READ tetoNivel NOTIFY resumoChanged)  // normal, atencao, excedido
    // Customers: nome, valor, detalhe.
    Q_PROPERTY(QVariantList clientes READ clientes NOTIFY resumoChanged)
    Q_PROPERTY(bool gerandoRelatorio READ gerandoRelatorio NOTIFY gerandoRelatorioChanged)

  public:
    struct Servicos {
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<ResumoService> resumo;
        std::shared_ptr<const RelatorioMesPdfBuilder> pdf;
        std::shared_ptr<SaveFileDialog> dialogo;  // none: the report cannot be saved
        std::shared_ptr<const Relogio> relogio;
        // Tells the screen it is on top again; none: no reload on return.
        std::shared_ptr<RouteObserver> observador;
        RegistroServicos::PaginaId pagina = 0;
    };

    static constexpr const char* kSemEmpresa = "Cadastre uma empresa para ver o resumo.";
    static constexpr const char* kSemDialogo = "Não é possível salvar arquivos nesta instalação.";

    explicit ResumoController(Servicos servicos, QObject* pai = nullptr);
    ~ResumoController() override;

    void onInit() override;
    void onClose() override;

    void carregar(std::function<void()> aoConcluir);
    Q_INVOKABLE void carregar() { carregar({}); }
    // One month back or forward (never past the current month), then a reload.
    Q_INVOKABLE void mudarMes(int delta);
    // A bar's competência in the notes list (rotaSolicitada).
    Q_INVOKABLE void abrirCompetencia(int indice);
    // Asks where to save the month's PDF; its CSV goes beside it under the same name. The
    // outcome comes in relatorioConcluido.
    void gerarRelatorio(std::function<void()> aoConcluir);
    Q_INVOKABLE void gerarRelatorio() { gerarRelatorio({}); }

    bool carregando() const { return _carregando; }
    QString erro() const { return QString::fromStdString(_erro); }
    bool temEmpresa() const { return _empresa.has_value(); }
    QString competencia() const { return QString::fromStdString(_competencia); }
    QString tituloMes() const;
    bool podeAvancar() const;
    QVariantList barras() const;
    QVariantList cartoes() const;
    bool temTeto() const { return _resumo && _resumo->teto.has_value(); }
    QString tetoTitulo() const;
    QString tetoValor() const;
    QString tetoExplicacao() const;
    double tetoProporcao() const;
    QString tetoNivel() const;
    QVariantList clientes() const;
    bool gerandoRelatorio() const { return _gerandoRelatorio; }
    const std::optional<Resumo>& resumo() const { return _resumo; }

    // "março de 2025" for "2025-03".
    static std::string mesPorExtenso(const std::string& competencia);

  signals:
    void carregandoChanged();
    void erroChanged();
    void resumoChanged();
    void gerandoRelatorioChanged();
    void rotaSolicitada(const QString& caminho, const QVariantMap& argumentos);
    // "Relatório salvo: …" or why it was not; empty when the dialog was cancelled.
    void relatorioConcluido(const QString& mensagem);

  private:
    void aplicarEmpresa(const std::optional<Empresa>& empresa);
    void definirCarregando(bool valor);
    void definirErro(std::string texto);
    std::string competenciaAtual() const;

    Servicos _servicos;
    std::optional<Empresa> _empresa;
    std::string _competencia;
    std::optional<Resumo> _resumo;
    bool _carregando = false;
    bool _gerandoRelatorio = false;
    bool _fechado = false;
    std::string _erro;
    std::uint64_t _geracao = 0;
    std::shared_ptr<Observacao> _observacaoEmpresa;
    RouteObserver::Inscricao _inscricaoRota;
};

}  // namespace quenora
