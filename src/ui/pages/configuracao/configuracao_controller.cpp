#include "ui/pages/configuracao/configuracao_controller.h"

#include <QMetaType>

#include <climits>
#include <utility>

#include "app/executor_dominio.h"
#include "app/plataforma/abridor_url.h"
#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"
#include "core/logging/app_logger.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "services/certificados/certificado_service.h"
#include "services/log_service.h"
#include "ui/pages/configuracao/arquivo_selecionado.h"
#include "ui/pages/configuracao/comparativo_campos_model.h"
#include "ui/pages/configuracao/comparativo_xml.h"
#include "ui/pages/configuracao/configuracao_textos.h"
#include "ui/pages/configuracao/desenvolvedor_contato.h"
#include "ui/pages/configuracao/empresa_form_logica.h"

namespace quenora {

namespace {

using EstadoCertificado = ConfiguracaoController::EstadoCertificado;

EstadoCertificado estadoDe(const CertificadoService& certificados, std::optional<CertificadoInfo> info) {
    EstadoCertificado estado;
    estado.estado = certificados.estado(info);
    estado.alerta = certificados.mensagemAlerta(info);
    estado.info = std::move(info);
    return estado;
}

std::optional<int> comoInt(std::optional<std::int64_t> valor) {
    if (!valor || *valor < INT_MIN || *valor > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(*valor);
}

// An update must not take another company's CNPJ: the same refusal as creating one.
void exigirCnpjLivre(EmpresaRepo& empresas, std::int64_t id, const std::string& cnpj) {
    for (auto& outra : empresas.listarTodas()) {
        if (outra.id != id && outra.cnpj == cnpj) {
            throw CnpjDuplicadoException(std::move(outra));
        }
    }
}

std::string mensagemDaFalhaAoSalvar(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const CnpjDuplicadoException& duplicado) {
        return ConfiguracaoTextos::cnpjDuplicado(duplicado.existente().razaoSocial);
    } catch (...) {
        return textoDaFalha(falha);
    }
}

std::string mensagemDaFalhaDoCertificado(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const CertificateException& erro) {
        return erro.message();
    } catch (...) {
        return textoDaFalha(falha);
    }
}

QString texto(const std::string& valor) {
    return QString::fromStdString(valor);
}

}  // namespace

ConfiguracaoController::Argumentos ConfiguracaoController::Argumentos::deMapa(const QVariantMap& mapa) {
    Argumentos argumentos;
    const QVariant nova = mapa.value(QStringLiteral("novaEmpresa"));
    argumentos.novaEmpresa = nova.typeId() == QMetaType::Bool && nova.toBool();
    const QVariant id = mapa.value(QStringLiteral("empresaId"));
    switch (id.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            argumentos.empresaId = id.toLongLong();
            break;
        case QMetaType::Double: {
            // QML numbers arrive as doubles: an integral one is an id.
            const double valor = id.toDouble();
            if (valor == static_cast<double>(static_cast<std::int64_t>(valor))) {
                argumentos.empresaId = static_cast<std::int64_t>(valor);
            }
            break;
        }
        default:
            break;
    }
    return argumentos;
}

ConfiguracaoController::ConfiguracaoController(Servicos servicos, Argumentos argumentos, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)), _argumentos(argumentos) {
    resetarFormulario();
}

ConfiguracaoController::~ConfiguracaoController() = default;

template <class T>
bool ConfiguracaoController::trocar(T& atual, T novo, void (ConfiguracaoController::*sinal)()) {
    if (atual == novo) {
        return false;
    }
    atual = std::move(novo);
    emit(this->*sinal)();
    return true;
}

void ConfiguracaoController::onInit() {
    if (_argumentos.novaEmpresa) {
        iniciarNova();
    } else {
        carregar(_argumentos.empresaId);
    }
    carregarUltimaImportacao();
}

void ConfiguracaoController::onClose() {
    _fechado = true;
    // A question still open is answered "no": the screen is gone.
    if (_fimImportacao) {
        concluirImportacao(false);
    }
}

// --- Loading ---------------------------------------------------------------------------------

