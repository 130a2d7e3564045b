/*
 * Holds the state behind the company form and moves it between QML, the repositories and an
 * imported XML. Repository and file work goes through ExecutorDominio on copies, and its
 * continuations write the results back through setters built on trocar, which signals only when a
 * value differs. The form lives in _valores plus raw texts for some numeric fields; the signature
 * of the last loaded or stored values tells whether changes are pending. An XML import is a chain
 * of questions to the view, each kept as a continuation until answered, and concluirImportacao
 * ends it. onInit starts the loading.
 */
#include "ui/pages/configuracao/configuracao_controller.h"

#include <QMetaType>

#include <algorithm>
#include <climits>
#include <utility>

#include "app/executor_dominio.h"
#include "app/plataforma/abridor_url.h"
#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"
#include "core/logging/app_logger.h"
#include "core/utils/texto.h"
#include "core/validators/regime_tributario_validator.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "platform/configuracoes.h"
#include "platform/secret_store.h"
#include "quenora_versao.h"
#include "services/certificados/certificado_service.h"
#include "services/log_service.h"
#include "ui/pages/configuracao/arquivo_selecionado.h"
#include "ui/pages/configuracao/comparativo_campos_model.h"
#include "ui/pages/configuracao/comparativo_xml.h"
#include "ui/pages/configuracao/configuracao_textos.h"
#include "ui/pages/configuracao/desenvolvedor_contato.h"
#include "ui/pages/configuracao/empresa_form_logica.h"
#include "ui/pages/tomadores/tomador_form_valores.h"

namespace quenora {

namespace {

using EstadoCertificado = ConfiguracaoController::EstadoCertificado;

EstadoCertificado estadoDe(const CertificadoService& certificados, std::optional<CertificadoInfo> info) {
    EstadoCertificado estado;
    estado.estado = certificados.estado(info);
    estado.alerta = certificados.mensagemAlerta(info);
    // Moved last, because the state and the alert above are both worked out from the same info.
    estado.info = std::move(info);
    return estado;
}

// A number outside the range of int counts as missing instead of being cut: 2147483647 passes,
// 3000000000 gives no value.
std::optional<int> comoInt(std::optional<std::int64_t> valor) {
    if (!valor || *valor < INT_MIN || *valor > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(*valor);
}

// An update must not take another company's CNPJ: the same refusal as creating one.
void exigirCnpjLivre(EmpresaRepo& empresas, std::int64_t id, const std::string& cnpj) {
    // The company's own row is skipped by its id, so saving with an unchanged CNPJ passes. The
    // loop variable is not const so that the clashing company can be moved into the exception;
    // falhaAoSalvar later shows its name.
    for (auto& outra : empresas.listarTodas()) {
        if (outra.id != id && outra.cnpj == cnpj) {
            throw CnpjDuplicadoException(std::move(outra));
        }
    }
}

// A field the save refused after the form's own checks (the municipality table, another
// company's CNPJ, a limit of the database).
struct CampoRecusado {
    // Not derived from std::exception, so a handler for that type does not see it; falhaAoSalvar
    // catches it by its own type.
    ErroCampo erro;
};

// Rethrows the stored exception to recover its type and picks the text for the user. The handlers
// go from the particular types to the general ones; a broader one moved up could take over the
// special texts.
std::string mensagemDaFalhaDoCertificado(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const CertificateException& erro) {
        // Unreadable file or wrong password: the reader cannot tell them apart.
        if (erro.message().starts_with("Falha ao ler o PKCS#12") ||
            erro.message().starts_with("Não foi possível ler o certificado")) {
            // The match is on the beginning of the message, so rewording it where it is thrown
            // makes the failure fall through to the plain message below.
            return ConfiguracaoTextos::kSenhaOuArquivoInvalido;
        }
        return erro.message();
    } catch (const SecureStorageException& erro) {
        // The keyring's own detail (English, paths) goes to the log, not to the user.
        AppLogger().error("[ConfiguracaoController] chaveiro: " + erro.toString());
        return ConfiguracaoTextos::kChaveiroIndisponivel;
    } catch (const AppException& erro) {
        return erro.message();
    } catch (...) {
        return textoDaFalha(falha);
    }
}

// The newest XML import logged for this CNPJ: the log text names the imported provider, which
// is the company that the save stored.
std::optional<DataHora> ultimaImportacaoDe(LogService& log, const std::string& cnpj) {
    // Built by the function that also writes the log text, with an empty file name, so that an
    // import from any file matches. This relies on the file name coming last in that text.
    const std::string prefixo = LogService::textoImportXmlConfig(cnpj, "");
    // The first match wins, so the result is the newest import only as long as listarRecentes
    // gives the newest entries first. An import that is no longer in that list counts as none.
    for (const auto& entrada : log.listarRecentes()) {
        if (entrada.acao == LogService::kImportXmlConfig && entrada.detalhe.starts_with(prefixo)) {
            return entrada.ocorridaEm;
        }
    }
    return std::nullopt;
}

// An empty path stands for the configured assets folder.
std::shared_ptr<const MunicipiosIbge> carregarTabela(const std::filesystem::path& pasta) {
    return MunicipiosIbge::carregar(pasta.empty() ? configuracoes::pastaAssets() : pasta);
}

// Each pair becomes a map with the keys valor and rotulo: {0, "Nenhum"} turns into valor 0 and
// rotulo "Nenhum".
QVariantList opcoesComoLista(const std::vector<std::pair<int, std::string>>& opcoes) {
    QVariantList lista;
    for (const auto& [valor, rotulo] : opcoes) {
        lista.append(QVariantMap{{QStringLiteral("valor"), valor},
                                 {QStringLiteral("rotulo"), QString::fromStdString(rotulo)}});
    }
    return lista;
}

QString paraQString(const std::string& valor) {
    return QString::fromStdString(valor);
}

}  // namespace

// Reads the route's loose map by type and leaves the default for whatever is missing or of another
// type, without reporting it. A novaEmpresa given as the text "true" therefore counts as false,
// and a certificate path given as a plain string is ignored, since only a QUrl is taken.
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
    const QVariant certificado = mapa.value(QStringLiteral("certificadoArquivo"));
    if (certificado.typeId() == QMetaType::QUrl) {
        argumentos.certificadoArquivo = certificado.toUrl();
    }
    return argumentos;
}

