#include "data/db/migracao.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/errors/app_exception.h"
#include "data/db/caminho_documento.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

struct IndiceDef {
    const char* sql;
};

constexpr const char* kIndiceListaPorCompetencia =
    "CREATE INDEX IF NOT EXISTS idx_notas_empresa_ambiente_competencia ON notas (empresa_id, ambiente, "
    "competencia, created_at DESC, id DESC, tomador_id)";
constexpr const char* kIndiceListaPorTomador =
    "CREATE INDEX IF NOT EXISTS idx_notas_tomador_empresa_ambiente ON notas (tomador_id, empresa_id, "
    "ambiente, "
    "competencia)";

// The summary screen's figures: every column they sum, so its queries never read a note's row.
constexpr const char* kIndiceResumo =
    "CREATE INDEX IF NOT EXISTS idx_notas_resumo ON notas (empresa_id, ambiente, status, competencia, "
    "tomador_id, valor_centavos, iss_retido, iss_retido_centavos, base_iss_centavos, aliquota_iss_escalada, "
    "valor_liquido_centavos)";

constexpr const char* kIndiceEnviosPorNota =
    "CREATE INDEX IF NOT EXISTS idx_email_envios_nota_id ON email_envios (nota_id)";

constexpr IndiceDef kIndices[] = {
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_empresas_cnpj ON empresas (cnpj)"},
    {"CREATE INDEX IF NOT EXISTS idx_notas_empresa_id ON notas (empresa_id)"},
    {"CREATE INDEX IF NOT EXISTS idx_servicos_empresa_id ON servicos (empresa_id)"},
    {"CREATE INDEX IF NOT EXISTS idx_exportacoes_empresa_id ON exportacoes (empresa_id)"},
    {"CREATE INDEX IF NOT EXISTS idx_notas_ambiente_competencia ON notas (ambiente, competencia)"},
    {"CREATE INDEX IF NOT EXISTS idx_notas_ambiente_status ON notas (ambiente, status)"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_notas_chave_acesso ON notas (chave_acesso) "
     "WHERE chave_acesso IS NOT NULL"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_notas_numeracao ON notas (empresa_id, ambiente, serie_dps, "
     "numero_dps)"},
    // Customers abroad without a NIF have no document to be unique.
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_tomadores_documento ON tomadores (empresa_id, documento) "
     "WHERE documento <> ''"},
    {"CREATE INDEX IF NOT EXISTS idx_nota_eventos_nota_id ON nota_eventos (nota_id)"},
    {"CREATE INDEX IF NOT EXISTS idx_exportacao_notas_exportacao_id ON exportacao_notas (exportacao_id)"},
    // The notes list's order per company and environment (it needs empresa_id, so it is not
    // among the indexes of the steps before it).
    {"CREATE INDEX IF NOT EXISTS idx_notas_empresa_ambiente_criacao ON notas (empresa_id, ambiente, "
     "created_at DESC, id DESC)"},
    // The notes list filtered by competência: each competência's notes in the list's order, and
    // the customer at hand so that a name filter is checked before the note's row is read.
    {kIndiceListaPorCompetencia},
    // The notes list filtered by customer name: a customer's notes of the company and
    // environment (and competência) found in the index, only those rows read.
    {kIndiceListaPorTomador},
    {kIndiceResumo},
};

constexpr IndiceDef kIndicesFase2[] = {
    {"CREATE INDEX IF NOT EXISTS idx_notas_tomador_id ON notas (tomador_id)"},
    {"CREATE INDEX IF NOT EXISTS idx_notas_servico_id ON notas (servico_id) WHERE servico_id IS NOT NULL"},
    {"CREATE INDEX IF NOT EXISTS idx_notas_nota_original_id ON notas (nota_original_id) "
     "WHERE nota_original_id IS NOT NULL"},
    {"CREATE INDEX IF NOT EXISTS idx_tomadores_ativo ON tomadores (ativo)"},
    {"CREATE INDEX IF NOT EXISTS idx_servicos_ativo ON servicos (ativo)"},
};

const std::string kMenorEmpresa = "(SELECT MIN(id) FROM empresas)";

bool pragmaLigado(ConexaoSqlite& conexao, const char* pragma) {
    const auto linhas = conexao.consultar(std::string("PRAGMA ") + pragma);
    return !linhas.empty() && linhas.front().ler<int>(0) != 0;
}

