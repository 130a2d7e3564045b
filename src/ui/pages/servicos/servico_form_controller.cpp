/*
 * Runs the form that creates or edits one service. The typed values are held beside a copy of the
 * last saved ones, and the difference between the two is what counts as pending changes. Loading
 * the row, reading the tables and saving go through ExecutorDominio, whose callbacks feed the
 * results back through the private setters. Those setters compare old and new state and emit a
 * signal only on a change. The table warnings are derived from the current codes and the loaded
 * code sets, so they are checked again whenever either side changes.
 */
#include "ui/pages/servicos/servico_form_controller.h"

#include <QVariantMap>

#include <algorithm>
#include <utility>

#include "app/executor_dominio.h"
#include "core/errors/app_exception.h"
#include "core/formatters/moeda_formatter.h"
#include "core/logging/app_logger.h"
#include "core/validators/nbs_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/servico_repo.h"

namespace quenora {

namespace {

// Cuts spaces, tabs and line breaks from both ends; a text of blanks alone gives an empty string.
// For " 123 " inicio is 1 and fim is 3, so three characters are kept.
std::string aparado(std::string_view texto) {
    const auto inicio = texto.find_first_not_of(" \t\r\n");
    if (inicio == std::string_view::npos) {
        return {};
    }
    const auto fim = texto.find_last_not_of(" \t\r\n");
    return std::string(texto.substr(inicio, fim - inicio + 1));
}

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "ção" takes
// five bytes but counts as 3, so accents don't use up the description limit.
std::size_t caracteres(std::string_view texto) {
    return static_cast<std::size_t>(std::count_if(
        texto.begin(), texto.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A null table gives an empty list, which is how a failed load reaches the view.
QVariantList paraQml(const TabelasOficiaisService::Tabela& tabela) {
    QVariantList lista;
    if (!tabela) {
        return lista;
    }
    lista.reserve(static_cast<qsizetype>(tabela->size()));
    for (const ItemTabela& item : *tabela) {
        lista.append(QVariantMap{{QStringLiteral("codigo"), QString::fromStdString(item.codigo)},
                                 {QStringLiteral("descricao"), QString::fromStdString(item.descricao)}});
    }
    return lista;
}

std::unordered_set<std::string> codigosDe(const TabelasOficiaisService::Tabela& tabela) {
    std::unordered_set<std::string> codigos;
    if (tabela) {
        for (const ItemTabela& item : *tabela) {
            codigos.insert(item.codigo);
        }
    }
    return codigos;
}

// Zero or less becomes an empty text, so a service without a default value shows a blank field.
// 123456 centavos shows as "1.234,56".
std::string valorTextoDe(std::int64_t centavos) {
    return centavos > 0 ? MoedaFormatter::formatSemSimbolo(centavos) : std::string();
}

}  // namespace

ServicoFormController::ServicoFormController(Servicos servicos, std::optional<std::int64_t> servicoId,
                                             QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)), _servicoId(servicoId) {}

ServicoFormController::~ServicoFormController() = default;

void ServicoFormController::onInit() {
    if (!_servicoId) {
        carregarTabelas();
        return;
    }
    const auto id = *_servicoId;
    // Treated as new until the row is found.
    _servicoId.reset();
    definirCarregando(true);
    // The task gets its own shared_ptr to the repository, so it does not read the controller's
    // members from another thread.
    auto servicos = _servicos.servicos;
    ExecutorDominio::executar(
        this, [servicos, id] { return servicos->obterPorId(id); },
        [this](std::optional<Servico> servico) {
            if (servico) {
                const Valores valores{servico->descricao, servico->codigoNbs,
                                      servico->codigoTributacaoNacionalIss,
                                      valorTextoDe(servico->valorPadraoCentavos)};
                // The loaded values go into the form first and then become the saved baseline,
                // which leaves the form with no pending changes.
                definirValores(valores);
                marcarSalvos(valores);
                definirServicoId(servico->id);
            }
            // Found, not found or failed, each path ends the loading state and goes on to the
            // tables.
            definirCarregando(false);
            carregarTabelas();
        },
        [this](std::exception_ptr falha) {
            definirErro(textoDaFalha(falha));
            definirCarregando(false);
            carregarTabelas();
        });
}

// Callbacks still waiting for the tables are dropped and will not run, even if the tables arrive
// later.
void ServicoFormController::onClose() {
    _aguardandoTabelas.clear();
}

void ServicoFormController::carregarTabelas() {
    auto tabelas = _servicos.tabelas;
    ExecutorDominio::executar(
        this,
        [tabelas] {
            // Both tables are read in one task, so a failure in either leaves the form without
            // both.
            return Tabelas{tabelas->nbs(), tabelas->ctribnac()};
        },
        [this](const Tabelas& carregadas) { aplicarTabelas(carregadas); },
        [this](std::exception_ptr falha) {
            // The form works without suggestions and without warnings.
            AppLogger().error("[ServicoFormController] tabelas oficiais: " + textoDaFalha(falha));
            aplicarTabelas({});
        });
}

void ServicoFormController::aplicarTabelas(const Tabelas& tabelas) {
    // The warnings are computed from the code sets, so their old state has to be taken before the
    // sets are replaced.
    const bool nbsAntes = nbsForaTabela();
    const bool ctribnacAntes = ctribnacForaTabela();
    _itensNbs = paraQml(tabelas.nbs);
    _itensCtribnac = paraQml(tabelas.ctribnac);
    _codigosNbs = codigosDe(tabelas.nbs);
    _codigosCtribnac = codigosDe(tabelas.ctribnac);
    // Set after a failed load too, when the tables are empty. It must come before the waiting
    // callbacks run, so that one calling aoCarregarTabelas again is answered at once instead of
    // being queued.
    _tabelasCarregadas = true;
    emit tabelasChanged();
    if (nbsForaTabela() != nbsAntes) {
        emit nbsForaTabelaChanged();
    }
    if (ctribnacForaTabela() != ctribnacAntes) {
        emit ctribnacForaTabelaChanged();
    }
    // The member list is emptied before the loop, so a callback that changes it cannot disturb the
    // iteration.
    for (auto& aoConcluir : std::exchange(_aguardandoTabelas, {})) {
        aoConcluir();
    }
}

void ServicoFormController::aoCarregarTabelas(std::function<void()> aoConcluir) {
    if (_tabelasCarregadas) {
        aoConcluir();
    } else {
        _aguardandoTabelas.push_back(std::move(aoConcluir));
    }
}

bool ServicoFormController::foraDaTabela(const std::string& codigo,
                                         const std::unordered_set<std::string>& codigos) {
    const std::string texto = aparado(codigo);
    // An empty set means the table is not loaded or failed, and then no code is reported. Blanks
    // around the code are ignored, as they are when saving.
    return !texto.empty() && !codigos.empty() && codigos.count(texto) == 0;
}

// --- Fields ----------------------------------------------------------------------------------

void ServicoFormController::definirCampo(const QString& campo, const QString& texto) {
    Valores valores = _valores;
    const std::string valor = texto.toStdString();
    if (campo == QLatin1String("descricao")) {
        valores.descricao = valor;
    } else if (campo == QLatin1String("codigoNbs")) {
        valores.codigoNbs = valor;
    } else if (campo == QLatin1String("codigoTributacaoNacionalIss")) {
        valores.codigoTributacaoNacionalIss = valor;
    } else {
        // Any other name is ignored, valorTexto included, because the value has to pass through
        // the formatter in editarValor.
        return;
    }
    definirValores(std::move(valores));
    // The notice of a full description comes and goes as the user types; a message already
    // shown follows the text.
    const std::string nome = campo.toStdString();
    auto erros = _errosCampos;
    const auto atual = erros.find(nome);
    // The notice appears at exactly 255 characters, a length validar still accepts; from 256 on,
    // saving is refused.
    if (nome == "descricao" && caracteres(valor) >= static_cast<std::size_t>(kLimiteDescricao)) {
        erros[nome] = "Limite de " + std::to_string(kLimiteDescricao) + " caracteres.";
    } else if (atual != erros.end()) {
        // Only a field that already shows a message is validated again, so typing in an untouched
        // field raises no error. The notice is recognised by its opening words, which must stay
        // the same as in the text built above; it goes away once the description is back under the
        // limit.
        const auto novos = validar(_valores);
        const auto novo = novos.find(nome);
        if (atual->second.rfind("Limite de ", 0) == 0 || novo == novos.end()) {
            erros.erase(nome);
        } else {
            erros[nome] = novo->second;
        }
    }
    definirErrosCampos(std::move(erros));
}

void ServicoFormController::editarValor(const QString& texto) {
    const std::string novo = texto.toStdString();
    // The formatter compares the old text with the new one, both with the cursor at the end, so
    // the edit is treated as made at the end of the field.
    const auto editado = _formatadorValor.formatEditUpdate(
        {_valores.valorTexto, _valores.valorTexto.size(), _valores.valorTexto.size()},
        {novo, novo.size(), novo.size()});
    Valores valores = _valores;
    valores.valorTexto = editado.texto;
    // The field shows the formatted text even when the value did not change (a letter typed).
    if (valores == _valores && editado.texto != novo) {
        // definirValores would emit nothing here, as the stored text is unchanged, and the field
        // would keep the rejected input.
        emit valorTextoChanged();
        return;
    }
    definirValores(std::move(valores));
}

int ServicoFormController::limite(const QString& campo) const {
    return campo == QLatin1String("descricao") ? kLimiteDescricao : 0;
}

std::int64_t ServicoFormController::valorPadraoCentavos() const {
    return MoedaFormatter::parse(_valores.valorTexto);
}

// --- Saving ----------------------------------------------------------------------------------

std::map<std::string, std::string> ServicoFormController::validar(const Valores& valores) {
    std::map<std::string, std::string> erros;
    // A field holds one message at most: the length is looked at only when the required check has
    // passed.
    if (auto m = ObrigatorioValidator::validate(valores.descricao, "Descrição")) {
        erros["descricao"] = *m;
    } else if (caracteres(valores.descricao) > static_cast<std::size_t>(kLimiteDescricao)) {
        erros["descricao"] =
            "Descrição deve ter no máximo " + std::to_string(kLimiteDescricao) + " caracteres";
    }
    if (auto m = NbsValidator::validate(valores.codigoNbs)) {
        erros["codigoNbs"] = *m;
    }
    if (auto m = CTribNacValidator::validate(valores.codigoTributacaoNacionalIss)) {
        erros["codigoTributacaoNacionalIss"] = *m;
    }
    return erros;
}

void ServicoFormController::salvar() {
    salvar([this](bool sucesso) { emit salvo(sucesso); });
}

// Validates, then inserts or updates off the UI thread. A refused save calls aoConcluir(false)
// before returning; otherwise the callback waits for the task's result.
void ServicoFormController::salvar(std::function<void(bool)> aoConcluir) {
    // While the row is loading _servicoId is empty, so a save at that point would insert a new
    // service instead of updating the one being opened.
    if (_salvando || _carregando) {
        aoConcluir(false);
        return;
    }
    // Replaces the whole map, so the notice of a full description disappears here and does not
    // block a text of exactly 255 characters.
    definirErrosCampos(validar(_valores));
    if (!_errosCampos.empty()) {
        aoConcluir(false);
        return;
    }
    definirSalvando(true);
    definirErro({});
    // The task works on copies of the services, values, amount and id, so typing during the save
    // does not change what is written.
    auto servicos = _servicos;
    // The codes as the validators read them: blanks around a code would reach the API.
    const Valores valores{_valores.descricao, aparado(_valores.codigoNbs),
                          aparado(_valores.codigoTributacaoNacionalIss), _valores.valorTexto};
    const auto centavos = valorPadraoCentavos();
    const auto id = _servicoId;
    ExecutorDominio::executar(
        this,
        [servicos, valores, centavos, id]() -> std::int64_t {
            ServicosCompanion dados;
            dados.descricao = valores.descricao;
            dados.codigoNbs = valores.codigoNbs;
            dados.codigoTributacaoNacionalIss = valores.codigoTributacaoNacionalIss;
            dados.valorPadraoCentavos = centavos;
            // An update sets updatedAt, cut to whole seconds, and leaves empresaId unset. Only an
            // insert needs an active company.
            if (id) {
                dados.updatedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
                servicos.servicos->atualizar(*id, dados);
                return *id;
            }
            const auto empresa = servicos.empresas->obterAtiva();
            if (!empresa) {
                // Thrown inside the task, this reaches the failure callback below and ends up as
                // the form's erro.
                throw BusinessException(kSemEmpresa, {.code = "SEM_EMPRESA"});
            }
            dados.empresaId = empresa->id;
            return servicos.servicos->inserir(dados);
        },
        [this, valores, aoConcluir](std::int64_t id) {
            // The form takes over the trimmed codes that were stored, and the same values become
            // the baseline, so nothing is left pending.
            definirValores(valores);
            marcarSalvos(valores);
            // With the id set, the next save updates this row instead of inserting another.
            definirServicoId(id);
            // Cleared before aoConcluir, so a callback that starts another save is not turned away
            // by the guard.
            definirSalvando(false);
            aoConcluir(true);
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErro(textoDaFalha(falha));
            definirSalvando(false);
            aoConcluir(false);
        });
}

// --- Observable state ------------------------------------------------------------------------

QVariant ServicoFormController::servicoIdQml() const {
    // A new service gives an invalid QVariant, which QML sees as undefined.
    return _servicoId ? QVariant::fromValue<qint64>(*_servicoId) : QVariant();
}

QString ServicoFormController::titulo() const {
    return _servicoId ? QStringLiteral("Editar serviço") : QStringLiteral("Novo serviço");
}

QVariantMap ServicoFormController::errosCampos() const {
    QVariantMap mapa;
    for (const auto& [campo, mensagem] : _errosCampos) {
        mapa.insert(QString::fromStdString(campo), QString::fromStdString(mensagem));
    }
    return mapa;
}

void ServicoFormController::definirValores(Valores novos) {
    // The pending and warning flags are computed from _valores, so they are read before the
    // exchange and compared afterwards. Going from one code outside the table to another changes
    // the code but not its warning, and only the code's signal is emitted.
    const bool tinhaAlteracoes = alteracoesPendentes();
    const bool nbsAntes = nbsForaTabela();
    const bool ctribnacAntes = ctribnacForaTabela();
    const Valores antigos = std::exchange(_valores, std::move(novos));
    if (antigos.descricao != _valores.descricao) {
        emit descricaoChanged();
    }
    if (antigos.codigoNbs != _valores.codigoNbs) {
        emit codigoNbsChanged();
    }
    if (antigos.codigoTributacaoNacionalIss != _valores.codigoTributacaoNacionalIss) {
        emit codigoTributacaoNacionalIssChanged();
    }
    if (antigos.valorTexto != _valores.valorTexto) {
        emit valorTextoChanged();
    }
    if (nbsForaTabela() != nbsAntes) {
        emit nbsForaTabelaChanged();
    }
    if (ctribnacForaTabela() != ctribnacAntes) {
        emit ctribnacForaTabelaChanged();
    }
    if (alteracoesPendentes() != tinhaAlteracoes) {
        emit alteracoesPendentesChanged();
    }
}

// Moves the baseline without touching the typed values; pending changes may flip either way
// depending on how the two compare.
void ServicoFormController::marcarSalvos(const Valores& valores) {
    const bool tinhaAlteracoes = alteracoesPendentes();
    _salvos = valores;
    if (alteracoesPendentes() != tinhaAlteracoes) {
        emit alteracoesPendentesChanged();
    }
}

void ServicoFormController::definirErrosCampos(std::map<std::string, std::string> erros) {
    if (erros != _errosCampos) {
        _errosCampos = std::move(erros);
        emit errosCamposChanged();
    }
}

void ServicoFormController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void ServicoFormController::definirSalvando(bool valor) {
    if (_salvando != valor) {
        _salvando = valor;
        emit salvandoChanged();
    }
}

void ServicoFormController::definirErro(std::string valor) {
    if (_erro != valor) {
        _erro = std::move(valor);
        emit erroChanged();
    }
}

// titulo is notified by this same signal, so the first save also turns "Novo serviço" into "Editar
// serviço".
void ServicoFormController::definirServicoId(std::optional<std::int64_t> id) {
    if (_servicoId != id) {
        _servicoId = id;
        emit servicoIdChanged();
    }
}

}  // namespace quenora