ConfiguracaoController::ConfiguracaoController(Servicos servicos, Argumentos argumentos, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)), _argumentos(argumentos) {
    // Gives the empty form its signature, so that nothing counts as an unsaved change before the
    // first load.
    resetarFormulario();
}

ConfiguracaoController::~ConfiguracaoController() = default;

// Assigns before it signals, so a slot that reads the property back gets the new value. Equal
// values emit nothing, which also keeps a two-way binding in QML from going round in circles. The
// return value tells whether anything changed; definirTelefone needs it.
template <class T>
bool ConfiguracaoController::trocar(T& atual, T novo, void (ConfiguracaoController::*sinal)()) {
    if (atual == novo) {
        return false;
    }
    atual = std::move(novo);
    emit(this->*sinal)();
    return true;
}

// The municipality table and the company load independently: the form fills in even when the table
// fails, and only the municipality's name stays empty. With no id in the arguments, carregar takes
// the active company.
void ConfiguracaoController::onInit() {
    carregarMunicipios();
    if (_argumentos.novaEmpresa) {
        iniciarNova();
    } else {
        carregar(_argumentos.empresaId);
    }
}

void ConfiguracaoController::onClose() {
    // Set before the import is ended, so that its callback already finds the controller closed. A
    // file still being read ends later in importarPrestador, which sees this flag and applies
    // nothing.
    _fechado = true;
    // A question still open is answered "no": the screen is gone.
    if (_fimImportacao) {
        concluirImportacao(false);
    }
}

// --- Loading ---------------------------------------------------------------------------------

