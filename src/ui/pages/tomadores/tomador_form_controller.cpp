/*
 * Drives the form that creates or edits a customer. Edits build a changed copy of _valores and
 * hand it to definirValores(), which stores it and emits a signal for what differs; messages per
 * field live in _errosCampos. A valid CNPJ starts a debounced lookup whose answer fills the fields
 * the user has not typed in. Saving normalises and validates the values, then inserts or updates
 * depending on _tomadorId. Repository and lookup work runs through ExecutorDominio on copies, so a
 * result is checked against the current state where that may have moved on.
 */
#include "ui/pages/tomadores/tomador_form_controller.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/executor_dominio.h"
#include "core/errors/app_exception.h"
#include "core/utils/texto.h"
#include "core/validators/cnpj_validator.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/tomador_repo.h"
#include "services/cnpj/cnpj_ws_service.h"
#include "services/fiscal/tabelas_oficiais_service.h"

namespace quenora {

namespace {

// The extended result code: 2067 is 19 (SQLITE_CONSTRAINT) plus 8 * 256, so a plain 19 or another
// kind of constraint does not match.
constexpr int kSqliteRestricaoUnica = 2067;  // SQLITE_CONSTRAINT_UNIQUE

// Rethrows the stored exception to learn its type. Only a broken unique index gets the form's own
// text; other database failures keep their message, and the rest goes to textoDaFalha().
std::string mensagemDaFalhaAoSalvar(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const DatabaseException& erro) {
        // The unique index on (company, document), removed customers included.
        if (erro.codigoSqlite() == kSqliteRestricaoUnica) {
            return TomadorFormController::kDocumentoDuplicado;
        }
        return erro.message();
    } catch (...) {
        return textoDaFalha(falha);
    }
}

}  // namespace

// A null temporizador selects the QTimer one, which belongs to the thread that builds the
// controller.
TomadorFormController::TomadorFormController(Servicos servicos, std::optional<std::int64_t> tomadorId,
                                             std::unique_ptr<TemporizadorDebounce> temporizador, QObject* pai)
    : QObject(pai),
      _servicos(std::move(servicos)),
      _tomadorId(tomadorId),
      _temporizador(temporizador ? std::move(temporizador) : TemporizadorDebounce::comQTimer()) {}

TomadorFormController::~TomadorFormController() = default;

void TomadorFormController::onInit() {
    if (!_tomadorId) {
        return;
    }
    const auto id = *_tomadorId;
    // Treated as new until the row is found.
    _tomadorId.reset();
    definirCarregando(true);
    auto tomadores = _servicos.tomadores;
    ExecutorDominio::executar(
        this, [tomadores, id] { return tomadores->obterPorId(id); },
        [this](std::optional<Tomadore> tomador) {
            // A row that is not found leaves the form empty and without an id, so saving it would
            // insert a new customer.
            if (tomador) {
                const auto valores = TomadorFormValores::deTomador(*tomador);
                // _salvos changes outside definirValores(), whose own before-and-after check
                // starts too late to see it. The flag is therefore taken before both changes and
                // compared again at the end.
                const bool tinhaAlteracoes = alteracoesPendentes();
                _salvos = valores;
                definirValores(valores);
                // Must follow definirValores(), since it looks at _valores to tell whether the
                // customer is abroad.
                carregarPaises();
                definirTomadorId(tomador->id);
                if (alteracoesPendentes() != tinhaAlteracoes) {
                    emit alteracoesPendentesChanged();
                }
            }
            definirCarregando(false);
        },
        [this](std::exception_ptr falha) {
            definirErro(textoDaFalha(falha));
            definirCarregando(false);
        });
}