// Runs `acao` in one transaction, rolling back on any failure.
template <class F>
void emTransacao(ConexaoSqlite& conexao, F&& acao) {
    conexao.executarScript("BEGIN IMMEDIATE;");
    try {
        acao();
        conexao.executarScript("COMMIT;");
    } catch (...) {
        conexao.executarScript("ROLLBACK;");
        throw;
    }
}

// Paths of note files written before they were stored relative to the documents folder.
void caminhosDeNotasRelativos(ConexaoSqlite& conexao) {
    const auto pasta = configuracoes::pastaDocumentos();
    constexpr std::array<const char*, 3> kColunas = {"xml_dps_path", "xml_nfse_path", "danfse_pdf_path"};
    emTransacao(conexao, [&] {
        for (const auto& linha :
             conexao.consultar("SELECT id, xml_dps_path, xml_nfse_path, danfse_pdf_path FROM notas WHERE "
                               "xml_dps_path IS NOT NULL OR xml_nfse_path IS NOT NULL OR "
                               "danfse_pdf_path IS NOT NULL")) {
            const auto id = linha.ler<std::int64_t>(0);
            for (std::size_t i = 0; i < kColunas.size(); ++i) {
                const auto gravado = linha.ler<std::optional<std::string>>(static_cast<int>(i) + 1);
                if (!gravado) {
                    continue;
                }
                const std::string relativo = caminho_documento::paraGravar(*gravado, pasta);
                if (relativo != *gravado) {
                    conexao.executar(std::string("UPDATE notas SET \"") + kColunas[i] + "\" = ? WHERE id = ?",
                                     {relativo, id});
                }
            }
        }
    });
}

// Computes the table's derived columns for the rows written before they existed.
void preencherDerivadas(ConexaoSqlite& conexao, const TabelaDef& tabela) {
    emTransacao(conexao, [&] {
        for (const auto& derivada : tabela.derivadas) {
            for (const auto& linha :
                 conexao.consultar("SELECT id, \"" + derivada.origem + "\" FROM \"" + tabela.nome + "\"")) {
                const auto origem = linha.ler<std::optional<std::string>>(1).value_or("");
                conexao.executar(
                    "UPDATE \"" + tabela.nome + "\" SET \"" + derivada.nome + "\" = ? WHERE id = ?",
                    {derivada.calcular(origem), linha.ler<std::int64_t>(0)});
            }
        }
    });
}

}  // namespace

void Migracao::executar(ConexaoSqlite& conexao) {
    const int versao = conexao.userVersion();
    // Migrating down would drop what the newer schema added; the file is left untouched.
    if (versao > kVersaoAtual) {
        throw DatabaseException(kMensagemVersaoMaisNova, SQLITE_ERROR);
    }
    conexao.usarLogDeEscrita();
    if (versao == 0) {
        criarTudo(conexao);
    } else if (versao < kVersaoAtual) {
        atualizarDe(conexao, versao);
    }
    if (versao != kVersaoAtual) {
        conexao.definirUserVersion(kVersaoAtual);
    }
    conexao.executarScript("PRAGMA foreign_keys = ON");
}

void Migracao::criarTudo(ConexaoSqlite& conexao) {
    emTransacao(conexao, [&] {
        for (const TabelaDef* tabela : tabelas::todas()) {
            conexao.executarScript(tabela->createSql());
        }
        _createIndexes(conexao);
        conexao.executarScript(kIndiceEnviosPorNota);
    });
}

void Migracao::_createIndexes(ConexaoSqlite& conexao) {
    for (const auto& indice : kIndices) {
        conexao.executarScript(indice.sql);
    }
    _createIndexesFase2(conexao);
}

void Migracao::_createIndexesFase2(ConexaoSqlite& conexao) {
    for (const auto& indice : kIndicesFase2) {
        conexao.executarScript(indice.sql);
    }
}