void ConfiguracaoController::carregar(std::optional<std::int64_t> empresaId,
                                      std::function<void()> aoConcluir) {
    // Each load takes a new number, and only the continuation that holds the latest one may change
    // the state. If load 4 is still running when load 5 starts, the result of 4 is dropped because
    // 4 is not 5, and the busy flag stays on until 5 ends.
    const auto geracao = ++_geracaoCarga;
    definirCarregando(true);
    definirErro({});
    _falhaCarga = false;
    // The work captures this copy and the id instead of the controller, so it reads no member
    // while the form goes on changing.
    auto servicos = _servicos;
    ExecutorDominio::executar(
        this,
        [servicos, empresaId]() -> Carga {
            Carga carga;
            carga.empresa =
                empresaId ? servicos.empresas->obterPorId(*empresaId) : servicos.empresas->obterAtiva();
            std::optional<CertificadoInfo> info;
            if (carga.empresa) {
                carga.ultimaImportacao = ultimaImportacaoDe(*servicos.log, carga.empresa->cnpj);
                if (const auto meta = servicos.certificadoMeta->obterPorEmpresa(carga.empresa->id)) {
                    info = CertificadoInfo::deMetadados(*meta);
                }
            }
            // Called without a certificate as well, so that the service also decides the state and
            // the alert of a company that has none.
            carga.certificado = estadoDe(*servicos.certificados, std::move(info));
            return carga;
        },
        [this, geracao, aoConcluir](Carga carga) {
            if (geracao == _geracaoCarga) {
                aplicarCarga(carga);
                definirCarregando(false);
            }
            // Runs for a dropped result too: tornarAtiva and salvarEmpresa release _salvando in
            // this callback, and skipping it would leave the form locked.
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            // A failed load leaves the form's values as they were; only the error and the flags
            // change, and only if no newer load has started.
            if (geracao == _geracaoCarga) {
                _falhaCarga = true;
                definirErro(textoDaFalha(falha));
                definirCarregando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void ConfiguracaoController::aplicarCarga(const Carga& carga) {
    // Reached when there is no active company or the id was not found: the page then shows an
    // empty form for a new one.
    if (!carga.empresa) {
        resetarFormulario();
        return;
    }
    definirEmpresa(carga.empresa);
    definirValores(FormularioEmpresaValores::deEmpresa(*carga.empresa));
    // Whatever was imported into the previous form is gone with it.
    _prestadorImportado.reset();
    // Taken from _valores after definirValores and not from the loaded row, because the telephone
    // is masked on the way in; a snapshot of the raw row could show a change that nobody made.
    _valoresSalvos = _valores;
    _assinaturaSalva = _valores.assinatura();
    definirErrosCampos({});
    definirErroSalvar({});
    // definirValores has already compared the new values with the old signature; this second call
    // corrects the flag against the new one.
    atualizarAlteracoesPendentes();
    definirCertificado(carga.certificado);
    definirUltimaImportacao(carga.ultimaImportacao);
}

void ConfiguracaoController::iniciarNova() {
    // A load still running would overwrite the new form: it is dropped.
    ++_geracaoCarga;
    // The dropped load no longer matches the current number and so will not clear this flag
    // itself.
    definirCarregando(false);
    resetarFormulario();
}

// Makes the default values both the form and the saved state, so nothing is pending afterwards.
// The municipality table and an open import question are left as they are.
void ConfiguracaoController::resetarFormulario() {
    definirEmpresa(std::nullopt);
    definirValores(FormularioEmpresaValores{});
    definirCertificado(EstadoCertificado{});
    definirErro({});
    definirErrosCampos({});
    definirErroSalvar({});
    definirUltimaImportacao(std::nullopt);
    _prestadorImportado.reset();
    _valoresSalvos = _valores;
    _assinaturaSalva = _valores.assinatura();
    atualizarAlteracoesPendentes();
}

// Compares signatures, so a change that is typed and then undone no longer counts.
// _alteracoesPendentes is the copy kept for the signal, refreshed by atualizarAlteracoesPendentes.
bool ConfiguracaoController::temAlteracoesNaoSalvas() const {
    return _valores.assinatura() != _assinaturaSalva;
}

std::optional<std::int64_t> ConfiguracaoController::empresaCarregadaId() const {
    return _empresa ? std::optional(_empresa->id) : std::nullopt;
}

void ConfiguracaoController::carregarUltimaImportacao(std::function<void()> aoConcluir) {
    // With no company the callback runs at once, before this call returns.
    if (!_empresa) {
        definirUltimaImportacao(std::nullopt);
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    auto log = _servicos.log;
    // The id lets the continuation check that the same company is still loaded. The CNPJ is the
    // stored one, not the text in the field.
    const auto empresaId = _empresa->id;
    const auto cnpj = _empresa->cnpj;
    ExecutorDominio::executar(
        this, [log, cnpj] { return ultimaImportacaoDe(*log, cnpj); },
        [this, empresaId, aoConcluir](std::optional<DataHora> instante) {
            // Another company loaded meanwhile brought its own.
            if (empresaCarregadaId() == empresaId) {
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

// The overload for QML, which passes no callback: the outcome arrives as a signal. salvarEmpresa
// and importarXml are paired in the same way.
void ConfiguracaoController::tornarAtiva() {
    tornarAtiva([this](bool ativada) { emit empresaAtivada(ativada); });
}

void ConfiguracaoController::tornarAtiva(std::function<void(bool)> aoConcluir) {
    // _salvando is one lock shared by saving, activating and importing a certificate. A request
    // that finds it taken is answered false at once and not queued.
    if (!_empresa || _salvando) {
        aoConcluir(false);
        return;
    }
    definirErro({});
    definirSalvando(true);
    auto empresas = _servicos.empresas;
    const auto id = _empresa->id;
    ExecutorDominio::executar(
        this, [empresas, id] { empresas->definirAtiva(id); },
        [this, id, aoConcluir] {
            // The company is read again so that the form shows its new active flag, and the answer
            // comes from what is loaded then. The reload also replaces whatever was typed and not
            // saved.
            carregar(id, [this, aoConcluir] {
                definirSalvando(false);
                aoConcluir(empresaAtiva());
            });
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErro(textoDaFalha(falha));
            definirSalvando(false);
            aoConcluir(false);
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
        {"regimeApuracaoSimplesNacional", &ConfiguracaoController::definirRegimeApuracaoSimplesNacionalTexto},
        {"regimeEspecialTributacao", &ConfiguracaoController::definirRegimeEspecialTributacaoTexto},
        {"pTotTribSn", &ConfiguracaoController::definirPTotTribSnTexto},
        {"email", &ConfiguracaoController::definirEmail},
        {"telefone", &ConfiguracaoController::definirTelefone},
        {"serieDps", &ConfiguracaoController::definirSerieDps},
        {"ultimaNfseEmitida", &ConfiguracaoController::definirUltimaNfseEmitidaTexto},
    };
    // Each text goes through the same setter as typing, so masks, field messages and the pending
    // flag are handled alike. A key missing from the map leaves its field alone, while a key with
    // an empty text clears it.
    for (const auto& [chave, definir] : campos) {
        const QString nome = QString::fromLatin1(chave);
        if (textos.contains(nome)) {
            (this->*definir)(textos.value(nome).toString());
        }
    }
    // Comes after the loop because it looks at the value just copied. A blank series becomes "1"
    // only when the map carried that key.
    if (textos.contains(QStringLiteral("serieDps")) && serieDps().trimmed().isEmpty()) {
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
    // Nothing is written while any field is refused; what was typed stays.
    if (auto erros = ValidacaoEmpresa::validar(textosDoFormulario(), _municipios.get()); !erros.empty()) {
        definirErrosCampos(std::move(erros));
        definirErroSalvar(ConfiguracaoTextos::kCorrijaOsCampos);
        aoConcluir(false);
        return;
    }
    definirErrosCampos({});
    definirErroSalvar({});
    definirSalvando(true);
    auto servicos = _servicos;
    // The write uses the values of this moment. Text typed while it runs is not part of it and is
    // replaced by the reload that follows.
    const auto valores = _valores;
    const auto editada = _empresa;
    const auto prestador = _prestadorImportado;
    auto municipios = _municipios;
    ExecutorDominio::executar(
        this,
        [servicos, valores, editada, prestador, municipios]() -> Empresa {
            // The table is missing here while its own load is running or after that load failed.
            // The work then loads it itself, so the municipality code is checked against the table
            // before anything is written.
            const auto tabela = municipios ? municipios : carregarTabela(servicos.pastaAssets);
            if (!tabela->nome(texto::aparar(valores.codigoMunicipioIbge))) {
                throw CampoRecusado{{"codigoMunicipioIbge", ValidacaoEmpresa::kMunicipioDesconhecido}};
            }
            // paraGravar receives the row as it is stored now, not the copy that the form loaded
            // earlier. A new company has none.
            const auto armazenada = editada ? servicos.empresas->obterPorId(editada->id) : std::nullopt;
            auto dados = valores.paraGravar(armazenada);
            Empresa salva;
            if (!editada) {
                salva = servicos.empresas->criar(std::move(dados));
            } else {
                // Before the update, so that a clash leaves the row unchanged.
                exigirCnpjLivre(*servicos.empresas, editada->id, *dados.cnpj);
                salva = servicos.empresas->atualizar(editada->id, std::move(dados));
            }
            // After the write, so a refused save leaves no import in the log. The reload that
            // follows looks for this entry to show the last import.
            if (prestador) {
                servicos.log->registrarImportXmlConfig(
                    LogService::textoImportXmlConfig(prestador->cnpj, prestador->nomeArquivo));
            }
            return salva;
        },
        [this, prestador, aoConcluir](Empresa salva) {
            // Forgotten once it has been logged. Without this, a reload that fails would leave it
            // in place and the next save would log the same import again.
            if (prestador && _prestadorImportado == prestador) {
                _prestadorImportado.reset();
            }
            // The saved company stays in the form, new or not: the next step (its certificate)
            // must land on it. A second company is not made active; the page offers that.
            carregar(salva.id, [this, aoConcluir] {
                definirSalvando(false);
                // The write has succeeded by now, so the answer is true even if the reload failed;
                // that failure is reported through the load error.
                aoConcluir(true);
            });
        },
        [this, aoConcluir](std::exception_ptr falha) {
            falhaAoSalvar(falha);
            definirSalvando(false);
            aoConcluir(false);
        });
}

// Sorts a failure into one refused field or a general message. When the field is known, its
// message replaces the whole list of field messages and is repeated in the save message, so that
// the form can mark the field as well as explain the refusal.
void ConfiguracaoController::falhaAoSalvar(const std::exception_ptr& falha) {
    std::optional<ErroCampo> campo;
    std::string mensagem;
    try {
        std::rethrow_exception(falha);
    } catch (const CampoRecusado& recusado) {
        campo = recusado.erro;
    } catch (const CnpjDuplicadoException& duplicado) {
        campo = ErroCampo{"cnpj", ConfiguracaoTextos::cnpjDuplicado(duplicado.existente().razaoSocial)};
    } catch (const ValidationException& erro) {
        const std::string chave = erro.field().value_or("");
        const std::string rotulo = ConfiguracaoTextos::rotuloDoCampo(chave);
        std::string detalhe = erro.message();
        // The technical key inside the message gives way to the quoted label, first occurrence
        // only: with key k and label L, "k is too long" reads "\"L\" is too long". The test for an
        // empty key is needed because find matches an empty text at position 0, which would put a
        // pair of quotes in front.
        if (const auto pos = detalhe.find(chave); !chave.empty() && pos != std::string::npos) {
            detalhe.replace(pos, chave.size(), "\"" + rotulo + "\"");
        }
        // A label equal to its key is taken to mean that the form has no such field, so the
        // message goes to the general text instead.
        if (rotulo != chave) {
            campo = ErroCampo{chave, detalhe};
        } else {
            mensagem = detalhe;
        }
    } catch (const AppException& erro) {
        mensagem = erro.message();
    } catch (...) {
        mensagem = textoDaFalha(falha);
    }
    if (campo) {
        mensagem = campo->mensagem;
        definirErrosCampos({*campo});
    }
    AppLogger().info("[ConfiguracaoController] empresa não salva: " + mensagem);
    definirErroSalvar(ConfiguracaoTextos::kNaoSalva + mensagem);
}

// --- Certificate -----------------------------------------------------------------------------

QString ConfiguracaoController::importarCertificadoSelecionado(ArquivoSelecionado* arquivo,
                                                               const QString& senha) {
    // Only a missing file is answered with a text. In the other cases the result is empty and the
    // outcome, refusals by importarCertificado included, arrives through
    // certificadoImportacaoConcluida, possibly before this call returns.
    if (arquivo == nullptr || !arquivo->temArquivo()) {
        return paraQString(ConfiguracaoTextos::kSelecioneCertificado);
    }
    // No password check: a file exported without a password is read with the empty one.
    QByteArray utf8 = senha.toUtf8();
    // The Segredo has to be built before the next line clears the bytes it is read from.
    Segredo senhaSegredo(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    limparMemoria(utf8.data(), static_cast<std::size_t>(utf8.size()));
    importarCertificado(Segredo(arquivo->bytes().bytes()), std::move(senhaSegredo),
                        [this](bool importado) { emit certificadoImportacaoConcluida(importado); });
    return {};
}

void ConfiguracaoController::importarCertificado(Segredo arquivo, Segredo senha,
                                                 std::function<void(bool)> aoConcluir) {
    // The certificate is imported for the id and the CNPJ of a stored company, so a form not yet
    // saved is refused with a message. A busy form is refused without one.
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
    // The CNPJ handed to the certificate service is the stored one; an edit not yet saved does not
    // count.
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
            // The environment is already stored at this point. A failure of the log is therefore
            // returned as a value and not thrown, so that the form still takes the new environment
            // and then shows the message.
            try {
                servicos.log->registrarConfigAmbiente(LogService::textoConfigAmbiente(ambiente));
            } catch (const std::exception& erro) {
                return textoDoErro(erro);
            }
            return std::nullopt;
        },
        [this, ambiente](std::optional<std::string> falhaDoLog) {
            // Stored at once: it is no unsaved change of the form.
            definirAmbienteAtivo(ambiente);
            // The signature is rebuilt from the saved values with only this one changed. Taking it
            // from _valores would make everything typed and unsaved count as saved.
            _valoresSalvos.ambienteAtivo = ambiente;
            _assinaturaSalva = _valoresSalvos.assinatura();
            atualizarAlteracoesPendentes();
            if (falhaDoLog) {
                definirErro(*falhaDoLog);
            }
        },
        [this](std::exception_ptr falha) { definirErro(textoDaFalha(falha)); });
}

void ConfiguracaoController::solicitarAmbiente(int ambiente) {
    // Nothing happens without an active company or when the environment asked for is already the
    // current one.
    if (!_empresa || !_empresa->ativa || ambiente == _valores.ambienteAtivo) {
        return;
    }
    // Only environment 1 asks first; any other value is applied at once.
    if (ambiente != 1) {
        alternarAmbiente(ambiente);
        return;
    }
    if (_aguardandoConfirmacao) {
        return;  // another question is open
    }
    // Stored before the signal below, because a slot may answer while the signal is still being
    // emitted and must find the question in place.
    _aguardandoConfirmacao = [this](bool confirmado) {
        if (confirmado && !_fechado) {
            alternarAmbiente(1);
        }
    };
    emit confirmacaoSolicitada(paraQString(ConfiguracaoTextos::kTituloProducao),
                               paraQString(ConfiguracaoTextos::kMensagemProducao),
                               paraQString(ConfiguracaoTextos::kUsarProducao), false);
}

// --- XML import ------------------------------------------------------------------------------

void ConfiguracaoController::importarXml() {
    importarXml([this](bool aplicado) { emit xmlImportacaoConcluida(aplicado); });
}

void ConfiguracaoController::importarXml(std::function<void(bool)> aoConcluir) {
    // One import at a time, and none once the page has closed. The refusal reaches the caller's
    // own callback and leaves the running import alone.
    if (_importandoXml || _fechado) {
        aoConcluir(false);
        return;
    }
    definirImportandoXml(true);
    definirErroImportacao({});
    _fimImportacao = std::move(aoConcluir);
    // The flag and the callback are both in place before the signal, so that a file chosen
    // directly inside the slot is accepted.
    _aguardandoArquivo = true;
    emit arquivoXmlSolicitado();
}

void ConfiguracaoController::responderArquivoXml(const QUrl& arquivo) {
    if (!_aguardandoArquivo) {
        return;
    }
    // Cleared so that a second answer or a late cancel is ignored. The import itself stays marked
    // as running until concluirImportacao.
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
    // Works only while the file is being chosen; once a file has been given, this call does
    // nothing.
    if (_aguardandoArquivo) {
        concluirImportacao(false);
    }
}

void ConfiguracaoController::importarPrestador(PrestadorXml prestador, std::function<void(bool)> aoConcluir) {
    // A missing callback marks the continuation of importarXml, which has already set the busy
    // flag and stored its callback; the busy test below would refuse it.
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
    // The page may have closed while the file was being read.
    if (_fechado) {
        concluirImportacao(false);
        return;
    }
    // The comparison is with the stored company. A form for a new one has none, so no question is
    // asked.
    if (_empresa && _empresa->cnpj != prestador.cnpj) {
        // The provider is captured by value because the answer comes after this method has
        // returned. A yes does not apply it yet: escolherAplicacao still compares the fields.
        _aguardandoConfirmacao = [this, prestador](bool substituir) {
            if (!substituir || _fechado) {
                concluirImportacao(false);
                return;
            }
            escolherAplicacao(prestador);
        };
        emit confirmacaoSolicitada(
            paraQString(ConfiguracaoTextos::kTituloCnpjDivergente),
            paraQString(ConfiguracaoTextos::mensagemCnpjDivergente(prestador.cnpj, _empresa->cnpj)),
            paraQString(ConfiguracaoTextos::kSubstituirEmpresa), true);
        return;
    }
    escolherAplicacao(prestador);
}

// A new company, or one that agrees with the XML, takes the provider whole without a question.
// Otherwise the divergent rows go to the view. After a yes to another CNPJ there is at least the
// CNPJ row, so the comparison is shown in that case.
void ConfiguracaoController::escolherAplicacao(const PrestadorXml& prestador) {
    const auto divergentes = compararComCadastrado(prestador);
    if (!divergentes || divergentes->empty()) {
        aplicarPrestador(prestador);
        concluirImportacao(true);
        return;
    }
    // No set at all means cancelled and ends the import with false. An empty set means that the
    // user confirmed without accepting any row, and the import still ends with true.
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
    // The continuation is taken out of its slot before it runs. It may end in concluirImportacao,
    // which clears that slot and would destroy the function while it is executing. An empty slot
    // also makes a second answer do nothing.
    if (auto continuar = std::exchange(_aguardandoConfirmacao, nullptr)) {
        continuar(confirmado);
    }
}

void ConfiguracaoController::confirmarComparativo(const QStringList& aceitos) {
    if (auto continuar = std::exchange(_aguardandoComparativo, nullptr)) {
        // The labels are the key between the view and the values, so they must come back exactly
        // as they were sent in the rows. Repeated ones collapse in the set.
        std::set<std::string> rotulos;
        for (const QString& rotulo : aceitos) {
            rotulos.insert(rotulo.toStdString());
        }
        continuar(std::move(rotulos));
    }
}

void ConfiguracaoController::cancelarComparativo() {
    if (auto continuar = std::exchange(_aguardandoComparativo, nullptr)) {
        // No value, unlike an empty set, tells the continuation that the user gave up.
        continuar(std::nullopt);
    }
}

void ConfiguracaoController::falhaDaImportacao(const std::exception_ptr& falha) {
    std::string mensagem;
    try {
        std::rethrow_exception(falha);
    } catch (const XmlImportException& erro) {
        mensagem = ConfiguracaoTextos::mensagemErroImportacao(erro, _servicos.dominioPortal);
        // The fields the XML lacks are marked for the user to fill in.
        std::vector<ErroCampo> ausentes;
        for (const auto& campo : erro.campos()) {
            ausentes.push_back({campo, ConfiguracaoTextos::kAusenteNoXml});
        }
        // The marks already on the form are replaced only when the failure names missing fields;
        // any other failure leaves them.
        if (!ausentes.empty()) {
            definirErrosCampos(std::move(ausentes));
        }
    } catch (const LeituraArquivoException& erro) {
        // A file that is too large gets the same text as one that is not XML; the other read
        // failures are shown as denied access.
        mensagem = erro.grandeDemais() ? ConfiguracaoTextos::mensagemErroImportacao(
                                             XmlImportException(XmlImportErroCategoria::arquivoNaoXml),
                                             _servicos.dominioPortal)
                                       : ConfiguracaoTextos::kAcessoNegado;
    } catch (...) {
        mensagem = textoDaFalha(falha);
    }
    // Set before the import ends, so that the callback finds the message in place.
    definirErroImportacao(std::move(mensagem));
    concluirImportacao(false);
}

// Ends an import, applied or not. Open questions are dropped without being answered, and the busy
// flag falls before the callback runs, so the callback may start another import. The callback is
// taken out first and so runs once, even if this method is called again.
void ConfiguracaoController::concluirImportacao(bool aplicado) {
    _aguardandoArquivo = false;
    _aguardandoConfirmacao = nullptr;
    _aguardandoComparativo = nullptr;
    definirImportandoXml(false);
    if (auto fim = std::exchange(_fimImportacao, nullptr)) {
        fim(aplicado);
    }
}

// No value means that there is no company to compare with; an empty list means that nothing
// differs. The stored company is compared, not the text being typed.
std::optional<std::vector<ComparativoCampo>> ConfiguracaoController::compararComCadastrado(
    const PrestadorXml& prestador) const {
    if (!_empresa) {
        return std::nullopt;
    }
    return ComparativoXml::divergencias(*_empresa, prestador);
}

void ConfiguracaoController::aplicarPrestador(const PrestadorXml& prestador) {
    // Changed on a copy, because definirValores compares field by field with _valores; editing
    // _valores directly would leave no difference and no signal.
    auto valores = _valores;
    valores.aplicarPrestador(prestador);
    definirValores(valores);
    pedirNomeAusente(prestador);
    // Applying changes only the form. The provider is remembered so that the save which stores it
    // can also log the import.
    _prestadorImportado = prestador;
}

void ConfiguracaoController::aplicarPrestadorSeletivo(const PrestadorXml& prestador,
                                                      const std::set<std::string>& aceitos) {
    auto valores = _valores;
    valores.aplicarPrestadorSeletivo(prestador, aceitos);
    definirValores(valores);
    pedirNomeAusente(prestador);
    // Logged at the next save even when nothing was accepted.
    _prestadorImportado = prestador;
}

void ConfiguracaoController::pedirNomeAusente(const PrestadorXml& prestador) {
    // Asks for the name only when neither the XML nor the form has one.
    if (prestador.razaoSocial || !texto::emBranco(std::string_view(_valores.razaoSocial))) {
        return;
    }
    // In the form's order: only the CNPJ comes before the name.
    auto erros = _errosCampos;
    // An older message for the name is removed first, so the field appears once in the list.
    std::erase_if(erros, [](const ErroCampo& e) { return e.campo == "razaoSocial"; });
    // The new message goes before the first one that is not about the CNPJ: cnpj, email becomes
    // cnpj, razaoSocial, email, and an empty list just receives it. primeiroCampoComErro depends
    // on this order.
    const auto depoisDoCnpj =
        std::find_if(erros.begin(), erros.end(), [](const ErroCampo& e) { return e.campo != "cnpj"; });
    erros.insert(depoisDoCnpj, ErroCampo{"razaoSocial", ConfiguracaoTextos::kRazaoSocialAusenteNoXml});
    definirErrosCampos(std::move(erros));
}

// --- Developer's contact ---------------------------------------------------------------------

void ConfiguracaoController::abrirChatDesenvolvedor() const {
    // A missing opener and an address that fails to open end alike, in the log; the user sees no
    // message from here.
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

QString ConfiguracaoController::versao() const {
    return QString::fromUtf8(kVersao);
}

// --- Observable state ------------------------------------------------------------------------

QString ConfiguracaoController::titulo() const {
    // Depends on the stored company, so the title of a new form changes when its first save has
    // been loaded back.
    return _empresa ? QStringLiteral("Configuração") : QStringLiteral("Nova empresa");
}

QString ConfiguracaoController::certificadoNome() const {
    return _certificado.info ? paraQString(_certificado.info->subjectCn) : QString();
}

QString ConfiguracaoController::certificadoValidade() const {
    return _certificado.info ? paraQString(ConfiguracaoTextos::validade(*_certificado.info)) : QString();
}

QString ConfiguracaoController::certificadoEstadoNome() const {
    // There is no default branch, so a compiler that checks enum switches can point out a state
    // added later. The state ausente leaves the switch and takes the name returned at the end.
    switch (_certificado.estado) {
        case CertificadoEstado::valido:
            return QStringLiteral("valido");
        case CertificadoEstado::expiraEmBreve:
            return QStringLiteral("expiraEmBreve");
        case CertificadoEstado::expirado:
            return QStringLiteral("expirado");
        case CertificadoEstado::aindaNaoValido:
            return QStringLiteral("aindaNaoValido");
        case CertificadoEstado::ausente:
            break;
    }
    return QStringLiteral("ausente");
}

QString ConfiguracaoController::mensagemAlertaCertificadoTexto() const {
    return _certificado.alerta ? paraQString(*_certificado.alerta) : QString();
}

QString ConfiguracaoController::ultimaImportacaoTexto() const {
    return _ultimaImportacao ? paraQString(ConfiguracaoTextos::ultimaImportacao(*_ultimaImportacao))
                             : QString();
}

QVariantMap ConfiguracaoController::errosCampos() const {
    QVariantMap mapa;
    // Should a field appear twice in the list, the later message replaces the earlier one.
    for (const auto& erro : _errosCampos) {
        mapa.insert(paraQString(erro.campo), paraQString(erro.mensagem));
    }
    return mapa;
}

// Read from the vector, which keeps the order of the messages; the map from errosCampos is sorted
// by key and cannot tell which came first.
QString ConfiguracaoController::primeiroCampoComErro() const {
    return _errosCampos.empty() ? QString() : paraQString(_errosCampos.front().campo);
}

// Empty until the table has arrived and also for a code that is not in it. The name depends on
// both, so municipioNomeChanged is emitted wherever one of them changes.
QString ConfiguracaoController::municipioNome() const {
    if (!_municipios) {
        return {};
    }
    const auto nome = _municipios->nome(texto::aparar(_valores.codigoMunicipioIbge));
    return nome ? paraQString(*nome) : QString();
}

QVariantList ConfiguracaoController::opcoesSimples() const {
    return opcoesComoLista(ValidacaoEmpresa::opcoesSimples());
}

QVariantList ConfiguracaoController::regimesApuracao() const {
    return opcoesComoLista(ValidacaoEmpresa::regimesApuracao());
}

bool ConfiguracaoController::mostrarRegimeApuracao() const {
    return _valores.opcaoSimplesNacional == RegimeTributarioValidator::kOpcaoMeEpp;
}

QVariantList ConfiguracaoController::regimesEspeciais() const {
    auto opcoes = ValidacaoEmpresa::regimesEspeciais();
    // "Nenhum" has the code 0, which definirRegimeEspecialTributacao reads back as no regime.
    opcoes.insert(opcoes.begin(), {0, "Nenhum"});
    return opcoesComoLista(opcoes);
}

// The keys are the field names that copiarCampos also uses.
QVariantMap ConfiguracaoController::limites() const {
    using V = ValidacaoEmpresa;
    return {{QStringLiteral("cnpj"), V::kMaxCnpj},
            {QStringLiteral("razaoSocial"), V::kMaxRazaoSocial},
            {QStringLiteral("inscricaoMunicipal"), V::kMaxInscricaoMunicipal},
            {QStringLiteral("codigoMunicipioIbge"), V::kMaxCodigoIbge},
            {QStringLiteral("pTotTribSn"), V::kMaxPercentual},
            {QStringLiteral("email"), V::kMaxEmail},
            {QStringLiteral("telefone"), V::kMaxTelefone},
            {QStringLiteral("serieDps"), V::kMaxSerieDps},
            {QStringLiteral("ultimaNfseEmitida"), V::kMaxUltimaNfse}};
}

TextosEmpresa ConfiguracaoController::textosDoFormulario() const {
    // A regime typed as text that is no number is no code of the list.
    const bool regimeIlegivel =
        !_textoRegimeEspecial.trimmed().isEmpty() && !_valores.regimeEspecialTributacao;
    // Filled by position, with many neighbours of the same type: a swapped pair would still
    // compile. The rate and the last number go in as typed, so that validation sees the raw text.
    // An unreadable regime such as "x" has left no number and would pass for no regime; -1 makes
    // it a code to refuse.
    return TextosEmpresa{_valores.cnpj,
                         _valores.razaoSocial,
                         _valores.inscricaoMunicipal,
                         _valores.codigoMunicipioIbge,
                         _valores.opcaoSimplesNacional,
                         _valores.regimeApuracaoEfetivo(),
                         regimeIlegivel ? std::optional(-1) : _valores.regimeEspecialTributacao,
                         _textoPercentual.toStdString(),
                         _valores.email,
                         _valores.telefone,
                         _valores.serieDps,
                         _textoUltimaNfse.toStdString()};
}

void ConfiguracaoController::carregarMunicipios() {
    const auto pasta = _servicos.pastaAssets;
    ExecutorDominio::executar(
        this, [pasta] { return carregarTabela(pasta); },
        [this](std::shared_ptr<const MunicipiosIbge> tabela) {
            _municipios = std::move(tabela);
            // The name is worked out when read and has no stored field for trocar to compare, so
            // the signal is given by hand.
            emit municipioNomeChanged();
        },
        [](std::exception_ptr falha) {
            // Saving reads the table again and reports its failure then.
            AppLogger().error("[ConfiguracaoController] tabela de municípios: " + textoDaFalha(falha));
        });
}

void ConfiguracaoController::definirErroSalvar(std::string valor) {
    trocar(_erroSalvar, std::move(valor), &ConfiguracaoController::erroSalvarChanged);
}

void ConfiguracaoController::definirErrosCampos(std::vector<ErroCampo> erros) {
    trocar(_errosCampos, std::move(erros), &ConfiguracaoController::errosCamposChanged);
}

// A field typed again loses its message; the others keep theirs until the next save.
void ConfiguracaoController::limparErroDoCampo(const std::string& campo) {
    // Edited on a copy, so that trocar can see the difference and signals only if a message was
    // really removed.
    auto erros = _errosCampos;
    std::erase_if(erros, [campo](const ErroCampo& e) { return e.campo == campo; });
    definirErrosCampos(std::move(erros));
}

void ConfiguracaoController::atualizarAlteracoesPendentes() {
    // Called after each edit, but the signal comes only when the answer flips between pending and
    // not pending.
    trocar(_alteracoesPendentes, temAlteracoesNaoSalvas(),
           &ConfiguracaoController::alteracoesPendentesChanged);
}

void ConfiguracaoController::definirOpcaoSimplesNacional(int opcao) {
    if (opcao != _valores.opcaoSimplesNacional) {
        _valores.opcaoSimplesNacional = opcao;
        // The text is kept in step with the number because definirValores compares the texts to
        // decide whether to signal.
        _textoOpcaoSimples = QString::number(opcao);
        emit opcaoSimplesNacionalChanged();
        limparErroDoCampo("opcaoSimplesNacional");
        // Asked or not by the new option: its message no longer applies.
        limparErroDoCampo(RegimeTributarioValidator::kCampoRegimeApuracao);
        atualizarAlteracoesPendentes();
    }
}

void ConfiguracaoController::definirRegimeApuracaoSimplesNacional(int codigo) {
    // The selector uses 0 for no choice, while the form keeps that as a missing value.
    const std::optional<int> novo = codigo != 0 ? std::optional(codigo) : std::nullopt;
    if (novo != _valores.regimeApuracaoSimplesNacional) {
        _valores.regimeApuracaoSimplesNacional = novo;
        emit regimeApuracaoSimplesNacionalChanged();
        atualizarAlteracoesPendentes();
    }
    // Outside the test, so that choosing the same code again also removes the message.
    limparErroDoCampo(RegimeTributarioValidator::kCampoRegimeApuracao);
}

void ConfiguracaoController::definirRegimeApuracaoSimplesNacionalTexto(const QString& valor) {
    // Text that gives no number, or one too large for an int, becomes 0 and so clears the choice.
    definirRegimeApuracaoSimplesNacional(comoInt(EmpresaFormLogica::inteiro(valor)).value_or(0));
}

void ConfiguracaoController::definirRegimeEspecialTributacao(int codigo) {
    // "Nenhum" keeps a stored 0 as it is; otherwise it is no regime at all.
    const std::optional<int> novo =
        codigo != 0 ? std::optional(codigo)
                    : (_valores.regimeEspecialTributacao == 0 ? std::optional(0) : std::nullopt);
    // With code 0, a current 0 stays 0 and a missing value stays missing, so nothing is signalled;
    // a current 3 becomes missing. Choosing "Nenhum" again therefore creates no pending change.
    if (novo != _valores.regimeEspecialTributacao) {
        _valores.regimeEspecialTributacao = novo;
        _textoRegimeEspecial = EmpresaFormLogica::formatarInteiro(novo);
        emit regimeEspecialTributacaoChanged();
        limparErroDoCampo("regimeEspecialTributacao");
        atualizarAlteracoesPendentes();
    }
}

QString ConfiguracaoController::ambienteAtivoTexto() const {
    return paraQString(ConfiguracaoTextos::ambienteAtivo(_valores.ambienteAtivo));
}

// Goes field by field, so that only the properties that really differ are signalled and the rest
// of the form is not redrawn.
void ConfiguracaoController::definirValores(const FormularioEmpresaValores& valores) {
    trocar(_valores.cnpj, valores.cnpj, &ConfiguracaoController::cnpjChanged);
    trocar(_valores.razaoSocial, valores.razaoSocial, &ConfiguracaoController::razaoSocialChanged);
    trocar(_valores.inscricaoMunicipal, valores.inscricaoMunicipal,
           &ConfiguracaoController::inscricaoMunicipalChanged);
    trocar(_valores.codigoMunicipioIbge, valores.codigoMunicipioIbge,
           &ConfiguracaoController::codigoMunicipioIbgeChanged);
    // The number is set silently and the text decides on the signal. If the field holds an
    // unreadable "x", its number is 0; loading option 0 leaves the number equal, but "0" differs
    // from "x" and the field is refreshed. The special regime, the rate and the last number work
    // the same way.
    _valores.opcaoSimplesNacional = valores.opcaoSimplesNacional;
    trocar(_textoOpcaoSimples, QString::number(valores.opcaoSimplesNacional),
           &ConfiguracaoController::opcaoSimplesNacionalChanged);
    trocar(_valores.regimeApuracaoSimplesNacional, valores.regimeApuracaoSimplesNacional,
           &ConfiguracaoController::regimeApuracaoSimplesNacionalChanged);
    _valores.regimeEspecialTributacao = valores.regimeEspecialTributacao;
    trocar(_textoRegimeEspecial, EmpresaFormLogica::formatarInteiro(valores.regimeEspecialTributacao),
           &ConfiguracaoController::regimeEspecialTributacaoChanged);
    _valores.pTotTribSnEscalada = valores.pTotTribSnEscalada;
    trocar(_textoPercentual, EmpresaFormLogica::formatarPercentual(valores.pTotTribSnEscalada),
           &ConfiguracaoController::pTotTribSnEscaladaChanged);
    trocar(_valores.email, valores.email, &ConfiguracaoController::emailChanged);
    // Masked as in definirTelefone, so that a loaded number and the same one typed by hand have
    // the same form.
    trocar(_valores.telefone, ValidacaoEmpresa::mascaraTelefone(valores.telefone),
           &ConfiguracaoController::telefoneChanged);
    definirAmbienteAtivo(valores.ambienteAtivo);
    trocar(_valores.serieDps, valores.serieDps, &ConfiguracaoController::serieDpsChanged);
    _valores.ultimaNfseEmitida = valores.ultimaNfseEmitida;
    trocar(_textoUltimaNfse, EmpresaFormLogica::formatarInteiro(valores.ultimaNfseEmitida),
           &ConfiguracaoController::ultimaNfseEmitidaChanged);
    emit municipioNomeChanged();
    atualizarAlteracoesPendentes();
}

// The pattern of the text setters: store and signal if different, drop the field's own message
// even when the value is the same, then refresh the pending flag.
void ConfiguracaoController::definirCnpj(const QString& valor) {
    trocar(_valores.cnpj,
           TomadorFormValores::mascararDocumento(valor.toStdString(), TomadorFormValores::kCnpj),
           &ConfiguracaoController::cnpjChanged);
    limparErroDoCampo("cnpj");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirRazaoSocial(const QString& valor) {
    trocar(_valores.razaoSocial, valor.toStdString(), &ConfiguracaoController::razaoSocialChanged);
    limparErroDoCampo("razaoSocial");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirInscricaoMunicipal(const QString& valor) {
    trocar(_valores.inscricaoMunicipal, valor.toStdString(),
           &ConfiguracaoController::inscricaoMunicipalChanged);
    limparErroDoCampo("inscricaoMunicipal");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirCodigoMunicipioIbge(const QString& valor) {
    trocar(_valores.codigoMunicipioIbge, valor.toStdString(),
           &ConfiguracaoController::codigoMunicipioIbgeChanged);
    limparErroDoCampo("codigoMunicipioIbge");
    atualizarAlteracoesPendentes();
    // The name is derived from the code, so it needs its own signal after the code has changed.
    emit municipioNomeChanged();
}

void ConfiguracaoController::definirOpcaoSimplesNacionalTexto(const QString& valor) {
    // Unreadable text counts as option 0, while the text itself is kept below so that the field
    // still shows what was typed.
    _valores.opcaoSimplesNacional = comoInt(EmpresaFormLogica::inteiro(valor)).value_or(0);
    trocar(_textoOpcaoSimples, valor, &ConfiguracaoController::opcaoSimplesNacionalChanged);
    limparErroDoCampo("opcaoSimplesNacional");
    limparErroDoCampo(RegimeTributarioValidator::kCampoRegimeApuracao);
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirRegimeEspecialTributacaoTexto(const QString& valor) {
    // An unreadable text leaves no number; textosDoFormulario tells that apart from a blank field
    // by looking at the text.
    _valores.regimeEspecialTributacao = comoInt(EmpresaFormLogica::inteiro(valor));
    trocar(_textoRegimeEspecial, valor, &ConfiguracaoController::regimeEspecialTributacaoChanged);
    limparErroDoCampo("regimeEspecialTributacao");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirPTotTribSnTexto(const QString& valor) {
    // The scaled number is worked out on each edit, but the field keeps the text as typed, so a
    // half-written rate is not reformatted under the cursor.
    _valores.pTotTribSnEscalada = EmpresaFormLogica::percentualEscalada(valor.toStdString());
    trocar(_textoPercentual, valor, &ConfiguracaoController::pTotTribSnEscaladaChanged);
    limparErroDoCampo("pTotTribSn");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirEmail(const QString& valor) {
    trocar(_valores.email, valor.toStdString(), &ConfiguracaoController::emailChanged);
    limparErroDoCampo("email");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirTelefone(const QString& valor) {
    // The mask may give back another text than typed: the field follows it.
    if (!trocar(_valores.telefone, ValidacaoEmpresa::mascaraTelefone(valor.toStdString()),
                &ConfiguracaoController::telefoneChanged) &&
        paraQString(_valores.telefone) != valor) {
        // If the mask gives back the number already held, trocar signals nothing and the field
        // would go on showing the extra characters; this signal makes it read the value again.
        emit telefoneChanged();
    }
    limparErroDoCampo("telefone");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirSerieDps(const QString& valor) {
    trocar(_valores.serieDps, valor.toStdString(), &ConfiguracaoController::serieDpsChanged);
    limparErroDoCampo("serieDps");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirUltimaNfseEmitidaTexto(const QString& valor) {
    // The number may be missing here; validation receives the typed text and not this value.
    _valores.ultimaNfseEmitida = EmpresaFormLogica::inteiro(valor);
    trocar(_textoUltimaNfse, valor, &ConfiguracaoController::ultimaNfseEmitidaChanged);
    limparErroDoCampo("ultimaNfseEmitida");
    atualizarAlteracoesPendentes();
}

void ConfiguracaoController::definirEmpresa(std::optional<Empresa> empresa) {
    // Whole companies are compared, so a reload that brings the same contents gives no signal.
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
    // The state, the alert and the certificate's data travel together, so one signal covers the
    // properties derived from them.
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
    // Does not refresh the pending flag: definirValores and alternarAmbiente do so afterwards, the
    // latter once the saved signature includes the new environment.
    trocar(_valores.ambienteAtivo, ambiente, &ConfiguracaoController::ambienteAtivoChanged);
}

}  // namespace quenora
