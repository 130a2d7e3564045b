#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db/rows.h"
#include "data/db/valor_db.h"

namespace quenora {

struct ColunaDef {
    std::string nome;       // SQL name, e.g. "razao_social"
    std::string campo;      // field name, e.g. "razaoSocial"
    std::string definicao;  // type, nullability, default and constraint, after the quoted name
    std::optional<int> comprimentoMinimo;
    std::optional<int> comprimentoMaximo;

    // The full column definition, as written in CREATE TABLE and ADD COLUMN.
    std::string sql() const { return "\"" + nome + "\" " + definicao; }
};

// A column the database layer computes from another one on every write that sets it.
struct ColunaDerivada {
    std::string nome;
    std::string origem;
    std::string (*calcular)(std::string_view);
};

struct TabelaDef {
    std::string nome;
    std::vector<ColunaDef> colunas;
    std::vector<std::string> restricoes;  // table constraints after the columns
    std::vector<ColunaDerivada> derivadas = {};

    // `valores` with each derived column whose origin it sets computed (replacing any given).
    ValoresColunas comDerivadas(const ValoresColunas& valores) const;

    std::string createSql() const;
    const ColunaDef* coluna(std::string_view nomeSql) const;
    // "tabela"."col1", "tabela"."col2", ... in definition order, for positional mappers.
    std::string colunasSelect() const;
};

namespace tabelas {
const TabelaDef& empresas();
const TabelaDef& backupConfig();
const TabelaDef& certificadoMeta();
const TabelaDef& tomadores();
const TabelaDef& servicos();
const TabelaDef& notas();
const TabelaDef& notaEventos();
const TabelaDef& exportacoes();
const TabelaDef& exportacaoNotas();
const TabelaDef& logEntries();
const TabelaDef& sincronizacaoNsu();
const TabelaDef& sincronizacaoPendencias();
const TabelaDef& emailConfig();
const TabelaDef& emailEnvios();
// In creation order.
const std::vector<const TabelaDef*>& todas();
}  // namespace tabelas

// Positional mappers: read a row selected with the table's colunasSelect(), starting at
// column `inicio` (joins put other columns after).
Empresa lerEmpresa(const LinhaDb& linha, std::size_t inicio = 0);
CertificadoMetaData lerCertificadoMeta(const LinhaDb& linha, std::size_t inicio = 0);
Tomadore lerTomadore(const LinhaDb& linha, std::size_t inicio = 0);
Servico lerServico(const LinhaDb& linha, std::size_t inicio = 0);
Nota lerNota(const LinhaDb& linha, std::size_t inicio = 0);
NotaEvento lerNotaEvento(const LinhaDb& linha, std::size_t inicio = 0);
Exportacoe lerExportacoe(const LinhaDb& linha, std::size_t inicio = 0);
ExportacaoNota lerExportacaoNota(const LinhaDb& linha, std::size_t inicio = 0);
LogEntry lerLogEntry(const LinhaDb& linha, std::size_t inicio = 0);
SincronizacaoNsu lerSincronizacaoNsu(const LinhaDb& linha, std::size_t inicio = 0);
SincronizacaoPendencia lerSincronizacaoPendencia(const LinhaDb& linha, std::size_t inicio = 0);

}  // namespace quenora