void TomadorFormController::carregarPaises() {
    auto tabelas = _servicos.tabelas;
    // Read once, and only when a customer abroad needs the picker.
    if (!tabelas || _paisesPedidos || !_valores.exterior()) {
        return;
    }
    // Set before the task starts, so a second call while the table is still being read does not
    // ask for it again.
    _paisesPedidos = true;
    ExecutorDominio::executar(
        this, [tabelas] { return tabelas->paises(); },
        [this](TabelasOficiaisService::Tabela paises) {
            QVariantList itens;
            for (const auto& item : *paises) {
                itens.append(
                    QVariantMap{{QStringLiteral("codigo"), QString::fromStdString(item.codigo)},
                                {QStringLiteral("descricao"), QString::fromStdString(item.descricao)}});
                _nomesPaises.emplace(item.codigo, item.descricao);
            }
            _itensPaises = std::move(itens);
            emit itensPaisesChanged();
            // The code is the same, but nomePais() can now find its name, so whatever follows this
            // signal has to read it again.
            emit paisIsoChanged();
        },
        [this](std::exception_ptr falha) {
            // Lets the next call try again after a failed read.
            _paisesPedidos = false;
            definirErro(textoDaFalha(falha));
        });
}

// Stops a lookup that is still waiting in the timer; _fechado makes one already running drop its
// answer.
void TomadorFormController::onClose() {
    _fechado = true;
    _temporizador->cancelar();
}

// --- Fields ----------------------------------------------------------------------------------

void TomadorFormController::onDocumentoChanged(const QString& texto) {
    // The text is masked for the current kind of document before it is stored, so later checks see
    // the masked form.
    auto valores = _valores;
    valores.documento = TomadorFormValores::mascararDocumento(texto.toStdString(), valores.tipoDocumento);
    definirValores(valores);
    definirCnpjErro({});
    definirCnpjAviso({});
    atualizarErroAoDigitar("documento");
    // Each edit drops the lookup waiting for the previous text, even when the new text cannot be
    // looked up.
    _temporizador->cancelar();
    if (!podeBuscarCnpj()) {
        return;
    }
    const std::string digitos = CnpjValidator::sanitize(_valores.documento);
    // The digits are captured now; buscarPorCnpj() compares them with the document again when the
    // answer arrives.
    _temporizador->reiniciar(kDebounceCnpj, [this, digitos] { buscarPorCnpj(digitos); });
}

// Changes the kind of document and brings the mask, the country table, the lookup and the messages
// in line with it. Unknown kinds are ignored. No lookup is started here, even if the document is
// now a valid CNPJ.
void TomadorFormController::definirTipoDocumento(int tipo) {
    if (tipo != TomadorFormValores::kCpf && tipo != TomadorFormValores::kCnpj &&
        tipo != TomadorFormValores::kExterior) {
        return;
    }
    auto valores = _valores;
    valores.tipoDocumento = tipo;
    // Digits are kept: the mask follows the type when they fit it.
    if (tipo != TomadorFormValores::kExterior) {
        valores.documento = TomadorFormValores::mascararDocumento(valores.documento, tipo);
    }
    definirValores(valores);
    carregarPaises();
    _temporizador->cancelar();
    definirCnpjErro({});
    definirCnpjAviso({});
    // Messages of fields the kind no longer shows would stop a later save without being seen.
    auto erros = _errosCampos;
    const auto campos = _valores.camposDoTipo();
    std::erase_if(erros, [&campos](const auto& erro) {
        return std::find(campos.begin(), campos.end(), erro.first) == campos.end();
    });
    definirErrosCampos(std::move(erros));
    // A document message that survived the filter was written for the former kind, so it is worked
    // out again; a document valid for the new kind loses it.
    if (_errosCampos.count("documento") > 0) {
        definirErroCampo("documento", _valores.validarCampo("documento"));
    }
}

void TomadorFormController::definirMotivoSemNif(int motivo) {
    // motivo is also an index into kMotivosSemNif: with n entries, n - 1 is the last one accepted.
    if (motivo < TomadorFormValores::kComNif ||
        motivo >= static_cast<int>(std::size(TomadorFormValores::kMotivosSemNif))) {
        return;
    }
    auto valores = _valores;
    valores.motivoSemNif = motivo;
    definirValores(valores);
    // Whether the NIF is acceptable can depend on the reason just chosen, so a message on show is
    // worked out again.
    if (_errosCampos.count("nif") > 0) {
        definirErroCampo("nif", _valores.validarCampo("nif"));
    }
}

// Keeps the order of kMotivosSemNif, so a position in this list is the number
// definirMotivoSemNif() takes.
QStringList TomadorFormController::motivosSemNif() {
    QStringList motivos;
    for (const auto motivo : TomadorFormValores::kMotivosSemNif) {
        motivos.append(QString::fromUtf8(motivo.data(), static_cast<qsizetype>(motivo.size())));
    }
    return motivos;
}