void Migracao::atualizarDe(ConexaoSqlite& conexao, int v) {
    // The order of the steps is not numeric; it is the order older files were upgraded in.
    if (v < 12) {
        adicionarColuna(conexao, tabelas::notas(), "codigo_municipio_ibge_prestacao");
    }
    if (v < 13) {
        for (const char* coluna : {"iss_retido", "base_iss_centavos", "aliquota_iss_escalada",
                                   "iss_retido_centavos", "valor_liquido_centavos"}) {
            adicionarColuna(conexao, tabelas::notas(), coluna);
        }
    }
    if (v < 6) {
        reconstruirTabela(conexao, tabelas::empresas());
    }
    if (v < 7) {
        reconstruirTabela(conexao, tabelas::empresas());
    }
    if (v < 3) {
        adicionarColuna(conexao, tabelas::empresas(), "serie_dps");
    }
    if (v < 4) {
        conexao.executarScript(
            "DELETE FROM notas WHERE id NOT IN (  SELECT MAX(id) FROM notas GROUP BY ambiente, serie_dps, "
            "numero_dps)");
        conexao.executarScript(
            "CREATE UNIQUE INDEX IF NOT EXISTS idx_notas_numeracao ON notas (ambiente, serie_dps, "
            "numero_dps)");
    }
    if (v < 5) {
        _createIndexesFase2(conexao);
    }
    if (v < 8) {
        adicionarColuna(conexao, tabelas::empresas(), "inscricao_municipal");
    }
    if (v < 9) {
        adicionarColuna(conexao, tabelas::empresas(), "im_exigida_municipio");
    }
    if (v < 10) {
        adicionarColuna(conexao, tabelas::empresas(), "ativa");
        conexao.executarScript("UPDATE empresas SET ativa = 1 WHERE id = (SELECT MIN(id) FROM empresas)");
        const std::map<std::string, std::string> paraMenorEmpresa{{"empresa_id", kMenorEmpresa}};
        for (const TabelaDef* tabela : {&tabelas::certificadoMeta(), &tabelas::tomadores(),
                                        &tabelas::servicos(), &tabelas::notas(), &tabelas::exportacoes()}) {
            reconstruirTabela(conexao, *tabela, paraMenorEmpresa);
        }
        conexao.executarScript("DROP INDEX IF EXISTS idx_notas_numeracao");
        conexao.executarScript("DROP INDEX IF EXISTS idx_tomadores_documento");
        _createIndexes(conexao);
    }
    if (v < 11) {
        adicionarColuna(conexao, tabelas::empresas(), "ultima_nfse_emitida");
    }
    if (v < 14) {
        adicionarColuna(conexao, tabelas::empresas(), "p_tot_trib_sn_escalada");
    }
    if (v < 15) {
        conexao.executarScript(
            "CREATE INDEX IF NOT EXISTS idx_notas_empresa_ambiente_criacao ON notas (empresa_id, ambiente, "
            "created_at DESC, id DESC)");
    }
    if (v < 16) {
        // Notes imported from the national system, and where each company's sync stopped.
        adicionarColuna(conexao, tabelas::notas(), "emitida_fora");
        conexao.executarScript(tabelas::sincronizacaoNsu().createSql());
    }
    if (v < 17) {
        conexao.executarScript(kIndiceListaPorCompetencia);
        conexao.executarScript(kIndiceListaPorTomador);
    }
    if (v < 18) {
        // The Simples Nacional apportionment regime (regApTribSN) of an ME/EPP. Until now every
        // DPS declared 1 (federal and municipal taxes through the Simples): the companies of
        // option 3 keep it; no other option has one.
        adicionarColuna(conexao, tabelas::empresas(), "regime_apuracao_simples_nacional");
        conexao.executarScript(
            "UPDATE empresas SET regime_apuracao_simples_nacional = 1 WHERE opcao_simples_nacional = 3");
    }
    if (v < 19) {
        conexao.executarScript(tabelas::sincronizacaoPendencias().createSql());
    }
    if (v < 20) {
        caminhosDeNotasRelativos(conexao);
    }
    if (v < 21) {
        // Customer names searched without regard to case or accents.
        adicionarColuna(conexao, tabelas::tomadores(), "nome_busca");
        preencherDerivadas(conexao, tabelas::tomadores());
    }
    if (v < 22) {
        // Customers abroad, and the taxation and substitution data of a note. Existing rows
        // keep NULL: Brazilian customers and plain notes, read as before.
        for (const char* coluna : {"pais_iso", "motivo_sem_nif", "codigo_postal_exterior", "cidade_exterior",
                                   "estado_provincia_exterior"}) {
            adicionarColuna(conexao, tabelas::tomadores(), coluna);
        }
        for (const char* coluna :
             {"trib_issqn", "tipo_imunidade", "pais_resultado", "desconto_incondicionado_centavos",
              "desconto_condicionado_centavos", "cst_pis_cofins", "aliquota_pis_escalada",
              "aliquota_cofins_escalada", "pis_cofins_retido", "retencao_cp_centavos",
              "retencao_irrf_centavos", "retencao_csll_centavos", "subst_motivo", "subst_justificativa"}) {
            adicionarColuna(conexao, tabelas::notas(), coluna);
        }
        conexao.executarScript("DROP INDEX IF EXISTS idx_tomadores_documento");
        conexao.executarScript(
            "CREATE UNIQUE INDEX IF NOT EXISTS idx_tomadores_documento ON tomadores (empresa_id, documento) "
            "WHERE documento <> ''");
    }
    if (v < 23) {
        conexao.executarScript(kIndiceResumo);
    }
    if (v < 24) {
        // Outgoing mail: settings per company and the outbox.
        conexao.executarScript(tabelas::emailConfig().createSql());
        conexao.executarScript(tabelas::emailEnvios().createSql());
        conexao.executarScript(kIndiceEnviosPorNota);
    }
    if (v < 25) {
        conexao.executarScript(tabelas::backupConfig().createSql());
    }
}

