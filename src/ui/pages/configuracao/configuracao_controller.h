#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/controlador.h"
#include "app/formulario_empresa.h"
#include "data/db/rows.h"
#include "platform/segredo.h"
#include "services/arquivos/nfse_xml_parser.h"
#include "services/arquivos/prestador_xml.h"
#include "services/certificados/certificado_estado.h"
#include "services/certificados/certificado_info.h"
#include "services/fiscal/municipios_ibge.h"
#include "ui/pages/configuracao/comparativo_campo.h"
#include "ui/pages/configuracao/formulario_empresa_valores.h"
#include "ui/pages/configuracao/validacao_empresa.h"

namespace quenora {

class AbridorUrl;
class ArquivoSelecionado;
class CertificadoMetaRepo;
class CertificadoService;
class EmpresaRepo;
class LogService;

// The state of the configuration screen: the form of one company (new or stored), its
// certificate, its environment and the import of its data from an NFS-e XML. Domain calls run
// off the UI thread; every operation reports its failure through `erro` or `erroImportacao`,
// never by throwing, and clears its busy flag on every path. The questions of the XML import
// (the file, the CNPJ divergence, the comparison) are signals the page answers.
class ConfiguracaoController : public QObject, public Controlador, public FormularioEmpresa {
    Q_OBJECT
    Q_PROPERTY(bool temEmpresa READ temEmpresa NOTIFY empresaChanged)
    Q_PROPERTY(bool empresaAtiva READ empresaAtiva NOTIFY empresaChanged)
    Q_PROPERTY(QString titulo READ titulo NOTIFY empresaChanged)
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(bool salvando READ salvando NOTIFY salvandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    // The "E-mail" card's own controller (EmailConfigController).
    Q_PROPERTY(QObject* configEmail READ configEmail CONSTANT)
    // The load failed: the page offers to reload (nothing typed can be lost then).
    Q_PROPERTY(bool falhaCarga READ falhaCarga NOTIFY erroChanged)
    // Why the last save failed, shown next to the save button; "" otherwise.
    Q_PROPERTY(QString erroSalvar READ erroSalvar NOTIFY erroSalvarChanged)
    // Field key (the property's name) → the message under that field, after a refused save.
    Q_PROPERTY(QVariantMap errosCampos READ errosCampos NOTIFY errosCamposChanged)
    // The first refused field in the form's order, "" when none.
    Q_PROPERTY(QString primeiroCampoComErro READ primeiroCampoComErro NOTIFY errosCamposChanged)
    // The form differs from what was loaded or saved (the shell asks before leaving).
    Q_PROPERTY(bool alteracoesPendentes READ alteracoesPendentes NOTIFY alteracoesPendentesChanged)

    Q_PROPERTY(bool temCertificado READ temCertificado NOTIFY certificadoChanged)
    Q_PROPERTY(QString certificadoNome READ certificadoNome NOTIFY certificadoChanged)
    Q_PROPERTY(QString certificadoValidade READ certificadoValidade NOTIFY certificadoChanged)
    // "valido", "expiraEmBreve", "expirado" or "ausente".
    Q_PROPERTY(QString certificadoEstado READ certificadoEstadoNome NOTIFY certificadoChanged)
    Q_PROPERTY(
        QString mensagemAlertaCertificado READ mensagemAlertaCertificadoTexto NOTIFY certificadoChanged)

    Q_PROPERTY(bool importandoXml READ importandoXml NOTIFY importandoXmlChanged)
    Q_PROPERTY(QString erroImportacao READ erroImportacao NOTIFY erroImportacaoChanged)
    // "Última importação: dd/MM/yyyy HH:mm", or "" when none was logged.
    Q_PROPERTY(QString ultimaImportacao READ ultimaImportacaoTexto NOTIFY ultimaImportacaoChanged)

    // The form. The numeric fields are kept as typed; their values follow the text.
    Q_PROPERTY(QString cnpj READ cnpj WRITE definirCnpj NOTIFY cnpjChanged)
    Q_PROPERTY(QString razaoSocial READ razaoSocial WRITE definirRazaoSocial NOTIFY razaoSocialChanged)
    Q_PROPERTY(QString inscricaoMunicipal READ inscricaoMunicipal WRITE definirInscricaoMunicipal NOTIFY
                   inscricaoMunicipalChanged)
    Q_PROPERTY(QString codigoMunicipioIbge READ codigoMunicipioIbge WRITE definirCodigoMunicipioIbge NOTIFY
                   codigoMunicipioIbgeChanged)
    // 1, 2 or 3; 0 while none is chosen.
    Q_PROPERTY(int opcaoSimplesNacional READ opcaoSimplesNacional WRITE definirOpcaoSimplesNacional NOTIFY
                   opcaoSimplesNacionalChanged)
    // A code of regimesApuracao (regApTribSN); 0 while none is chosen. Asked for option 3 only.
    Q_PROPERTY(int regimeApuracaoSimplesNacional READ regimeApuracaoSimplesNacionalCodigo WRITE
                   definirRegimeApuracaoSimplesNacional NOTIFY regimeApuracaoSimplesNacionalChanged)
    // The regime de apuração is asked: the option is 3 (ME/EPP).
    Q_PROPERTY(bool mostrarRegimeApuracao READ mostrarRegimeApuracao NOTIFY opcaoSimplesNacionalChanged)
    // A code of regimesEspeciais; 0 for none.
    Q_PROPERTY(int regimeEspecialTributacao READ regimeEspecialTributacaoCodigo WRITE
                   definirRegimeEspecialTributacao NOTIFY regimeEspecialTributacaoChanged)
    // The municipality of the typed IBGE code ("São Paulo / SP"), "" when none matches.
    Q_PROPERTY(QString municipioNome READ municipioNome NOTIFY municipioNomeChanged)
    // [{valor, rotulo}] of the three coded fields; the special regimes begin with {0, "Nenhum"}.
    Q_PROPERTY(QVariantList opcoesSimples READ opcoesSimples CONSTANT)
    Q_PROPERTY(QVariantList regimesApuracao READ regimesApuracao CONSTANT)
    Q_PROPERTY(QVariantList regimesEspeciais READ regimesEspeciais CONSTANT)
    // Field key → the longest text the field accepts while typing.
    Q_PROPERTY(QVariantMap limites READ limites CONSTANT)
    Q_PROPERTY(QString opcaoSimplesNacionalTexto READ opcaoSimplesNacionalTexto WRITE
                   definirOpcaoSimplesNacionalTexto NOTIFY opcaoSimplesNacionalChanged)
    Q_PROPERTY(QString regimeEspecialTributacaoTexto READ regimeEspecialTributacaoTexto WRITE
                   definirRegimeEspecialTributacaoTexto NOTIFY regimeEspecialTributacaoChanged)
    Q_PROPERTY(QString pTotTribSnTexto READ pTotTribSnTexto WRITE definirPTotTribSnTexto NOTIFY
                   pTotTribSnEscaladaChanged)
    Q_PROPERTY(QString email READ email WRITE definirEmail NOTIFY emailChanged)
    Q_PROPERTY(QString telefone READ telefone WRITE definirTelefone NOTIFY telefoneChanged)
    Q_PROPERTY(int ambienteAtivo READ ambienteAtivo NOTIFY ambienteAtivoChanged)
    Q_PROPERTY(QString ambienteAtivoTexto READ ambienteAtivoTexto NOTIFY ambienteAtivoChanged)
    Q_PROPERTY(QString serieDps READ serieDps WRITE definirSerieDps NOTIFY serieDpsChanged)
    Q_PROPERTY(QString ultimaNfseEmitidaTexto READ ultimaNfseEmitidaTexto WRITE definirUltimaNfseEmitidaTexto
                   NOTIFY ultimaNfseEmitidaChanged)

    // The developer's contact (settings of the build).
    Q_PROPERTY(QString desenvolvedorNome READ desenvolvedorNome CONSTANT)
    Q_PROPERTY(QString desenvolvedorEmail READ desenvolvedorEmail CONSTANT)
    Q_PROPERTY(QString desenvolvedorTelefone READ desenvolvedorTelefone CONSTANT)
    // "Sobre": the application's version (the project's).
    Q_PROPERTY(QString versao READ versao CONSTANT)
    Q_PROPERTY(QUrl certificadoAAbrir READ certificadoAAbrir CONSTANT)

  public:
    struct Servicos {
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<CertificadoMetaRepo> certificadoMeta;
        std::shared_ptr<LogService> log;
        std::shared_ptr<CertificadoService> certificados;
        // The host's plug-in that opens links in the browser; none without a host.
        std::shared_ptr<AbridorUrl> abridorUrl;
        // The national portal's domain, named in the message for an XML of another layout.
        std::string dominioPortal;
        // The folder holding tabelas/municipios.json; the application's assets when empty.
        std::filesystem::path pastaAssets;
        std::shared_ptr<QObject> configEmail;
    };

    // The route's arguments: {"novaEmpresa": true} or {"empresaId": id}.
    struct Argumentos {
        bool novaEmpresa = false;
        std::optional<std::int64_t> empresaId;
        // A certificate file opened with the application (double click on a .pfx/.p12): the
        // certificate card starts with it chosen.
        QUrl certificadoArquivo;

        static Argumentos deMapa(const QVariantMap& mapa);
    };

    // The certificate as the screen shows it.
    struct EstadoCertificado {
        std::optional<CertificadoInfo> info;
        CertificadoEstado estado = CertificadoEstado::ausente;
        std::optional<std::string> alerta;

        bool operator==(const EstadoCertificado&) const = default;
    };

    ConfiguracaoController(Servicos servicos, Argumentos argumentos, QObject* pai = nullptr);
    QObject* configEmail() const { return _servicos.configEmail.get(); }
    ~ConfiguracaoController() override;

    void onInit() override;
    void onClose() override;

    // FormularioEmpresa.
    Q_INVOKABLE bool temAlteracoesNaoSalvas() const override;
    std::optional<std::int64_t> empresaCarregadaId() const override;
    void carregar(std::optional<std::int64_t> empresaId) override { carregar(empresaId, {}); }
    Q_INVOKABLE void iniciarNova() override;

    // Loads `empresaId` (or the active company); `aoConcluir` runs once it ended either way.
    void carregar(std::optional<std::int64_t> empresaId, std::function<void()> aoConcluir);
    // Reload of the active company (pull to reload, "Tentar novamente").
    Q_INVOKABLE void recarregar() { carregar(std::nullopt, {}); }

    // Creates or updates the company from the form, then reloads; `aoConcluir(saved)`.
    void salvarEmpresa(std::function<void(bool)> aoConcluir);
    Q_INVOKABLE void salvarEmpresa();
    // A copy of field texts into the form ({cnpj, razaoSocial, ...}); an empty series given
    // here becomes "1" (the page leaves the series out: an empty one typed there is refused).
    Q_INVOKABLE void copiarCampos(const QVariantMap& textos);

    // Imports the company's certificate; `aoConcluir(imported)`.
    void importarCertificado(Segredo arquivo, Segredo senha, std::function<void(bool)> aoConcluir);
    // The certificate card's action: "" when the import started (its end is
    // certificadoImportacaoConcluida), else the message for a missing file or password.
    Q_INVOKABLE QString importarCertificadoSelecionado(ArquivoSelecionado* arquivo, const QString& senha);
    std::optional<std::string> mensagemAlertaCertificado() const { return _certificado.alerta; }

    // Writes the active company's environment at once and logs it; only for the loaded
    // company when it is the active one.
    Q_INVOKABLE void alternarAmbiente(int ambiente);
    // The environment choice of the page: Produção is confirmed first (confirmacaoSolicitada),
    // since notes issued there are legally valid; Homologação is switched at once.
    Q_INVOKABLE void solicitarAmbiente(int ambiente);

    // Asks for an XML file, reads its provider and brings it into the form; `aoConcluir(applied)`.
    void importarXml(std::function<void(bool)> aoConcluir);
    Q_INVOKABLE void importarXml();
    // From the CNPJ check on: the steps of importarXml after the file was read.
    void importarPrestador(PrestadorXml prestador, std::function<void(bool)> aoConcluir);
    // The page's answers to the import's questions.
    Q_INVOKABLE void responderArquivoXml(const QUrl& arquivo);
    Q_INVOKABLE void cancelarArquivoXml();
    Q_INVOKABLE void responderConfirmacao(bool confirmado);
    Q_INVOKABLE void confirmarComparativo(const QStringList& aceitos);
    Q_INVOKABLE void cancelarComparativo();

    // The divergent rows against the stored company; none without a loaded company.
    std::optional<std::vector<ComparativoCampo>> compararComCadastrado(const PrestadorXml& prestador) const;
    void aplicarPrestador(const PrestadorXml& prestador);
    void aplicarPrestadorSeletivo(const PrestadorXml& prestador, const std::set<std::string>& aceitos);

    // Opens the developer's chat link in the default browser.
    Q_INVOKABLE void abrirChatDesenvolvedor() const;
    QString desenvolvedorNome() const;
    QString desenvolvedorEmail() const;
    QString desenvolvedorTelefone() const;
    QString versao() const;
    QUrl certificadoAAbrir() const { return _argumentos.certificadoArquivo; }

    // The time of the newest logged XML import of the loaded company, if any; `aoConcluir`
    // runs once it ended.
    void carregarUltimaImportacao(std::function<void()> aoConcluir = {});

    // Makes the loaded company the active one, then reloads it; `aoConcluir(done)`.
    void tornarAtiva(std::function<void(bool)> aoConcluir);
    Q_INVOKABLE void tornarAtiva();

    // State, for the page and the tests.
    const std::optional<Empresa>& empresa() const { return _empresa; }
    const FormularioEmpresaValores& valores() const { return _valores; }
    void definirValores(const FormularioEmpresaValores& valores);
    const std::optional<CertificadoInfo>& certificadoInfo() const { return _certificado.info; }
    CertificadoEstado certificadoEstado() const { return _certificado.estado; }
    const std::optional<DataHora>& ultimaImportacaoValor() const { return _ultimaImportacao; }
    const std::optional<PrestadorXml>& prestadorImportado() const { return _prestadorImportado; }

    bool temEmpresa() const { return _empresa.has_value(); }
    bool empresaAtiva() const { return _empresa && _empresa->ativa; }
    QString titulo() const;
    bool falhaCarga() const { return _falhaCarga; }
    QString erroSalvar() const { return QString::fromStdString(_erroSalvar); }
    QVariantMap errosCampos() const;
    QString primeiroCampoComErro() const;
    const std::vector<ErroCampo>& errosDosCampos() const { return _errosCampos; }
    bool alteracoesPendentes() const { return _alteracoesPendentes; }
    int opcaoSimplesNacional() const { return _valores.opcaoSimplesNacional; }
    int regimeEspecialTributacaoCodigo() const { return _valores.regimeEspecialTributacao.value_or(0); }
    int regimeApuracaoSimplesNacionalCodigo() const {
        return _valores.regimeApuracaoSimplesNacional.value_or(0);
    }
    bool mostrarRegimeApuracao() const;
    QString municipioNome() const;
    QVariantList opcoesSimples() const;
    QVariantList regimesApuracao() const;
    QVariantList regimesEspeciais() const;
    QVariantMap limites() const;
    void definirOpcaoSimplesNacional(int opcao);
    void definirRegimeEspecialTributacao(int codigo);
    // 0 (or any text that is no number) chooses none.
    void definirRegimeApuracaoSimplesNacional(int codigo);
    bool carregando() const { return _carregando; }
    bool salvando() const { return _salvando; }
    QString erro() const { return QString::fromStdString(_erro); }
    bool temCertificado() const { return _certificado.info.has_value(); }
    QString certificadoNome() const;
    QString certificadoValidade() const;
    QString certificadoEstadoNome() const;
    QString mensagemAlertaCertificadoTexto() const;
    bool importandoXml() const { return _importandoXml; }
    QString erroImportacao() const { return QString::fromStdString(_erroImportacao); }
    QString ultimaImportacaoTexto() const;

    QString cnpj() const { return QString::fromStdString(_valores.cnpj); }
    QString razaoSocial() const { return QString::fromStdString(_valores.razaoSocial); }
    QString inscricaoMunicipal() const { return QString::fromStdString(_valores.inscricaoMunicipal); }
    QString codigoMunicipioIbge() const { return QString::fromStdString(_valores.codigoMunicipioIbge); }
    QString opcaoSimplesNacionalTexto() const { return _textoOpcaoSimples; }
    QString regimeEspecialTributacaoTexto() const { return _textoRegimeEspecial; }
    QString pTotTribSnTexto() const { return _textoPercentual; }
    QString email() const { return QString::fromStdString(_valores.email); }
    QString telefone() const { return QString::fromStdString(_valores.telefone); }
    int ambienteAtivo() const { return _valores.ambienteAtivo; }
    QString ambienteAtivoTexto() const;
    QString serieDps() const { return QString::fromStdString(_valores.serieDps); }
    QString ultimaNfseEmitidaTexto() const { return _textoUltimaNfse; }

    void definirCnpj(const QString& texto);
    void definirRazaoSocial(const QString& texto);
    void definirInscricaoMunicipal(const QString& texto);
    void definirCodigoMunicipioIbge(const QString& texto);
    void definirOpcaoSimplesNacionalTexto(const QString& texto);
    void definirRegimeEspecialTributacaoTexto(const QString& texto);
    void definirRegimeApuracaoSimplesNacionalTexto(const QString& texto);
    void definirPTotTribSnTexto(const QString& texto);
    void definirEmail(const QString& texto);
    void definirTelefone(const QString& texto);
    void definirSerieDps(const QString& texto);
    void definirUltimaNfseEmitidaTexto(const QString& texto);

  signals:
    void empresaChanged();
    void carregandoChanged();
    void salvandoChanged();
    void erroChanged();
    void certificadoChanged();
    void importandoXmlChanged();
    void erroImportacaoChanged();
    void ultimaImportacaoChanged();
    void cnpjChanged();
    void razaoSocialChanged();
    void inscricaoMunicipalChanged();
    void codigoMunicipioIbgeChanged();
    void opcaoSimplesNacionalChanged();
    void regimeEspecialTributacaoChanged();
    void regimeApuracaoSimplesNacionalChanged();
    void pTotTribSnEscaladaChanged();
    void emailChanged();
    void telefoneChanged();
    void ambienteAtivoChanged();
    void serieDpsChanged();
    void ultimaNfseEmitidaChanged();
    void erroSalvarChanged();
    void errosCamposChanged();
    void alteracoesPendentesChanged();
    void municipioNomeChanged();

    // Ends of the page's actions.
    void empresaSalva(bool salva);
    void empresaAtivada(bool ativada);
    void certificadoImportacaoConcluida(bool importado);
    void xmlImportacaoConcluida(bool aplicado);

    // Questions of the XML import, for the page.
    void arquivoXmlSolicitado();
    void confirmacaoSolicitada(const QString& titulo, const QString& mensagem, const QString& confirmar,
                               bool destrutivo);
    // Rows as {rotulo, valorAtual, valorXml, divergente}.
    void comparativoSolicitado(const QVariantList& campos);

  private:
    struct Carga {
        std::optional<Empresa> empresa;
        EstadoCertificado certificado;
        std::optional<DataHora> ultimaImportacao;
    };

    void aplicarCarga(const Carga& carga);
    void resetarFormulario();
    void concluirImportacao(bool aplicado);
    void falhaDaImportacao(const std::exception_ptr& falha);
    void escolherAplicacao(const PrestadorXml& prestador);

    void definirEmpresa(std::optional<Empresa> empresa);
    void definirCarregando(bool valor);
    void definirSalvando(bool valor);
    void definirErro(std::string texto);
    void definirCertificado(EstadoCertificado certificado);
    void definirImportandoXml(bool valor);
    void definirErroImportacao(std::string texto);
    void definirUltimaImportacao(std::optional<DataHora> instante);
    void definirAmbienteAtivo(int ambiente);
    void definirErroSalvar(std::string texto);
    void definirErrosCampos(std::vector<ErroCampo> erros);
    void atualizarAlteracoesPendentes();
    void limparErroDoCampo(const std::string& campo);
    // After an import without the name: the emptied name field asks for it.
    void pedirNomeAusente(const PrestadorXml& prestador);
    void carregarMunicipios();
    TextosEmpresa textosDoFormulario() const;
    void falhaAoSalvar(const std::exception_ptr& falha);

    template <class T>
    bool trocar(T& atual, T novo, void (ConfiguracaoController::*sinal)());

    Servicos _servicos;
    Argumentos _argumentos;
    NfseXmlParser _parser;

    std::optional<Empresa> _empresa;
    bool _carregando = false;
    bool _salvando = false;
    std::string _erro;
    bool _falhaCarga = false;
    std::string _erroSalvar;
    std::vector<ErroCampo> _errosCampos;
    bool _alteracoesPendentes = false;
    std::shared_ptr<const MunicipiosIbge> _municipios;
    EstadoCertificado _certificado;
    bool _importandoXml = false;
    std::string _erroImportacao;
    std::optional<DataHora> _ultimaImportacao;

    FormularioEmpresaValores _valores;
    QString _textoOpcaoSimples;
    QString _textoRegimeEspecial;
    QString _textoPercentual;
    QString _textoUltimaNfse;

    std::optional<PrestadorXml> _prestadorImportado;
    std::string _assinaturaSalva;
    FormularioEmpresaValores _valoresSalvos;

    // Loads answer in any order: only the newest one is applied.
    std::uint64_t _geracaoCarga = 0;
    bool _fechado = false;

    // The import waiting for the page: its end, then the pending question's continuation.
    std::function<void(bool)> _fimImportacao;
    std::function<void(bool)> _aguardandoConfirmacao;
    std::function<void(std::optional<std::set<std::string>>)> _aguardandoComparativo;
    bool _aguardandoArquivo = false;
};

}  // namespace quenora