void ConfiguracaoController::carregar(std::optional<std::int64_t> empresaId,
                                      std::function<void()> aoConcluir) {
    const auto geracao = ++_geracaoCarga;
    definirCarregando(true);
    definirErro({});
    auto servicos = _servicos;
    ExecutorDominio::executar(
        this,
        [servicos, empresaId]() -> Carga {
            Carga carga;
            carga.empresa =
                empresaId ? servicos.empresas->obterPorId(*empresaId) : servicos.empresas->obterAtiva();
            std::optional<CertificadoInfo> info;
            if (carga.empresa) {
                if (const auto meta = servicos.certificadoMeta->obterPorEmpresa(carga.empresa->id)) {
                    info = CertificadoInfo::deMetadados(*meta);
                }
            }
            carga.certificado = estadoDe(*servicos.certificados, std::move(info));
            return carga;
        },
        [this, geracao, aoConcluir](Carga carga) {
            if (geracao == _geracaoCarga) {
                aplicarCarga(carga);
                definirCarregando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            if (geracao == _geracaoCarga) {
                definirErro(textoDaFalha(falha));
                definirCarregando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void ConfiguracaoController::aplicarCarga(const Carga& carga) {
    if (!carga.empresa) {
        resetarFormulario();
        return;
    }
    definirEmpresa(carga.empresa);
    definirValores(FormularioEmpresaValores::deEmpresa(*carga.empresa));
    // Whatever was imported into the previous form is gone with it.
    _prestadorImportado.reset();
    _assinaturaSalva = _valores.assinatura();
    definirCertificado(carga.certificado);
}

void ConfiguracaoController::iniciarNova() {
    // A load still running would overwrite the new form: it is dropped.
    ++_geracaoCarga;
    definirCarregando(false);
    resetarFormulario();
}

void ConfiguracaoController::resetarFormulario() {
    definirEmpresa(std::nullopt);
    definirValores(FormularioEmpresaValores{});
    definirCertificado(EstadoCertificado{});
    definirErro({});
    _prestadorImportado.reset();
    _assinaturaSalva = _valores.assinatura();
}

bool ConfiguracaoController::temAlteracoesNaoSalvas() const {
    return _valores.assinatura() != _assinaturaSalva;
}

std::optional<std::int64_t> ConfiguracaoController::empresaCarregadaId() const {
    return _empresa ? std::optional(_empresa->id) : std::nullopt;
}

void ConfiguracaoController::carregarUltimaImportacao(std::function<void()> aoConcluir) {
    auto log = _servicos.log;
    ExecutorDominio::executar(
        this,
        [log]() -> std::optional<DataHora> {
            for (const auto& entrada : log->listarRecentes()) {
                if (entrada.acao == LogService::kImportXmlConfig) {
                    return entrada.ocorridaEm;
                }
            }
            return std::nullopt;
        },
        [this, aoConcluir](std::optional<DataHora> instante) {
            if (instante) {
                definirUltimaImportacao(instante);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErroImportacao(textoDaFalha(falha));
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// --- Saving ----------------------------------------------------------------------------------

void ConfiguracaoController::copiarCampos(const QVariantMap& textos) {
    const std::pair<const char*, void (ConfiguracaoController::*)(const QString&)> campos[] = {
        {"cnpj", &ConfiguracaoController::definirCnpj},
        {"razaoSocial", &ConfiguracaoController::definirRazaoSocial},
        {"inscricaoMunicipal", &ConfiguracaoController::definirInscricaoMunicipal},
        {"codigoMunicipioIbge", &ConfiguracaoController::definirCodigoMunicipioIbge},
        {"opcaoSimplesNacional", &ConfiguracaoController::definirOpcaoSimplesNacionalTexto},
        {"regimeEspecialTributacao", &ConfiguracaoController::definirRegimeEspecialTributacaoTexto},
        {"pTotTribSn", &ConfiguracaoController::definirPTotTribSnTexto},
        {"email", &ConfiguracaoController::definirEmail},
        {"telefone", &ConfiguracaoController::definirTelefone},
        {"serieDps", &ConfiguracaoController::definirSerieDps},
        {"ultimaNfseEmitida", &ConfiguracaoController::definirUltimaNfseEmitidaTexto},
    };
    for (const auto& [chave, definir] : campos) {
        const QString nome = QString::fromLatin1(chave);
        if (textos.contains(nome)) {
            (this->*definir)(textos.value(nome).toString());
        }
    }
    if (serieDps().trimmed().isEmpty()) {
        definirSerieDps(QStringLiteral("1"));
    }
}

void ConfiguracaoController::salvarEmpresa() {
    salvarEmpresa([this](bool salva) { emit empresaSalva(salva); });
}

void ConfiguracaoController::salvarEmpresa(std::function<void(bool)> aoConcluir) {
    if (_salvando) {
        aoConcluir(false);
        return;
    }
    definirSalvando(true);
    definirErro({});
    auto servicos = _servicos;
    const auto valores = _valores;
    const auto editada = _empresa;
    const auto prestador = _prestadorImportado;
    ExecutorDominio::executar(
        this,
        [servicos, valores, editada, prestador]() -> Empresa {
            const auto armazenada = editada ? servicos.empresas->obterPorId(editada->id) : std::nullopt;
            auto dados = valores.paraGravar(armazenada);
            Empresa salva;
            if (!editada) {
                salva = servicos.empresas->criar(std::move(dados));
            } else {
                exigirCnpjLivre(*servicos.empresas, editada->id, *dados.cnpj);
                salva = servicos.empresas->atualizar(editada->id, std::move(dados));
            }
            if (prestador) {
                servicos.log->registrarImportXmlConfig(
                    LogService::textoImportXmlConfig(prestador->cnpj, prestador->nomeArquivo));
            }
            return salva;
        },
        [this, editada, prestador, aoConcluir](Empresa salva) {
            if (prestador && _prestadorImportado == prestador) {
                _prestadorImportado.reset();
            }
            // The edited company stays in the form unless it is the active one; a new company
            // gives way to the active one (a second company is not made active).
            const bool manterEditada = editada && !salva.ativa;
            carregar(manterEditada ? std::optional(salva.id) : std::nullopt, [this, prestador, aoConcluir] {
                definirSalvando(false);
                if (prestador) {
                    carregarUltimaImportacao();
                }
                aoConcluir(true);
            });
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErro(mensagemDaFalhaAoSalvar(falha));
            definirSalvando(false);
            aoConcluir(false);
        });
}

// --- Certificate -----------------------------------------------------------------------------

QString ConfiguracaoController::importarCertificadoSelecionado(ArquivoSelecionado* arquivo,
                                                               const QString& senha) {
    if (arquivo == nullptr || !arquivo->temArquivo()) {
        return texto(ConfiguracaoTextos::kSelecioneCertificado);
    }
    if (senha.isEmpty()) {
        return texto(ConfiguracaoTextos::kInformeSenha);
    }
    QByteArray utf8 = senha.toUtf8();
    Segredo senhaSegredo(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    limparMemoria(utf8.data(), static_cast<std::size_t>(utf8.size()));
    importarCertificado(Segredo(arquivo->bytes().bytes()), std::move(senhaSegredo),
                        [this](bool importado) { emit certificadoImportacaoConcluida(importado); });
    return {};
}

void ConfiguracaoController::importarCertificado(Segredo arquivo, Segredo senha,
                                                 std::function<void(bool)> aoConcluir) {
    if (!_empresa) {
        definirErro(ConfiguracaoTextos::kSalveAntesDoCertificado);
        aoConcluir(false);
        return;
    }
    if (_salvando) {
        aoConcluir(false);
        return;
    }
    definirSalvando(true);
    definirErro({});
    auto servicos = _servicos;
    const Empresa empresa = *_empresa;
    // Shared, not copied: the secrets exist once and are wiped when the work is done.
    auto segredos = std::make_shared<const std::pair<Segredo, Segredo>>(std::move(arquivo), std::move(senha));
    ExecutorDominio::executar(
        this,
        [servicos, empresa, segredos]() -> EstadoCertificado {
            const auto info = servicos.certificados->importar(segredos->first.bytes(), empresa.cnpj,
                                                              empresa.id, segredos->second.texto());
            servicos.log->registrarCertificadoImport(LogService::textoCertificadoImport(info.subjectCn));
            return estadoDe(*servicos.certificados, info);
        },
        [this, aoConcluir](EstadoCertificado certificado) {
            definirCertificado(std::move(certificado));
            definirSalvando(false);
            aoConcluir(true);
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErro(mensagemDaFalhaDoCertificado(falha));
            definirSalvando(false);
            aoConcluir(false);
        });
}

// --- Environment -----------------------------------------------------------------------------

void ConfiguracaoController::alternarAmbiente(int ambiente) {
    // The repository changes the active company: only that one may be switched from here.
    if (!_empresa || !_empresa->ativa) {
        return;
    }
    auto servicos = _servicos;
    ExecutorDominio::executar(
        this,
        [servicos, ambiente]() -> std::optional<std::string> {
            servicos.empresas->atualizarAmbiente(ambiente);
            try {
                servicos.log->registrarConfigAmbiente(LogService::textoConfigAmbiente(ambiente));
            } catch (const std::exception& erro) {
                return textoDoErro(erro);
            }
            return std::nullopt;
        },
        [this, ambiente](std::optional<std::string> falhaDoLog) {
            // Stored at once; the saved signature stays, so the form now reports changes.
            definirAmbienteAtivo(ambiente);
            if (falhaDoLog) {
                definirErro(*falhaDoLog);
            }
        },
        [this](std::exception_ptr falha) { definirErro(textoDaFalha(falha)); });
}

// --- XML import ------------------------------------------------------------------------------

void ConfiguracaoController::importarXml() {
    importarXml([this](bool aplicado) { emit xmlImportacaoConcluida(aplicado); });
}

void ConfiguracaoController::importarXml(std::function<void(bool)> aoConcluir) {
    if (_importandoXml || _fechado) {
        aoConcluir(false);
        return;
    }
    definirImportandoXml(true);
    definirErroImportacao({});
    _fimImportacao = std::move(aoConcluir);
    _aguardandoArquivo = true;
    emit arquivoXmlSolicitado();
}

void ConfiguracaoController::responderArquivoXml(const QUrl& arquivo) {
    if (!_aguardandoArquivo) {
        return;
    }
    _aguardandoArquivo = false;
    const NfseXmlParser parser = _parser;
    ExecutorDominio::executar(
        this,
        [arquivo, parser] {
            const auto conteudo = ArquivoSelecionado::ler(arquivo);
            return parser.extrairPrestador(conteudo.bytes.texto(), conteudo.nome);
        },
        [this](PrestadorXml prestador) { importarPrestador(std::move(prestador), nullptr); },
        [this](std::exception_ptr falha) { falhaDaImportacao(falha); });
}

void ConfiguracaoController::cancelarArquivoXml() {
    if (_aguardandoArquivo) {
        concluirImportacao(false);
    }
}

void ConfiguracaoController::importarPrestador(PrestadorXml prestador, std::function<void(bool)> aoConcluir) {
    if (aoConcluir) {
        // Called directly, not as the continuation of importarXml.
        if (_importandoXml) {
            aoConcluir(false);
            return;
        }
        definirImportandoXml(true);
        definirErroImportacao({});
        _fimImportacao = std::move(aoConcluir);
    }
    if (_fechado) {
        concluirImportacao(false);
        return;
    }
    if (_empresa && _empresa->cnpj != prestador.cnpj) {
        _aguardandoConfirmacao = [this, prestador](bool substituir) {
            if (!substituir || _fechado) {
                concluirImportacao(false);
                return;
            }
            escolherAplicacao(prestador);
        };
        emit confirmacaoSolicitada(
            texto(ConfiguracaoTextos::kTituloCnpjDivergente),
            texto(ConfiguracaoTextos::mensagemCnpjDivergente(prestador.cnpj, _empresa->cnpj)),
            texto(ConfiguracaoTextos::kSubstituirEmpresa), true);
        return;
    }
    escolherAplicacao(prestador);
}

void ConfiguracaoController::escolherAplicacao(const PrestadorXml& prestador) {
    const auto divergentes = compararComCadastrado(prestador);
    if (!divergentes || divergentes->empty()) {
        aplicarPrestador(prestador);
        concluirImportacao(true);
        return;
    }
    _aguardandoComparativo = [this, prestador](std::optional<std::set<std::string>> aceitos) {
        if (!aceitos || _fechado) {
            concluirImportacao(false);
            return;
        }
        aplicarPrestadorSeletivo(prestador, *aceitos);
        concluirImportacao(true);
    };
    emit comparativoSolicitado(ComparativoCamposModel::paraLista(*divergentes));
}

void ConfiguracaoController::responderConfirmacao(bool confirmado) {
    if (auto continuar = std::exchange(_aguardandoConfirmacao, nullptr)) {
        continuar(confirmado);
    }
}

void ConfiguracaoController::confirmarComparativo(const QStringList& aceitos) {
    if (auto continuar = std::exchange(_aguardandoComparativo, nullptr)) {
        std::set<std::string> rotulos;
        for (const QString& rotulo : aceitos) {
            rotulos.insert(rotulo.toStdString());
        }
        continuar(std::move(rotulos));
    }
}

void ConfiguracaoController::cancelarComparativo() {
    if (auto continuar = std::exchange(_aguardandoComparativo, nullptr)) {
        continuar(std::nullopt);
    }
}

void ConfiguracaoController::falhaDaImportacao(const std::exception_ptr& falha) {
    std::string mensagem;
    try {
        std::rethrow_exception(falha);
    } catch (const XmlImportException& erro) {
        mensagem = ConfiguracaoTextos::mensagemErroImportacao(erro, _servicos.dominioPortal);
    } catch (const LeituraArquivoException& erro) {
        mensagem = erro.grandeDemais() ? ConfiguracaoTextos::mensagemErroImportacao(
                                             XmlImportException(XmlImportErroCategoria::arquivoNaoXml),
                                             _servicos.dominioPortal)
                                       : ConfiguracaoTextos::kAcessoNegado;
    } catch (...) {
        mensagem = textoDaFalha(falha);
    }
    definirErroImportacao(std::move(mensagem));
    concluirImportacao(false);
}

void ConfiguracaoController::concluirImportacao(bool aplicado) {
    _aguardandoArquivo = false;
    _aguardandoConfirmacao = nullptr;
    _aguardandoComparativo = nullptr;
    definirImportandoXml(false);
    if (auto fim = std::exchange(_fimImportacao, nullptr)) {
        fim(aplicado);
    }
}

std::optional<std::vector<ComparativoCampo>> ConfiguracaoController::compararComCadastrado(
    const PrestadorXml& prestador) const {
    if (!_empresa) {
        return std::nullopt;
    }
    return ComparativoXml::divergencias(*_empresa, prestador);
}

void ConfiguracaoController::aplicarPrestador(const PrestadorXml& prestador) {
    auto valores = _valores;
    valores.aplicarPrestador(prestador);
    definirValores(valores);
    _prestadorImportado = prestador;
}

void ConfiguracaoController::aplicarPrestadorSeletivo(const PrestadorXml& prestador,
                                                      const std::set<std::string>& aceitos) {
    auto valores = _valores;
    valores.aplicarPrestadorSeletivo(prestador, aceitos);
    definirValores(valores);
    // Logged at the next save even when nothing was accepted.
    _prestadorImportado = prestador;
}

// --- Developer's contact ---------------------------------------------------------------------

void ConfiguracaoController::abrirChatDesenvolvedor() const {
    if (!_servicos.abridorUrl || !_servicos.abridorUrl->abrir(desenvolvedor::kLinkChat)) {
        AppLogger().error(std::string("[ConfiguracaoController] não foi possível abrir ") +
                          desenvolvedor::kLinkChat);
    }
}

QString ConfiguracaoController::desenvolvedorNome() const {
    return QString::fromUtf8(desenvolvedor::kNome);
}

QString ConfiguracaoController::desenvolvedorEmail() const {
    return QString::fromUtf8(desenvolvedor::kEmail);
}

QString ConfiguracaoController::desenvolvedorTelefone() const {
    return QString::fromUtf8(desenvolvedor::kTelefone);
}

// --- Observable state ------------------------------------------------------------------------

QString ConfiguracaoController::titulo() const {
    return _empresa ? QStringLiteral("Configuração") : QStringLiteral("Nova empresa");
}

QString ConfiguracaoController::certificadoNome() const {
    return _certificado.info ? texto(_certificado.info->subjectCn) : QString();
}

QString ConfiguracaoController::certificadoValidade() const {
    return _certificado.info ? texto(ConfiguracaoTextos::validade(*_certificado.info)) : QString();
}

QString ConfiguracaoController::certificadoEstadoNome() const {
    switch (_certificado.estado) {
        case CertificadoEstado::valido:
            return QStringLiteral("valido");
        case CertificadoEstado::expiraEmBreve:
            return QStringLiteral("expiraEmBreve");
        case CertificadoEstado::expirado:
            return QStringLiteral("expirado");
        case CertificadoEstado::ausente:
            break;
    }
    return QStringLiteral("ausente");
}

QString ConfiguracaoController::mensagemAlertaCertificadoTexto() const {
    return _certificado.alerta ? texto(*_certificado.alerta) : QString();
}

QString ConfiguracaoController::ultimaImportacaoTexto() const {
    return _ultimaImportacao ? texto(ConfiguracaoTextos::ultimaImportacao(*_ultimaImportacao)) : QString();
}

QString ConfiguracaoController::ambienteAtivoTexto() const {
    return texto(ConfiguracaoTextos::ambienteAtivo(_valores.ambienteAtivo));
}

void ConfiguracaoController::definirValores(const FormularioEmpresaValores& valores) {
    trocar(_valores.cnpj, valores.cnpj, &ConfiguracaoController::cnpjChanged);
    trocar(_valores.razaoSocial, valores.razaoSocial, &ConfiguracaoController::razaoSocialChanged);
    trocar(_valores.inscricaoMunicipal, valores.inscricaoMunicipal,
           &ConfiguracaoController::inscricaoMunicipalChanged);
    trocar(_valores.codigoMunicipioIbge, valores.codigoMunicipioIbge,
           &ConfiguracaoController::codigoMunicipioIbgeChanged);
    _valores.opcaoSimplesNacional = valores.opcaoSimplesNacional;
    trocar(_textoOpcaoSimples, QString::number(valores.opcaoSimplesNacional),
           &ConfiguracaoController::opcaoSimplesNacionalChanged);
    _valores.regimeEspecialTributacao = valores.regimeEspecialTributacao;
    trocar(_textoRegimeEspecial, EmpresaFormLogica::formatarInteiro(valores.regimeEspecialTributacao),
           &ConfiguracaoController::regimeEspecialTributacaoChanged);
    _valores.pTotTribSnEscalada = valores.pTotTribSnEscalada;
    trocar(_textoPercentual, EmpresaFormLogica::formatarPercentual(valores.pTotTribSnEscalada),
           &ConfiguracaoController::pTotTribSnEscaladaChanged);
    trocar(_valores.email, valores.email, &ConfiguracaoController::emailChanged);
    trocar(_valores.telefone, valores.telefone, &ConfiguracaoController::telefoneChanged);
    definirAmbienteAtivo(valores.ambienteAtivo);
    trocar(_valores.serieDps, valores.serieDps, &ConfiguracaoController::serieDpsChanged);
    _valores.ultimaNfseEmitida = valores.ultimaNfseEmitida;
    trocar(_textoUltimaNfse, EmpresaFormLogica::formatarInteiro(valores.ultimaNfseEmitida),
           &ConfiguracaoController::ultimaNfseEmitidaChanged);
}

void ConfiguracaoController::definirCnpj(const QString& valor) {
    trocar(_valores.cnpj, valor.toStdString(), &ConfiguracaoController::cnpjChanged);
}

void ConfiguracaoController::definirRazaoSocial(const QString& valor) {
    trocar(_valores.razaoSocial, valor.toStdString(), &ConfiguracaoController::razaoSocialChanged);
}

void ConfiguracaoController::definirInscricaoMunicipal(const QString& valor) {
    trocar(_valores.inscricaoMunicipal, valor.toStdString(),
           &ConfiguracaoController::inscricaoMunicipalChanged);
}

void ConfiguracaoController::definirCodigoMunicipioIbge(const QString& valor) {
    trocar(_valores.codigoMunicipioIbge, valor.toStdString(),
           &ConfiguracaoController::codigoMunicipioIbgeChanged);
}

void ConfiguracaoController::definirOpcaoSimplesNacionalTexto(const QString& valor) {
    _valores.opcaoSimplesNacional = comoInt(EmpresaFormLogica::inteiro(valor)).value_or(0);
    trocar(_textoOpcaoSimples, valor, &ConfiguracaoController::opcaoSimplesNacionalChanged);
}

void ConfiguracaoController::definirRegimeEspecialTributacaoTexto(const QString& valor) {
    _valores.regimeEspecialTributacao = comoInt(EmpresaFormLogica::inteiro(valor));
    trocar(_textoRegimeEspecial, valor, &ConfiguracaoController::regimeEspecialTributacaoChanged);
}

void ConfiguracaoController::definirPTotTribSnTexto(const QString& valor) {
    _valores.pTotTribSnEscalada = EmpresaFormLogica::percentualEscalada(valor.toStdString());
    trocar(_textoPercentual, valor, &ConfiguracaoController::pTotTribSnEscaladaChanged);
}

void ConfiguracaoController::definirEmail(const QString& valor) {
    trocar(_valores.email, valor.toStdString(), &ConfiguracaoController::emailChanged);
}

void ConfiguracaoController::definirTelefone(const QString& valor) {
    trocar(_valores.telefone, valor.toStdString(), &ConfiguracaoController::telefoneChanged);
}

void ConfiguracaoController::definirSerieDps(const QString& valor) {
    trocar(_valores.serieDps, valor.toStdString(), &ConfiguracaoController::serieDpsChanged);
}

void ConfiguracaoController::definirUltimaNfseEmitidaTexto(const QString& valor) {
    _valores.ultimaNfseEmitida = EmpresaFormLogica::inteiro(valor);
    trocar(_textoUltimaNfse, valor, &ConfiguracaoController::ultimaNfseEmitidaChanged);
}

void ConfiguracaoController::definirEmpresa(std::optional<Empresa> empresa) {
    trocar(_empresa, std::move(empresa), &ConfiguracaoController::empresaChanged);
}

void ConfiguracaoController::definirCarregando(bool valor) {
    trocar(_carregando, valor, &ConfiguracaoController::carregandoChanged);
}

void ConfiguracaoController::definirSalvando(bool valor) {
    trocar(_salvando, valor, &ConfiguracaoController::salvandoChanged);
}

void ConfiguracaoController::definirErro(std::string valor) {
    trocar(_erro, std::move(valor), &ConfiguracaoController::erroChanged);
}

void ConfiguracaoController::definirCertificado(EstadoCertificado certificado) {
    trocar(_certificado, std::move(certificado), &ConfiguracaoController::certificadoChanged);
}

void ConfiguracaoController::definirImportandoXml(bool valor) {
    trocar(_importandoXml, valor, &ConfiguracaoController::importandoXmlChanged);
}

void ConfiguracaoController::definirErroImportacao(std::string valor) {
    trocar(_erroImportacao, std::move(valor), &ConfiguracaoController::erroImportacaoChanged);
}

void ConfiguracaoController::definirUltimaImportacao(std::optional<DataHora> instante) {
    trocar(_ultimaImportacao, instante, &ConfiguracaoController::ultimaImportacaoChanged);
}

void ConfiguracaoController::definirAmbienteAtivo(int ambiente) {
    trocar(_valores.ambienteAtivo, ambiente, &ConfiguracaoController::ambienteAtivoChanged);
}

}  // namespace quenora