void Migracao::adicionarColuna(ConexaoSqlite& conexao, const TabelaDef& tabela, const std::string& coluna) {
    const auto existentes = conexao.colunasDe(tabela.nome);
    if (std::find(existentes.begin(), existentes.end(), coluna) != existentes.end()) {
        return;
    }
    const ColunaDef* def = tabela.coluna(coluna);
    conexao.executarScript("ALTER TABLE \"" + tabela.nome + "\" ADD COLUMN " + def->sql() + ";");
}

void Migracao::reconstruirTabela(ConexaoSqlite& conexao, const TabelaDef& tabela,
                                 const std::map<std::string, std::string>& preenchimentos) {
    const bool chavesEstrangeiras = pragmaLigado(conexao, "foreign_keys");
    const bool alterLegado = pragmaLigado(conexao, "legacy_alter_table");
    if (chavesEstrangeiras) {
        conexao.executarScript("PRAGMA foreign_keys = OFF;");
    }
    emTransacao(conexao, [&] {
        std::vector<std::string> objetosSalvos;
        for (const auto& linha : conexao.consultar(
                 "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ?;", {tabela.nome})) {
            if (auto sql = linha.ler<std::optional<std::string>>(2)) {
                if (linha.ler<std::string>(0) != "table") {
                    objetosSalvos.push_back(*sql);
                }
            }
        }

        const std::string temporaria = "tmp_for_copy_" + tabela.nome;
        TabelaDef nova = tabela;
        nova.nome = temporaria;
        conexao.executarScript(nova.createSql());

        // Every current column is copied by name; a column the old file does not have yet
        // takes its default (older files gain several columns only in later steps).
        const auto antigas = conexao.colunasDe(tabela.nome);
        std::string destino;
        std::string origem;
        for (const auto& coluna : tabela.colunas) {
            const auto preenchimento = preenchimentos.find(coluna.nome);
            const bool existe = std::find(antigas.begin(), antigas.end(), coluna.nome) != antigas.end();
            if (preenchimento == preenchimentos.end() && !existe) {
                continue;
            }
            destino += (destino.empty() ? "\"" : ", \"") + coluna.nome + "\"";
            origem +=
                (origem.empty() ? "" : ", ") +
                (preenchimento != preenchimentos.end() ? preenchimento->second : "\"" + coluna.nome + "\"");
        }
        conexao.executarScript("INSERT INTO \"" + temporaria + "\" (" + destino + ") SELECT " + origem +
                               " FROM \"" + tabela.nome + "\";");
        conexao.executarScript("DROP TABLE \"" + tabela.nome + "\";");
        if (!alterLegado) {
            conexao.executarScript("pragma legacy_alter_table = 1;");
        }
        conexao.executarScript("ALTER TABLE \"" + temporaria + "\" RENAME TO \"" + tabela.nome + "\";");
        if (!alterLegado) {
            conexao.executarScript("pragma legacy_alter_table = 0;");
        }
        for (const auto& sql : objetosSalvos) {
            conexao.executarScript(sql);
        }
    });
    if (chavesEstrangeiras) {
        conexao.executarScript("PRAGMA foreign_keys = ON;");
    }
}

}  // namespace quenora
