#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "assinador_sandbox.h"
#include "data/db/conexao_sqlite.h"
#include "repositorio_sandbox.h"

namespace quenora::sandbox {

// What the national data environment (ADN) stand-in needs from the server.
struct ContextoAdn {
    httplib::SSLServer& api;
    httplib::Server& controle;
    RepositorioSandbox& repositorio;
    AssinadorSandbox& assinador;
    std::filesystem::path banco;
    // Records the request and applies the route's programmed fault around `atender`;
    // `corromper` replaces the answer's documents by bytes that are not gzip (gzipInvalido).
    std::function<void(const std::string& rota, const httplib::Request&, httplib::Response&,
                       const std::function<void()>& atender,
                       const std::function<void(httplib::Response&)>& corromper)>
        comFalhas;
    std::function<std::string()> agoraIso;
    std::string versaoAplicativo;
};

// The taxpayers' distribution of the national data environment over the documents the sandbox
// keeps: every NFS-e and event gets the next NSU when it is stored (SQLite triggers on the
// issued documents), so NSUs follow the order of issue, events included. Each taxpayer (the
// CNPJ in its client certificate) receives the documents where it is the provider or the
// customer, of the environment of the path: "/contribuintes" restricted production,
// "/producao/contribuintes" production.
//
//   GET [/producao]/contribuintes/DFe/{NSU}?lote=true[&cnpjConsulta=]   (fault route adnDfe)
//       up to 50 documents after {NSU}, the last NSU the taxpayer already holds
//   GET [/producao]/contribuintes/NFSe/{chave}/Eventos                    (fault route adnEventos)
// Control:
//   POST /adn/nfse          an NFS-e "issued elsewhere" (the national web issuer)
//   POST /adn/cancelamento  a cancellation registered by the municipality (or another kind)
//   POST /adn/dfe           a raw distributed document, e.g. an unreadable one, a forged
//                           event, or content that is not gzip and Base64 ("arquivoXml")
class DistribuicaoAdn {
  public:
    static constexpr int kTamanhoLote = 50;

    explicit DistribuicaoAdn(ContextoAdn contexto);
    void registrarRotas();

  private:
    void _indexar();
    void _distribuir(const httplib::Request& req, httplib::Response& res);
    void _eventos(const httplib::Request& req, httplib::Response& res);
    void _novaNfse(const httplib::Request& req, httplib::Response& res);
    void _cancelamento(const httplib::Request& req, httplib::Response& res);
    void _dfeBruto(const httplib::Request& req, httplib::Response& res);

    ContextoAdn _c;
    std::mutex _mutex;
    ConexaoSqlite _conexao;
};

}  // namespace quenora::sandbox
