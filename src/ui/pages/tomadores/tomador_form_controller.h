#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador.h"
#include "services/cnpj/cnpj_ws_data.h"
#include "ui/pages/tomadores/temporizador_debounce.h"
#include "ui/pages/tomadores/tomador_form_valores.h"

namespace quenora {

class CnpjWsService;
class EmpresaRepo;
class TomadorRepo;
class TabelasOficiaisService;

// The customer form, new or existing: the fields, the CNPJ lookup (600 ms after the last change
// of a complete valid CNPJ, or on demand) and the save. Every field's text reaches the
// controller as it is typed; the validators run on save and on leaving a field that shows a
// message, the API's text rule on leaving any of its single-line fields. Domain calls run off
// the UI thread; failures end in `erro`, `cnpjErro` or `errosCampos`, never in an exception.
class TomadorFormController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(QVariant tomadorId READ tomadorIdQml NOTIFY tomadorIdChanged)
    Q_PROPERTY(QString titulo READ titulo NOTIFY tomadorIdChanged)
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(bool salvando READ salvando NOTIFY salvandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    Q_PROPERTY(bool buscandoCnpj READ buscandoCnpj NOTIFY buscandoCnpjChanged)
    Q_PROPERTY(QString cnpjErro READ cnpjErro NOTIFY cnpjErroChanged)
    // After a lookup: the fields it left as typed ("Mantidos os campos já preenchidos: ..."), else "".
    Q_PROPERTY(QString cnpjAviso READ cnpjAviso NOTIFY cnpjAvisoChanged)
    // The type is CNPJ and the field holds 14 digits with valid check digits.
    Q_PROPERTY(bool podeBuscarCnpj READ podeBuscarCnpj NOTIFY podeBuscarCnpjChanged)
    Q_PROPERTY(bool alteracoesPendentes READ alteracoesPendentes NOTIFY alteracoesPendentesChanged)
    // Field name → message under the field.
    Q_PROPERTY(QVariantMap errosCampos READ errosCampos NOTIFY errosCamposChanged)

    Q_PROPERTY(int tipoDocumento READ tipoDocumento WRITE definirTipoDocumento NOTIFY tipoDocumentoChanged)
    Q_PROPERTY(QString documento READ documento WRITE onDocumentoChanged NOTIFY documentoChanged)
    Q_PROPERTY(QString nomeRazaoSocial READ nomeRazaoSocial NOTIFY nomeRazaoSocialChanged)
    Q_PROPERTY(QString logradouro READ logradouro NOTIFY logradouroChanged)
    Q_PROPERTY(QString numero READ numero NOTIFY numeroChanged)
    Q_PROPERTY(QString complemento READ complemento NOTIFY complementoChanged)
    Q_PROPERTY(QString bairro READ bairro NOTIFY bairroChanged)
    Q_PROPERTY(QString codigoMunicipioIbge READ codigoMunicipioIbge NOTIFY codigoMunicipioIbgeChanged)
    Q_PROPERTY(QString uf READ uf NOTIFY ufChanged)
    Q_PROPERTY(QString cep READ cep NOTIFY cepChanged)
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    // A customer abroad: NIF, or the reason for none (-1 while a NIF is given), country, address.
    Q_PROPERTY(QString nif READ nif NOTIFY nifChanged)
    Q_PROPERTY(int motivoSemNif READ motivoSemNif WRITE definirMotivoSemNif NOTIFY motivoSemNifChanged)
    Q_PROPERTY(QStringList motivosSemNif READ motivosSemNif CONSTANT)
    Q_PROPERTY(QString paisIso READ paisIso NOTIFY paisIsoChanged)
    // The chosen country's Portuguese name, "" while the code is not in the table.
    Q_PROPERTY(QString nomePais READ nomePais NOTIFY paisIsoChanged)
    // The country table for the picker ({codigo, descricao}), empty until read.
    Q_PROPERTY(QVariantList itensPaises READ itensPaises NOTIFY itensPaisesChanged)
    Q_PROPERTY(QString codigoPostalExterior READ codigoPostalExterior NOTIFY codigoPostalExteriorChanged)
    Q_PROPERTY(QString cidadeExterior READ cidadeExterior NOTIFY cidadeExteriorChanged)
    Q_PROPERTY(
        QString estadoProvinciaExterior READ estadoProvinciaExterior NOTIFY estadoProvinciaExteriorChanged)

  public:
    static constexpr std::chrono::milliseconds kDebounceCnpj{600};
    static inline const std::string kSemEmpresa = "Cadastre uma empresa antes de adicionar tomadores.";
    static inline const std::string kErroInesperadoCnpj = "Erro inesperado ao consultar CNPJ.";
    static inline const std::string kCamposMantidos = "Mantidos os campos já preenchidos: ";
    static inline const std::string kCepIncompleto = "CEP incompleto: digite os 8 dígitos.";
    static inline const std::string kDocumentoDuplicado =
        "Já existe um tomador com este documento nesta empresa.";
    static inline const std::string kPaisDesconhecido = "País não encontrado na tabela de países.";

    struct Servicos {
        std::shared_ptr<TomadorRepo> tomadores;
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<CnpjWsService> cnpj;
        // The country table; without it the picker is empty and any two-letter code is taken.
        std::shared_ptr<TabelasOficiaisService> tabelas;
    };

    // `tomadorId`: the customer to edit, none for a new one. Without a timer, a QTimer.
    TomadorFormController(Servicos servicos, std::optional<std::int64_t> tomadorId,
                          std::unique_ptr<TemporizadorDebounce> temporizador = nullptr,
                          QObject* pai = nullptr);
    ~TomadorFormController() override;

    void onInit() override;
    void onClose() override;

    // Every change of the document field: masks it, clears the lookup error and (re)starts the
    // lookup timer for a complete valid CNPJ.
    Q_INVOKABLE void onDocumentoChanged(const QString& texto);
    // CPF, CNPJ or abroad; what was typed in the fields the new kind hides stays for a switch back.
    Q_INVOKABLE void definirTipoDocumento(int tipo);
    // -1: the customer abroad has a NIF; 0-2: the layout's reason for none.
    Q_INVOKABLE void definirMotivoSemNif(int motivo);
    // A field's text as typed (the document goes through onDocumentoChanged).
    Q_INVOKABLE void definirCampo(const QString& campo, const QString& texto);
    // The user left the field: the text rule on the API's single-line fields, and the field's
    // validators again when it shows a message.
    Q_INVOKABLE void sairDoCampo(const QString& campo);
    // The most characters the field takes while typing, 0 for no limit.
    Q_INVOKABLE int limite(const QString& campo) const;

    // Looks the CNPJ up and fills the form's empty fields from the answer, unless the document
    // changed meanwhile; what the user typed stays and cnpjAviso names it. `aoConcluir` runs when the answer
    // was handled.
    void buscarPorCnpj(const std::string& cnpj, std::function<void()> aoConcluir = {});
    Q_INVOKABLE void buscarCnpjAtual();

    // Validates every field, then inserts or updates. `aoConcluir(saved)`.
    void salvar(std::function<void(bool)> aoConcluir);
    Q_INVOKABLE void salvar();

    // The message of a failed lookup: the error family's message alone, else the generic one.
    static std::string mensagemDaBusca(const std::exception_ptr& falha);

    const TomadorFormValores& valores() const { return _valores; }
    std::optional<std::int64_t> tomadorId() const { return _tomadorId; }
    QVariant tomadorIdQml() const;
    QString titulo() const;
    bool carregando() const { return _carregando; }
    bool salvando() const { return _salvando; }
    QString erro() const { return QString::fromStdString(_erro); }
    bool buscandoCnpj() const { return _buscasEmCurso > 0; }
    QString cnpjErro() const { return QString::fromStdString(_cnpjErro); }
    QString cnpjAviso() const { return QString::fromStdString(_cnpjAviso); }
    bool podeBuscarCnpj() const;
    bool alteracoesPendentes() const { return _valores != _salvos; }
    QVariantMap errosCampos() const;
    const std::map<std::string, std::string>& errosPorCampo() const { return _errosCampos; }

    int tipoDocumento() const { return _valores.tipoDocumento; }
    QString documento() const { return texto(_valores.documento); }
    QString nomeRazaoSocial() const { return texto(_valores.nomeRazaoSocial); }
    QString logradouro() const { return texto(_valores.logradouro); }
    QString numero() const { return texto(_valores.numero); }
    QString complemento() const { return texto(_valores.complemento); }
    QString bairro() const { return texto(_valores.bairro); }
    QString codigoMunicipioIbge() const { return texto(_valores.codigoMunicipioIbge); }
    QString uf() const { return texto(_valores.uf); }
    QString cep() const { return texto(_valores.cep); }
    QString email() const { return texto(_valores.email); }
    QString nif() const { return texto(_valores.nif); }
    int motivoSemNif() const { return _valores.motivoSemNif; }
    static QStringList motivosSemNif();
    QString paisIso() const { return texto(_valores.paisIso); }
    QString nomePais() const;
    QVariantList itensPaises() const { return _itensPaises; }
    QString codigoPostalExterior() const { return texto(_valores.codigoPostalExterior); }
    QString cidadeExterior() const { return texto(_valores.cidadeExterior); }
    QString estadoProvinciaExterior() const { return texto(_valores.estadoProvinciaExterior); }

  signals:
    void tomadorIdChanged();
    void carregandoChanged();
    void salvandoChanged();
    void erroChanged();
    void buscandoCnpjChanged();
    void cnpjErroChanged();
    void cnpjAvisoChanged();
    void podeBuscarCnpjChanged();
    void alteracoesPendentesChanged();
    void errosCamposChanged();
    void tipoDocumentoChanged();
    void documentoChanged();
    void nomeRazaoSocialChanged();
    void logradouroChanged();
    void numeroChanged();
    void complementoChanged();
    void bairroChanged();
    void codigoMunicipioIbgeChanged();
    void ufChanged();
    void cepChanged();
    void emailChanged();
    void nifChanged();
    void motivoSemNifChanged();
    void paisIsoChanged();
    void itensPaisesChanged();
    void codigoPostalExteriorChanged();
    void cidadeExteriorChanged();
    void estadoProvinciaExteriorChanged();

    // End of the page's save.
    void salvo(bool sucesso);

  private:
    static QString texto(const std::string& valor) { return QString::fromStdString(valor); }

    // Applies new values, emitting each field's signal only when it changed.
    void definirValores(const TomadorFormValores& valores);
    void aoMudarValores(bool podiaBuscar, bool tinhaAlteracoes);
    void preencherComDados(const CnpjWsData& dados);
    void atualizarErroAoDigitar(const std::string& nome);
    void definirErroCampo(const std::string& campo, std::optional<std::string> mensagem);
    void definirErrosCampos(std::map<std::string, std::string> erros);
    void definirCarregando(bool valor);
    void definirSalvando(bool valor);
    void definirErro(std::string valor);
    void definirCnpjErro(std::string valor);
    void definirCnpjAviso(std::string valor);
    void definirTomadorId(std::optional<std::int64_t> id);
    void alterarBuscas(int delta);
    void carregarPaises();

    Servicos _servicos;
    std::optional<std::int64_t> _tomadorId;
    std::unique_ptr<TemporizadorDebounce> _temporizador;
    TomadorFormValores _valores;
    TomadorFormValores _salvos;
    std::map<std::string, std::string> _errosCampos;
    bool _carregando = false;
    bool _salvando = false;
    std::string _erro;
    std::string _cnpjErro;
    std::string _cnpjAviso;
    // What the last lookup answered: a field still holding it was not typed and may be replaced.
    TomadorFormValores _preenchidosPelaBusca;
    int _buscasEmCurso = 0;
    QVariantList _itensPaises;
    bool _paisesPedidos = false;
    std::map<std::string, std::string> _nomesPaises;
    bool _fechado = false;
};

}  // namespace quenora