// Empty for an unknown code, and for any code until carregarPaises() has delivered the table.
QString TomadorFormController::nomePais() const {
    const auto it = _nomesPaises.find(_valores.paisIso);
    return it == _nomesPaises.end() ? QString() : QString::fromStdString(it->second);
}

void TomadorFormController::definirCampo(const QString& campo, const QString& texto) {
    const std::string nome = campo.toStdString();
    // The document has its own path because it needs the mask and the lookup timer.
    if (nome == "documento") {
        onDocumentoChanged(texto);
        return;
    }
    auto valores = _valores;
    // Points into the local copy, so writing through it leaves _valores alone until
    // definirValores() compares the two. Null means there is no such field, and the call is
    // ignored.
    std::string* destino = valores.campo(nome);
    if (destino == nullptr) {
        return;
    }
    // The API takes the state's and the country's codes in capitals.
    *destino = (nome == "uf" || nome == "paisIso" ? texto.trimmed().toUpper() : texto).toStdString();
    definirValores(valores);
    atualizarErroAoDigitar(nome);
}

// nome must be an existing field, as the pointer from campo() is used unchecked; the callers here
// make sure of that.
void TomadorFormController::atualizarErroAoDigitar(const std::string& nome) {
    // The notice of a full field comes and goes as the user types; a message already shown
    // follows the text, so a field being corrected does not keep a stale one.
    const auto aviso = TomadorFormValores::avisoLimite(nome, *_valores.campo(nome));
    const auto atual = _errosCampos.find(nome);
    if (aviso) {
        definirErroCampo(nome, aviso);
    } else if (atual != _errosCampos.end()) {
        // A notice is told from a validation message by its opening words, so the text made by
        // avisoLimite() and this prefix must change together. A notice that no longer applies is
        // just removed, while another message is validated again.
        const bool eraAviso = atual->second.rfind("Limite de ", 0) == 0;
        definirErroCampo(nome, eraAviso ? std::nullopt : _valores.validarCampo(nome));
    }
}

void TomadorFormController::sairDoCampo(const QString& campo) {
    const std::string nome = campo.toStdString();
    const std::string* atual = _valores.campo(nome);
    if (atual == nullptr) {
        return;
    }
    // The value adjusted on leaving is stored first, so the validation below judges the text the
    // user now sees.
    auto saida = TomadorFormValores::aoSairDoCampo(nome, *atual);
    auto valores = _valores;
    *valores.campo(nome) = saida.valor;
    definirValores(valores);
    // An error found on leaving is shown at once. Without one, the field is validated only if it
    // already had a message, so leaving an untouched field does not run its full validation.
    if (saida.erro) {
        definirErroCampo(nome, saida.erro);
    } else if (_errosCampos.count(nome) > 0) {
        definirErroCampo(nome, _valores.validarCampo(nome));
    }
}

int TomadorFormController::limite(const QString& campo) const {
    return TomadorFormValores::limite(campo.toStdString());
}

// --- CNPJ lookup -----------------------------------------------------------------------------

bool TomadorFormController::podeBuscarCnpj() const {
    if (_valores.tipoDocumento != TomadorFormValores::kCnpj) {
        return false;
    }
    // The length is tested on the sanitised text: punctuation does not count, and 13 characters
    // are refused before isValid() is asked.
    const std::string digitos = CnpjValidator::sanitize(_valores.documento);
    return digitos.size() == 14 && CnpjValidator::isValid(digitos);
}

// Looks up at once, with neither the debounce nor the podeBuscarCnpj() test.
void TomadorFormController::buscarCnpjAtual() {
    buscarPorCnpj(CnpjValidator::sanitize(_valores.documento));
}

