#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace quenora::sandbox {

enum class TipoFalha {
    erro,               // 400 (or `status`) with erros [{Codigo, Descricao, Complemento}]
    resposta,           // exactly `status`, `corpo` and `contentType`
    atraso,             // wait `atrasoMs`, then answer normally
    travar,             // hold the request for `atrasoMs` (default 10 min), then drop the connection
    reset,              // abort the connection (TCP RST) without answering
    soltar,             // close the connection without answering
    vazio500,           // 500 with an empty body
    jsonMalformado,     // `status` (default 200) with a truncated JSON body
    gzipInvalido,       // process normally, but the answer's *GZipB64 member is not gzip
    muitasRequisicoes,  // 429 with Retry-After
    aceitarESoltar,     // process normally (the document is kept), then close without answering
    alterarResposta,    // process normally, then put the members of `corpo` (a JSON object) over the answer
};

struct Falha {
    std::string rota;  // emitir, eventos, consultarDps, consultarNfse, consultarEvento, cnpj, or * for any
    TipoFalha tipo = TipoFalha::erro;
    int vezes = 1;
    std::optional<int> status;
    std::string codigo = "E9999";
    std::string descricao = "Falha programada no sandbox.";
    std::string complemento;
    std::string corpo;
    std::string contentType = "application/json";
    std::optional<std::chrono::milliseconds> atraso;
    std::string rotaAtendida;  // the route of the request it is applied to (set by the server)

    // {"rota":"emitir","tipo":"erro","vezes":2,"codigo":"E0014",...}; std::invalid_argument.
    static Falha deJson(const nlohmann::json& json);
    nlohmann::json paraJson() const;
};

// Faults programmed for the next requests of each route, used in order.
class InjetorFalhas {
  public:
    void programar(Falha falha);
    void limpar();
    // The fault for this request of `rota`, if any (consumes one of its uses).
    std::optional<Falha> proxima(const std::string& rota);
    nlohmann::json listar() const;

  private:
    mutable std::mutex _mutex;
    std::deque<Falha> _falhas;
};

}  // namespace quenora::sandbox
