#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/db/conexao_sqlite.h"

namespace quenora::sandbox {

struct DocumentoEmitido {
    std::string chaveAcesso;
    std::string idDps;
    int tpAmb = 2;
    std::string cnpj;
    std::string serie;
    std::int64_t nDps = 0;
    std::string cLocEmi;
    std::int64_t nNfse = 0;
    std::string dhProc;
    std::string nfseXml;
    bool cancelada = false;
    std::optional<std::string> eventoXml;
    // Substituted by another NFS-e: its key and the event (105102) recorded on this one.
    std::optional<std::string> substituidaPor;
    std::optional<std::string> eventoSubstituicaoXml;
};

// The issued documents, in a SQLite file so that a restart keeps them. Thread-safe; `sob`
// runs a check-then-write sequence atomically.
class RepositorioSandbox {
  public:
    explicit RepositorioSandbox(const std::filesystem::path& arquivo);

    template <class F>
    auto sob(F&& acao) -> decltype(acao()) {
        std::lock_guard trava(_mutex);
        return acao();
    }

    std::optional<DocumentoEmitido> porDps(int tpAmb, const std::string& cnpj, const std::string& serie,
                                           std::int64_t nDps, const std::string& cLocEmi);
    // The latest document produced by that DPS identifier (any environment).
    std::optional<DocumentoEmitido> porIdDps(const std::string& idDps);
    std::optional<DocumentoEmitido> porChave(const std::string& chaveAcesso);
    std::int64_t proximoNumeroNfse(const std::string& cnpj);
    std::int64_t proximoNumeroEvento();
    // Sequence of the documents issued (all issuers).
    std::int64_t proximoNumeroDfse();
    void inserir(const DocumentoEmitido& documento);
    void registrarCancelamento(const std::string& chaveAcesso, const std::string& eventoXml);
    void registrarSubstituicao(const std::string& chaveAcesso, const std::string& chaveSubstituta,
                               const std::string& eventoXml);
    std::vector<DocumentoEmitido> listar();

  private:
    std::optional<DocumentoEmitido> _um(const std::string& condicao, const Parametros& parametros);

    std::recursive_mutex _mutex;
    ConexaoSqlite _conexao;
};

}  // namespace quenora::sandbox
