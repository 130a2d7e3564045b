#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/controlador.h"
#include "core/formatters/moeda_input_formatter.h"
#include "services/fiscal/tabelas_oficiais_service.h"

namespace quenora {

class EmpresaRepo;
class ServicoRepo;

// The service form, new or existing: description, NBS and cTribNac codes with the official
// tables behind their autocomplete (a code not in a table is a warning, never a refusal), and
// the default value typed as money. Domain calls run off the UI thread; failures end in `erro`
// or `errosCampos`, never in an exception.
class ServicoFormController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(QVariant servicoId READ servicoIdQml NOTIFY servicoIdChanged)
    Q_PROPERTY(QString titulo READ titulo NOTIFY servicoIdChanged)
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(bool salvando READ salvando NOTIFY salvandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    Q_PROPERTY(bool alteracoesPendentes READ alteracoesPendentes NOTIFY alteracoesPendentesChanged)
    Q_PROPERTY(QVariantMap errosCampos READ errosCampos NOTIFY errosCamposChanged)

    Q_PROPERTY(QString descricao READ descricao NOTIFY descricaoChanged)
    Q_PROPERTY(QString codigoNbs READ codigoNbs NOTIFY codigoNbsChanged)
    Q_PROPERTY(QString codigoTributacaoNacionalIss READ codigoTributacaoNacionalIss NOTIFY
                   codigoTributacaoNacionalIssChanged)
    // The default value as the field shows it ("1.234,56"; "" for none).
    Q_PROPERTY(QString valorTexto READ valorTexto NOTIFY valorTextoChanged)

    // The official tables as [{codigo, descricao}], empty until loaded or when they failed.
    Q_PROPERTY(QVariantList itensNbs READ itensNbs NOTIFY tabelasChanged)
    Q_PROPERTY(QVariantList itensCtribnac READ itensCtribnac NOTIFY tabelasChanged)
    Q_PROPERTY(bool tabelasCarregadas READ tabelasCarregadas NOTIFY tabelasChanged)
    Q_PROPERTY(bool nbsForaTabela READ nbsForaTabela NOTIFY nbsForaTabelaChanged)
    Q_PROPERTY(bool ctribnacForaTabela READ ctribnacForaTabela NOTIFY ctribnacForaTabelaChanged)

  public:
    static inline const std::string kSemEmpresa = "Cadastre uma empresa antes de adicionar serviços.";
    static constexpr int kLimiteDescricao = 255;

    struct Servicos {
        std::shared_ptr<ServicoRepo> servicos;
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<TabelasOficiaisService> tabelas;
    };

    struct Valores {
        std::string descricao;
        std::string codigoNbs;
        std::string codigoTributacaoNacionalIss;
        std::string valorTexto;

        bool operator==(const Valores&) const = default;
    };

    ServicoFormController(Servicos servicos, std::optional<std::int64_t> servicoId, QObject* pai = nullptr);
    ~ServicoFormController() override;

    // Loads the service to edit (when there is one), then the tables.
    void onInit() override;
    void onClose() override;

    // descricao, codigoNbs or codigoTributacaoNacionalIss as typed or chosen.
    Q_INVOKABLE void definirCampo(const QString& campo, const QString& texto);
    // Every edit of the value field: digits are centavos, the comma moves as they are typed.
    Q_INVOKABLE void editarValor(const QString& texto);
    // The most characters the field takes while typing, 0 for no limit.
    Q_INVOKABLE int limite(const QString& campo) const;

    void salvar(std::function<void(bool)> aoConcluir);
    Q_INVOKABLE void salvar();

    // True for a non-blank code that is not in a non-empty table.
    static bool foraDaTabela(const std::string& codigo, const std::unordered_set<std::string>& codigos);
    // The field messages of the values.
    static std::map<std::string, std::string> validar(const Valores& valores);

    // Runs `aoConcluir` once the tables were handled (also at once when they already were).
    void aoCarregarTabelas(std::function<void()> aoConcluir);

    const Valores& valores() const { return _valores; }
    std::int64_t valorPadraoCentavos() const;
    std::optional<std::int64_t> servicoId() const { return _servicoId; }
    QVariant servicoIdQml() const;
    QString titulo() const;
    bool carregando() const { return _carregando; }
    bool salvando() const { return _salvando; }
    QString erro() const { return QString::fromStdString(_erro); }
    bool alteracoesPendentes() const { return _valores != _salvos; }
    QVariantMap errosCampos() const;
    const std::map<std::string, std::string>& errosPorCampo() const { return _errosCampos; }
    QString descricao() const { return QString::fromStdString(_valores.descricao); }
    QString codigoNbs() const { return QString::fromStdString(_valores.codigoNbs); }
    QString codigoTributacaoNacionalIss() const {
        return QString::fromStdString(_valores.codigoTributacaoNacionalIss);
    }
    QString valorTexto() const { return QString::fromStdString(_valores.valorTexto); }
    QVariantList itensNbs() const { return _itensNbs; }
    QVariantList itensCtribnac() const { return _itensCtribnac; }
    bool tabelasCarregadas() const { return _tabelasCarregadas; }
    bool nbsForaTabela() const { return foraDaTabela(_valores.codigoNbs, _codigosNbs); }
    bool ctribnacForaTabela() const {
        return foraDaTabela(_valores.codigoTributacaoNacionalIss, _codigosCtribnac);
    }

  signals:
    void servicoIdChanged();
    void carregandoChanged();
    void salvandoChanged();
    void erroChanged();
    void alteracoesPendentesChanged();
    void errosCamposChanged();
    void descricaoChanged();
    void codigoNbsChanged();
    void codigoTributacaoNacionalIssChanged();
    void valorTextoChanged();
    void tabelasChanged();
    void nbsForaTabelaChanged();
    void ctribnacForaTabelaChanged();
    void salvo(bool sucesso);

  private:
    struct Tabelas {
        TabelasOficiaisService::Tabela nbs;
        TabelasOficiaisService::Tabela ctribnac;
    };

    void carregarTabelas();
    void aplicarTabelas(const Tabelas& tabelas);
    void definirValores(Valores novos);
    void definirErrosCampos(std::map<std::string, std::string> erros);
    void definirCarregando(bool valor);
    void definirSalvando(bool valor);
    void definirErro(std::string valor);
    void definirServicoId(std::optional<std::int64_t> id);
    void marcarSalvos(const Valores& valores);

    Servicos _servicos;
    std::optional<std::int64_t> _servicoId;
    Valores _valores;
    Valores _salvos;
    std::map<std::string, std::string> _errosCampos;
    bool _carregando = false;
    bool _salvando = false;
    std::string _erro;
    QVariantList _itensNbs;
    QVariantList _itensCtribnac;
    std::unordered_set<std::string> _codigosNbs;
    std::unordered_set<std::string> _codigosCtribnac;
    bool _tabelasCarregadas = false;
    std::vector<std::function<void()>> _aguardandoTabelas;
    MoedaInputFormatter _formatadorValor;
};

}  // namespace quenora