void TomadorFormController::buscarPorCnpj(const std::string& cnpj, std::function<void()> aoConcluir) {
    // Both outcomes below take this 1 back, before anything can drop the answer; a path without
    // that would leave the search shown as running.
    alterarBuscas(+1);
    definirCnpjErro({});
    definirCnpjAviso({});
    auto servico = _servicos.cnpj;
    // An answer for a document the user has since changed is dropped.
    auto aindaAtual = [this, cnpj] { return CnpjValidator::sanitize(_valores.documento) == cnpj; };
    ExecutorDominio::executar(
        this, [servico, cnpj] { return servico->consultar(cnpj, CnpjWsService::CepIncompleto::deixarVazio); },
        [this, aindaAtual, aoConcluir](CnpjWsData dados) {
            alterarBuscas(-1);
            if (aindaAtual() && !_fechado) {
                preencherComDados(dados);
            }
            // Called for a dropped answer as well, so whoever waits on the lookup always learns
            // that it ended.
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, aindaAtual, aoConcluir](std::exception_ptr falha) {
            alterarBuscas(-1);
            if (aindaAtual() && !_fechado) {
                definirCnpjErro(mensagemDaBusca(falha));
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// Failures the application raised itself carry a message fit to show; anything else gets one fixed
// text.
std::string TomadorFormController::mensagemDaBusca(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const AppException& erro) {
        return erro.message();
    } catch (...) {
        return kErroInesperadoCnpj;
    }
}

void TomadorFormController::preencherComDados(const CnpjWsData& dados) {
    // The answer goes into the same type as the form, so the loop below can walk both by field
    // name.
    TomadorFormValores resposta;
    resposta.nomeRazaoSocial = dados.razaoSocial;
    resposta.logradouro = dados.logradouro;
    resposta.numero = dados.numero;
    resposta.complemento = dados.complemento.value_or("");
    resposta.bairro = dados.bairro;
    resposta.cep = dados.cep;
    resposta.uf = dados.uf;
    resposta.codigoMunicipioIbge = dados.codigoMunicipioIbge;
    resposta.email = dados.email.value_or("");

    auto valores = _valores;
    valores.tipoDocumento = TomadorFormValores::kCnpj;
    valores.documento = TomadorFormValores::mascararDocumento(dados.cnpj, TomadorFormValores::kCnpj);
    auto erros = _errosCampos;
    erros.erase("documento");
    std::string mantidos;
    for (const auto nome : TomadorFormValores::kCampos) {
        if (nome == "documento") {
            continue;
        }
        std::string& atual = *valores.campo(nome);
        const std::string& novo = *resposta.campo(nome);
        // Typed text wins over the answer; what an earlier lookup filled does not.
        const bool digitado = !texto::aparar(atual).empty() && atual != *_preenchidosPelaBusca.campo(nome);
        // Example: an earlier lookup put Centro in bairro and the new answer says Lapa. If the
        // field still reads Centro it becomes Lapa; if the user typed Bela Vista, that stays and
        // the field is listed in the notice. An empty answer also clears what an earlier lookup
        // had filled.
        if (!digitado) {
            atual = novo;
            // The message of a field just filled no longer applies.
            erros.erase(std::string(nome));
        } else if (!novo.empty() && atual != novo) {
            // Reached only when the answer had a different, non-empty value; a kept field that
            // agrees with it is not mentioned.
            mantidos += (mantidos.empty() ? "" : ", ") + TomadorFormValores::rotulo(nome);
        }
    }
    // Holds the whole answer, including values that were not applied, because the next lookup
    // compares the fields with this one.
    _preenchidosPelaBusca = resposta;
    // The service's CEP was not whole: the rest is filled and the CEP is asked for.
    if (dados.cep.empty() && texto::aparar(valores.cep).empty()) {
        // Has to come after the loop, which removes the message of a CEP it has just overwritten,
        // even with empty text.
        erros["cep"] = kCepIncompleto;
    }
    definirValores(valores);
    definirErrosCampos(std::move(erros));
    definirCnpjAviso(mantidos.empty() ? std::string() : kCamposMantidos + mantidos + ".");
}

// --- Saving ----------------------------------------------------------------------------------

void TomadorFormController::salvar() {
    salvar([this](bool sucesso) { emit salvo(sucesso); });
}

void TomadorFormController::salvar(std::function<void(bool)> aoConcluir) {
    // While the row is loading _tomadorId is empty, so a save would insert a second customer
    // instead of updating the first. A second save during a running one is refused for a similar
    // reason.
    if (_salvando || _carregando) {
        aoConcluir(false);
        return;
    }
    // What is stored is what the API takes: the single lines normalised, shown as saved.
    definirValores(_valores.normalizados());
    auto erros = _valores.validar();
    // The code can be checked against the table only once that has loaded; until then an unknown
    // country passes here. A message validar() already gave for the field is kept.
    if (_valores.exterior() && !_nomesPaises.empty() && erros.count("paisIso") == 0 &&
        _nomesPaises.count(_valores.paisIso) == 0) {
        erros.emplace("paisIso", kPaisDesconhecido);
    }
    definirErrosCampos(std::move(erros));
    // The map was just replaced, so messages left from typing do not block the save, only those
    // found by the checks above.
    if (!_errosCampos.empty()) {
        aoConcluir(false);
        return;
    }
    definirSalvando(true);
    definirErro({});
    auto servicos = _servicos;
    // A snapshot: the user may go on typing while the task runs, and the success handler needs to
    // know exactly what was stored.
    const auto valores = _valores;
    const auto id = _tomadorId;
    ExecutorDominio::executar(
        this,
        [servicos, valores, id]() -> std::int64_t {
            if (id) {
                // An update passes no company, and its time is cut to whole seconds: 10:15:30.750
                // becomes 10:15:30.
                auto dados = valores.paraGravar(std::nullopt);
                dados.updatedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
                servicos.tomadores->atualizar(*id, dados);
                return *id;
            }
            // A new customer goes to the company active at the time of saving; without one the
            // task throws and nothing is inserted.
            const auto empresa = servicos.empresas->obterAtiva();
            if (!empresa) {
                throw BusinessException(kSemEmpresa, {.code = "SEM_EMPRESA"});
            }
            return servicos.tomadores->inserir(valores.paraGravar(empresa->id));
        },
        [this, valores, aoConcluir](std::int64_t id) {
            const bool tinhaAlteracoes = alteracoesPendentes();
            // Uses the snapshot rather than _valores, so text typed during the save still counts
            // as a pending change.
            _salvos = valores;
            // After an insert the form now edits the new row, and the next save updates it.
            definirTomadorId(id);
            if (alteracoesPendentes() != tinhaAlteracoes) {
                emit alteracoesPendentesChanged();
            }
            definirSalvando(false);
            aoConcluir(true);
        },
        [this, aoConcluir](std::exception_ptr falha) {
            // _salvos and _tomadorId stay as they were, so the changes remain pending and the user
            // can try again.
            definirErro(mensagemDaFalhaAoSalvar(falha));
            definirSalvando(false);
            aoConcluir(false);
        });
}

// --- Observable state ------------------------------------------------------------------------

QVariant TomadorFormController::tomadorIdQml() const {
    // With no id the invalid QVariant reaches QML as undefined.
    return _tomadorId ? QVariant::fromValue<qint64>(*_tomadorId) : QVariant();
}

// Follows _tomadorId alone, so the first successful save of a new customer turns it into the
// editing title.
QString TomadorFormController::titulo() const {
    return _tomadorId ? QStringLiteral("Editar tomador") : QStringLiteral("Novo tomador");
}

// Keyed by field name; a field that is not in the map has no message.
QVariantMap TomadorFormController::errosCampos() const {
    QVariantMap mapa;
    for (const auto& [campo, mensagem] : _errosCampos) {
        mapa.insert(QString::fromStdString(campo), QString::fromStdString(mensagem));
    }
    return mapa;
}

void TomadorFormController::definirValores(const TomadorFormValores& novos) {
    // Both flags depend on _valores, so they are read before the exchange and compared at the end
    // by aoMudarValores().
    const bool podiaBuscar = podeBuscarCnpj();
    const bool tinhaAlteracoes = alteracoesPendentes();
    // The complete new state is stored before the first signal, so a slot that reads several
    // fields never sees a mix of old and new.
    const TomadorFormValores antigos = std::exchange(_valores, novos);
    if (antigos.tipoDocumento != novos.tipoDocumento) {
        emit tipoDocumentoChanged();
    }
    if (antigos.motivoSemNif != novos.motivoSemNif) {
        emit motivoSemNifChanged();
    }
    // Pairs each text member with its change signal. A text field added to the form needs a row
    // here, or its changes would reach QML without a signal.
    const std::pair<std::string TomadorFormValores::*, void (TomadorFormController::*)()> campos[] = {
        {&TomadorFormValores::documento, &TomadorFormController::documentoChanged},
        {&TomadorFormValores::nomeRazaoSocial, &TomadorFormController::nomeRazaoSocialChanged},
        {&TomadorFormValores::logradouro, &TomadorFormController::logradouroChanged},
        {&TomadorFormValores::numero, &TomadorFormController::numeroChanged},
        {&TomadorFormValores::complemento, &TomadorFormController::complementoChanged},
        {&TomadorFormValores::bairro, &TomadorFormController::bairroChanged},
        {&TomadorFormValores::codigoMunicipioIbge, &TomadorFormController::codigoMunicipioIbgeChanged},
        {&TomadorFormValores::uf, &TomadorFormController::ufChanged},
        {&TomadorFormValores::cep, &TomadorFormController::cepChanged},
        {&TomadorFormValores::email, &TomadorFormController::emailChanged},
        {&TomadorFormValores::nif, &TomadorFormController::nifChanged},
        {&TomadorFormValores::paisIso, &TomadorFormController::paisIsoChanged},
        {&TomadorFormValores::codigoPostalExterior, &TomadorFormController::codigoPostalExteriorChanged},
        {&TomadorFormValores::cidadeExterior, &TomadorFormController::cidadeExteriorChanged},
        {&TomadorFormValores::estadoProvinciaExterior,
         &TomadorFormController::estadoProvinciaExteriorChanged},
    };
    for (const auto& [membro, sinal] : campos) {
        if (antigos.*membro != novos.*membro) {
            emit(this->*sinal)();
        }
    }
    aoMudarValores(podiaBuscar, tinhaAlteracoes);
}

// The arguments are the answers from before the change; each signal goes out only if its answer is
// now different.
void TomadorFormController::aoMudarValores(bool podiaBuscar, bool tinhaAlteracoes) {
    if (podeBuscarCnpj() != podiaBuscar) {
        emit podeBuscarCnpjChanged();
    }
    if (alteracoesPendentes() != tinhaAlteracoes) {
        emit alteracoesPendentesChanged();
    }
}

// No message removes the field's entry. The work is done on a copy so that definirErrosCampos()
// can tell whether anything changed.
void TomadorFormController::definirErroCampo(const std::string& campo, std::optional<std::string> mensagem) {
    auto erros = _errosCampos;
    if (mensagem) {
        erros[campo] = std::move(*mensagem);
    } else {
        erros.erase(campo);
    }
    definirErrosCampos(std::move(erros));
}

void TomadorFormController::definirErrosCampos(std::map<std::string, std::string> erros) {
    if (erros != _errosCampos) {
        _errosCampos = std::move(erros);
        emit errosCamposChanged();
    }
}

// Like the setters below, it stores the value before emitting and stays silent when nothing
// changed, so repeated calls cost the bindings nothing.
void TomadorFormController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void TomadorFormController::definirSalvando(bool valor) {
    if (_salvando != valor) {
        _salvando = valor;
        emit salvandoChanged();
    }
}

void TomadorFormController::definirErro(std::string valor) {
    if (_erro != valor) {
        _erro = std::move(valor);
        emit erroChanged();
    }
}

void TomadorFormController::definirCnpjErro(std::string valor) {
    if (_cnpjErro != valor) {
        _cnpjErro = std::move(valor);
        emit cnpjErroChanged();
    }
}

void TomadorFormController::definirCnpjAviso(std::string valor) {
    if (_cnpjAviso != valor) {
        _cnpjAviso = std::move(valor);
        emit cnpjAvisoChanged();
    }
}

void TomadorFormController::definirTomadorId(std::optional<std::int64_t> id) {
    if (_tomadorId != id) {
        _tomadorId = id;
        emit tomadorIdChanged();
    }
}

// Lookups can overlap when the document changes while one is running: the count then goes 1, 2, 1,
// 0. A plain flag would be cleared by the first answer, with the second still on its way.
void TomadorFormController::alterarBuscas(int delta) {
    const bool antes = buscandoCnpj();
    _buscasEmCurso += delta;
    if (buscandoCnpj() != antes) {
        emit buscandoCnpjChanged();
    }
}

}  // namespace quenora
