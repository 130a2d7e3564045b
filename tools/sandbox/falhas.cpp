/*
 * Keeps a queue of faults to be applied to coming requests and converts them from and to JSON.
 * deJson checks a description and fills in defaults, programar queues the result, and proxima
 * hands out a matching fault and uses up one of its repetitions. This code only picks the fault;
 * carrying it out is up to the caller of proxima. The queue is shared between threads, so every
 * InjetorFalhas method holds the mutex while touching it.
 */
#include "falhas.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace quenora::sandbox {

using nlohmann::json;

namespace {

// Serves both directions, name to type and type to name. A new TipoFalha needs an entry here, or
// it can't be programmed and is listed as "?". The array size must equal the number of entries,
// because a spare slot would hold a null name.
constexpr std::array<std::pair<TipoFalha, const char*>, 12> kNomes = {{
    {TipoFalha::erro, "erro"},
    {TipoFalha::resposta, "resposta"},
    {TipoFalha::atraso, "atraso"},
    {TipoFalha::travar, "travar"},
    {TipoFalha::reset, "reset"},
    {TipoFalha::soltar, "soltar"},
    {TipoFalha::vazio500, "vazio500"},
    {TipoFalha::jsonMalformado, "jsonMalformado"},
    {TipoFalha::gzipInvalido, "gzipInvalido"},
    {TipoFalha::muitasRequisicoes, "429"},
    {TipoFalha::aceitarESoltar, "aceitarESoltar"},
    {TipoFalha::alterarResposta, "alterarResposta"},
}};

constexpr std::array<const char*, 9> kRotas = {"emitir", "eventos", "consultarDps", "consultarNfse",
                                               "consultarEvento", "cnpj", "*",
                                               // national data environment (ADN)
                                               "adnDfe", "adnEventos"};

TipoFalha tipoPorNome(const std::string& nome) {
    for (const auto& [tipo, texto] : kNomes) {
        if (nome == texto) {
            return tipo;
        }
    }
    throw std::invalid_argument("tipo de falha desconhecido: " + nome);
}

const char* nomeDoTipo(TipoFalha tipo) {
    for (const auto& [t, texto] : kNomes) {
        if (t == tipo) {
            return texto;
        }
    }
    return "?";
}

}  // namespace

// Members absent from the JSON keep the defaults of Falha, except that a missing route becomes an
// empty string and is refused as unknown. A minimal {"rota":"emitir"} therefore gives one "erro"
// fault.
Falha Falha::deJson(const json& entrada) {
    if (!entrada.is_object()) {
        throw std::invalid_argument("a falha deve ser um objeto JSON");
    }
    Falha falha;
    falha.rota = entrada.value("rota", "");
    bool rotaConhecida = false;
    for (const char* rota : kRotas) {
        rotaConhecida = rotaConhecida || falha.rota == rota;
    }
    if (!rotaConhecida) {
        throw std::invalid_argument(
            "rota desconhecida: '" + falha.rota +
            "' (use emitir, eventos, consultarDps, consultarNfse, consultarEvento, cnpj ou *)");
    }
    falha.tipo = tipoPorNome(entrada.value("tipo", "erro"));
    falha.vezes = entrada.value("vezes", 1);
    // proxima decrements before comparing with zero, so a fault starting at 0 would go negative
    // and never leave the queue.
    if (falha.vezes < 1) {
        throw std::invalid_argument("vezes deve ser pelo menos 1");
    }
    // status and atraso stay empty when not given, so that whoever applies the fault can tell
    // "absent" from a chosen value and use the default of its type.
    if (entrada.contains("status")) {
        falha.status = entrada.at("status").get<int>();
    }
    falha.codigo = entrada.value("codigo", falha.codigo);
    falha.descricao = entrada.value("descricao", falha.descricao);
    falha.complemento = entrada.value("complemento", falha.complemento);
    falha.corpo = entrada.value("corpo", falha.corpo);
    falha.contentType = entrada.value("contentType", falha.contentType);
    if (entrada.contains("atrasoMs")) {
        falha.atraso = std::chrono::milliseconds(entrada.at("atrasoMs").get<long long>());
    }
    return falha;
}

// A summary for listing, not a full copy: the code, texts, body and content type are left out, so
// deJson can't rebuild the same fault from it.
json Falha::paraJson() const {
    json saida{{"rota", rota}, {"tipo", nomeDoTipo(tipo)}, {"vezes", vezes}};
    if (status) {
        saida["status"] = *status;
    }
    if (atraso) {
        saida["atrasoMs"] = atraso->count();
    }
    return saida;
}

void InjetorFalhas::programar(Falha falha) {
    std::lock_guard trava(_mutex);
    _falhas.push_back(std::move(falha));
}

void InjetorFalhas::limpar() {
    std::lock_guard trava(_mutex);
    _falhas.clear();
}

// Takes the first match in the order of programming, so an earlier "*" is used before a later
// fault for the exact route. A fault with vezes 2 answers two matching requests and is then gone.
std::optional<Falha> InjetorFalhas::proxima(const std::string& rota) {
    std::lock_guard trava(_mutex);
    for (auto it = _falhas.begin(); it != _falhas.end(); ++it) {
        if (it->rota != rota && it->rota != "*") {
            continue;
        }
        // Copied before the decrement because erase destroys the element; the copy's vezes still
        // counts the current use. Returning right after the erase also means the invalidated
        // iterator isn't used again.
        Falha falha = *it;
        if (--it->vezes == 0) {
            _falhas.erase(it);
        }
        return falha;
    }
    return std::nullopt;
}

json InjetorFalhas::listar() const {
    std::lock_guard trava(_mutex);
    json lista = json::array();
    for (const auto& falha : _falhas) {
        lista.push_back(falha.paraJson());
    }
    return lista;
}

}  // namespace quenora::sandbox
