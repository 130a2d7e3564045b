/*
 * Holds the database schema as data and turns result rows back into the structs of rows.h. Each
 * table function hands out one shared TabelaDef, whose ordered column list feeds both the SQL that
 * creates the table and the column list of a SELECT. The row readers take values by position, so a
 * definition and its reader must list the same columns in the same order; a mismatch compiles and
 * puts values in the wrong fields. Migracao uses the same definitions to create, extend and
 * rebuild tables. Derived columns are recomputed from their source column when values are passed
 * through comDerivadas.
 */
#include "data/db/tables.h"

#include <algorithm>

#include "core/utils/texto.h"

namespace quenora {

namespace {

// strftime returns text, so the cast makes the default an integer number of seconds since the
// epoch, the unit of DataHora. SQLite accepts an expression as a default only inside parentheses.
const std::string kAgora = "DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// AUTOINCREMENT keeps SQLite from giving a deleted row's id to a later row.
ColunaDef id() {
    // The two empty values are the minimum and maximum, which an id does not use.
    return {"id", "id", "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT", {}, {}};
}

// The common builder behind the typed helpers below. `nome` is the SQL name, `campo` the
// camel-case field name, and `definicao` everything that follows the name in the column's SQL,
// constraints included.
ColunaDef col(std::string nome, std::string campo, std::string definicao, std::optional<int> min = {},
              std::optional<int> max = {}) {
    return {std::move(nome), std::move(campo), std::move(definicao), min, max};
}

// Text with a fixed length or a range of lengths checked before every write.
ColunaDef colunaTexto(std::string nome, std::string campo, bool nulo, std::optional<int> min = {},
                      std::optional<int> max = {}) {
    // Equal limits fix the length, as 14 and 14 do for a CNPJ. An empty minimum with a maximum, as
    // for `cep`, leaves room for the empty text of a customer abroad.
    return col(std::move(nome), std::move(campo), nulo ? "TEXT NULL" : "TEXT NOT NULL", min, max);
}

// Builds an integer column limited to 0 and 1. For "ativa" with "NOT NULL DEFAULT 0" the
// definition becomes INTEGER NOT NULL DEFAULT 0 CHECK ("ativa" IN (0, 1)). With "NULL" the column
// also accepts NULL, because a CHECK that evaluates to NULL passes in SQLite.
ColunaDef booleano(const std::string& nome, std::string campo, std::string nulidadeEDefault) {
    // `nome` is copied and not moved: the CHECK text reads it too, and the order in which the
    // arguments are evaluated is not fixed.
    return col(nome, std::move(campo), "INTEGER " + nulidadeEDefault + " CHECK (\"" + nome + "\" IN (0, 1))");
}

// SQLite refuses ALTER TABLE ADD COLUMN with this kind of default on a table that has rows. A new
// column of this sort in an existing table therefore needs Migracao::reconstruirTabela, not
// adicionarColuna.
ColunaDef dataHoraAgora(std::string nome, std::string campo) {
    return col(std::move(nome), std::move(campo), "INTEGER NOT NULL " + kAgora);
}

// Makes a foreign key without an ON DELETE action, so while foreign_keys is on SQLite refuses to
// delete a row that is still referenced. Tables whose rows should go with their parent write the
// ON DELETE CASCADE clause out through `col`.
ColunaDef referencia(std::string nome, std::string campo, const std::string& alvo, bool nulo = false) {
    return col(std::move(nome), std::move(campo),
               std::string("INTEGER ") + (nulo ? "NULL" : "NOT NULL") + " REFERENCES " + alvo + " (id)");
}

// Reads the columns of a row in definition order.
class Leitor {
  public:
    // `inicio` is the position of the table's first column in the row, which lets one joined row
    // hold several tables side by side.
    Leitor(const LinhaDb& linha, std::size_t inicio) : _linha(linha), _i(inicio) {}
    template <class T>
    T prox() {
        // Each call consumes one column, whether or not its result is used. Keep one call per
        // statement where the order matters, since C++ leaves the order of calls within many
        // expressions open.
        return _linha.ler<T>(_i++);
    }

  private:
    // Held by reference, so the row must outlive the reader. The functions below keep the reader
    // local to one call.
    const LinhaDb& _linha;
    std::size_t _i;
};

}  // namespace

// Writes the whole CREATE TABLE statement from the definition. IF NOT EXISTS leaves a table that
// is already there as it is, even when its columns differ, so a change to a definition reaches
// existing files only through a step in Migracao::atualizarDe. Migracao::reconstruirTabela calls
// this on a copy with another `nome` to create its temporary table.
std::string TabelaDef::createSql() const {
    std::string sql = "CREATE TABLE IF NOT EXISTS \"" + nome + "\" (";
    bool primeiro = true;
    for (const auto& c : colunas) {
        sql += (primeiro ? "" : ", ") + c.sql();
        primeiro = false;
    }
    // SQL wants table constraints after the last column. Each one is preceded by a comma, which
    // relies on the definition having at least one column.
    for (const auto& r : restricoes) {
        sql += ", " + r;
    }
    return sql + ");";
}

// Looks a column up by its exact SQL name, case included. The pointer leads into this definition's
// own list, so it lasts as long as the definition does. Names given to Migracao::adicionarColuna
// must exist here, because it dereferences the result directly.
const ColunaDef* TabelaDef::coluna(std::string_view nomeSql) const {
    for (const auto& c : colunas) {
        if (c.nome == nomeSql) {
            return &c;
        }
    }
    return nullptr;
}

// Prepares the values of a write so that derived columns agree with their source. Given
// `nome_razao_social` and a caller's own `nome_busca` for tomadores, the result keeps the first,
// drops the second and appends a `nome_busca` computed from the name. Values that are not derived
// keep their order, and the computed ones come last.
ValoresColunas TabelaDef::comDerivadas(const ValoresColunas& valores) const {
    ValoresColunas resultado;
    // An upper bound: dropped and skipped derived columns only make the result shorter.
    resultado.reserve(valores.size() + derivadas.size());
    std::copy_if(valores.begin(), valores.end(), std::back_inserter(resultado), [this](const ValorColuna& v) {
        // A derived value supplied by the caller is left out even when its source is absent, so it
        // can neither appear twice in the statement nor disagree with the source.
        return std::none_of(derivadas.begin(), derivadas.end(),
                            [&](const ColunaDerivada& d) { return d.nome == v.coluna; });
    });
    for (const auto& derivada : derivadas) {
        const auto origem = std::find_if(valores.begin(), valores.end(),
                                         [&](const ValorColuna& v) { return v.coluna == derivada.origem; });
        // A partial update that does not touch the source must leave the stored derived value
        // alone; computing it here would overwrite it with the result for empty text.
        if (origem == valores.end()) {
            continue;
        }
        // A value that is not text, such as NULL, counts as empty text, the same choice
        // preencherDerivadas makes for existing rows. The view passed on points into `valores`,
        // which is still alive during the call.
        const auto* valor = std::get_if<std::string>(&origem->valor);
        resultado.push_back({derivada.nome, derivada.calcular(valor ? *valor : std::string_view{})});
    }
    return resultado;
}

// Lists the columns by name in definition order, the order the row readers expect. SELECT * would
// not do: ALTER TABLE appends new columns at the end, so an upgraded file can hold them in another
// order than a new one. The real table name qualifies each column, which keeps joined columns
// apart but rules out a table alias in the query. With the 46 columns of notas selected first, the
// columns of a second table start at position 46.
std::string TabelaDef::colunasSelect() const {
    std::string lista;
    for (const auto& c : colunas) {
        if (!lista.empty()) {
            lista += ", ";
        }
        lista += "\"" + nome + "\".\"" + c.nome + "\"";
    }
    return lista;
}

namespace tabelas {

// Later additions such as `regime_apuracao_simples_nacional` stand in the middle of the list, so
// lerEmpresa must read them there too. `ambiente_ativo` starts at 2, which rotuloAmbiente shows as
// Homologação. `ativa` starts at 0, so a new company is not active unless the insert says so.
const TabelaDef& empresas() {
    // Built on the first call and kept until the program ends, so the references and the pointers
    // in `todas` stay valid. C++ makes this first construction happen once even with several
    // threads.
    static const TabelaDef t{
        "empresas",
        {id(), colunaTexto("cnpj", "cnpj", false, 14, 14),
         colunaTexto("razao_social", "razaoSocial", false, 1, 150),
         colunaTexto("inscricao_municipal", "inscricaoMunicipal", true, {}, 30),
         colunaTexto("codigo_municipio_ibge", "codigoMunicipioIbge", false, 7, 7),
         col("opcao_simples_nacional", "opcaoSimplesNacional", "INTEGER NOT NULL DEFAULT 0"),
         // regApTribSN of an ME/EPP (option 3); NULL for any other option.
         col("regime_apuracao_simples_nacional", "regimeApuracaoSimplesNacional",
             "INTEGER NULL CHECK (\"regime_apuracao_simples_nacional\" IN (1, 2, 3))"),
         col("regime_especial_tributacao", "regimeEspecialTributacao", "INTEGER NULL"),
         col("p_tot_trib_sn_escalada", "pTotTribSnEscalada", "INTEGER NULL"),
         colunaTexto("email", "email", false, 1, 150), colunaTexto("telefone", "telefone", true),
         col("ambiente_ativo", "ambienteAtivo", "INTEGER NOT NULL DEFAULT 2"),
         col("serie_dps", "serieDps", "TEXT NOT NULL DEFAULT '1'"),
         col("ultima_nfse_emitida", "ultimaNfseEmitida", "INTEGER NULL"),
         booleano("im_exigida_municipio", "imExigidaMunicipio", "NULL"),
         booleano("ativa", "ativa", "NOT NULL DEFAULT 0"), dataHoraAgora("created_at", "createdAt"),
         dataHoraAgora("updated_at", "updatedAt")},
        {}};
    return t;
}

// UNIQUE on `empresa_id` allows one certificate row per company; a plain second insert for the
// same company fails.
const TabelaDef& certificadoMeta() {
    static const TabelaDef t{
        "certificado_meta",
        {id(), col("empresa_id", "empresaId", "INTEGER NOT NULL UNIQUE REFERENCES empresas (id)"),
         colunaTexto("subject_cn", "subjectCn", false), col("valido_de", "validoDe", "INTEGER NOT NULL"),
         col("valido_ate", "validoAte", "INTEGER NOT NULL"), dataHoraAgora("importado_em", "importadoEm"),
         colunaTexto("storage_key", "storageKey", false)},
        {}};
    return t;
}

// The only definition here with a derived column: the last member names the column, its source and
// the function that computes it. `nome_busca` has an empty default because SQLite needs one to add
// a NOT NULL column to existing rows; the version 21 step then fills it. Uniqueness of `documento`
// within a company comes from a partial index in Migracao, not from this definition.
const TabelaDef& tomadores() {
    static const TabelaDef t{
        "tomadores",
        {id(), referencia("empresa_id", "empresaId", "empresas"),
         // 11 or 14 digits, or a foreign customer's NIF (empty when it has none).
         colunaTexto("documento", "documento", false, {}, 40),
         col("tipo_documento", "tipoDocumento", "INTEGER NOT NULL"),
         colunaTexto("nome_razao_social", "nomeRazaoSocial", false, 1, 150),
         colunaTexto("logradouro", "logradouro", false, 1, 200),
         colunaTexto("numero", "numero", false, 1, 20), colunaTexto("complemento", "complemento", true),
         colunaTexto("bairro", "bairro", false, 1, 100),
         // Empty for a customer abroad.
         colunaTexto("codigo_municipio_ibge", "codigoMunicipioIbge", false, {}, 7),
         colunaTexto("cep", "cep", false, {}, 8), colunaTexto("uf", "uf", false, {}, 2),
         colunaTexto("email", "email", true), booleano("ativo", "ativo", "NOT NULL DEFAULT 1"),
         dataHoraAgora("created_at", "createdAt"), dataHoraAgora("updated_at", "updatedAt"),
         // The name as searches compare it (no case, no accents); kept by the database layer.
         col("nome_busca", "nomeBusca", "TEXT NOT NULL DEFAULT ''"),
         // A customer abroad: country, the reason for no NIF (cNaoNIF) and the foreign address.
         colunaTexto("pais_iso", "paisIso", true, 2, 2),
         col("motivo_sem_nif", "motivoSemNif", "INTEGER NULL CHECK (\"motivo_sem_nif\" IN (0, 1, 2))"),
         colunaTexto("codigo_postal_exterior", "codigoPostalExterior", true, 1, 11),
         colunaTexto("cidade_exterior", "cidadeExterior", true, 1, 60),
         colunaTexto("estado_provincia_exterior", "estadoProvinciaExterior", true, 1, 60)},
        {},
        {{"nome_busca", "nome_razao_social", &texto::dobrarParaBusca}}};
    return t;
}

// `valor_padrao_centavos` is a whole number of cents, so 12345 stands for 123.45 and no rounding
// enters the stored value.
const TabelaDef& servicos() {
    static const TabelaDef t{
        "servicos",
        {id(), referencia("empresa_id", "empresaId", "empresas"),
         colunaTexto("descricao", "descricao", false, 1, 255), colunaTexto("codigo_nbs", "codigoNbs", false),
         colunaTexto("codigo_tributacao_nacional_iss", "codigoTributacaoNacionalIss", false),
         col("valor_padrao_centavos", "valorPadraoCentavos", "INTEGER NOT NULL DEFAULT 0"),
         booleano("ativo", "ativo", "NOT NULL DEFAULT 1"), dataHoraAgora("created_at", "createdAt"),
         dataHoraAgora("updated_at", "updatedAt")},
        {}};
    return t;
}

// Columns added to existing files by ALTER TABLE have to accept NULL or carry a default, which is
// why the ISS amounts are nullable and `emitida_fora` defaults to 0. The note keeps its own
// service description and codes, so `servico_id` may be NULL. The unique numbering and the unique
// `chave_acesso` are indexes in Migracao. The CHECK on `trib_issqn` repeats the kTribIssqn
// constants; a table already created keeps its old CHECK until it is rebuilt.
const TabelaDef& notas() {
    static const TabelaDef t{
        "notas",
        {id(), referencia("empresa_id", "empresaId", "empresas"),
         col("ambiente", "ambiente", "INTEGER NOT NULL"),
         col("status", "status", "INTEGER NOT NULL DEFAULT 0"),
         colunaTexto("chave_acesso", "chaveAcesso", true), colunaTexto("id_dps", "idDps", true),
         col("serie_dps", "serieDps", "TEXT NOT NULL DEFAULT '1'"),
         col("numero_dps", "numeroDps", "INTEGER NOT NULL DEFAULT 1"),
         colunaTexto("competencia", "competencia", false, 7, 7),
         referencia("tomador_id", "tomadorId", "tomadores"),
         referencia("servico_id", "servicoId", "servicos", true),
         colunaTexto("descricao_servico", "descricaoServico", false),
         colunaTexto("codigo_nbs", "codigoNbs", false),
         colunaTexto("codigo_trib_iss", "codigoTribIss", false),
         colunaTexto("codigo_municipio_ibge_prestacao", "codigoMunicipioIbgePrestacao", true, 7, 7),
         col("valor_centavos", "valorCentavos", "INTEGER NOT NULL"),
         booleano("iss_retido", "issRetido", "NULL"),
         col("base_iss_centavos", "baseIssCentavos", "INTEGER NULL"),
         col("aliquota_iss_escalada", "aliquotaIssEscalada", "INTEGER NULL"),
         col("iss_retido_centavos", "issRetidoCentavos", "INTEGER NULL"),
         col("valor_liquido_centavos", "valorLiquidoCentavos", "INTEGER NULL"),
         colunaTexto("observacoes", "observacoes", true),
         referencia("nota_original_id", "notaOriginalId", "notas", true),
         colunaTexto("xml_dps_path", "xmlDpsPath", true), colunaTexto("xml_nfse_path", "xmlNfsePath", true),
         colunaTexto("danfse_pdf_path", "danfsePdfPath", true),
         colunaTexto("motivo_rejeicao_codigo", "motivoRejeicaoCodigo", true),
         colunaTexto("motivo_rejeicao_msg", "motivoRejeicaoMsg", true),
         col("emitida_em", "emitidaEm", "INTEGER NULL"), dataHoraAgora("created_at", "createdAt"),
         dataHoraAgora("updated_at", "updatedAt"),
         booleano("emitida_fora", "emitidaFora", "NOT NULL DEFAULT 0"),
         // The taxation beyond a taxable service with ISS only; NULL is the plain note's value.
         col("trib_issqn", "tribIssqn", "INTEGER NULL CHECK (\"trib_issqn\" IN (1, 2, 3, 4))"),
         col("tipo_imunidade", "tipoImunidade", "INTEGER NULL"),
         colunaTexto("pais_resultado", "paisResultado", true, 2, 2),
         col("desconto_incondicionado_centavos", "descontoIncondicionadoCentavos", "INTEGER NULL"),
         col("desconto_condicionado_centavos", "descontoCondicionadoCentavos", "INTEGER NULL"),
         colunaTexto("cst_pis_cofins", "cstPisCofins", true, 2, 2),
         col("aliquota_pis_escalada", "aliquotaPisEscalada", "INTEGER NULL"),
         col("aliquota_cofins_escalada", "aliquotaCofinsEscalada", "INTEGER NULL"),
         booleano("pis_cofins_retido", "pisCofinsRetido", "NULL"),
         col("retencao_cp_centavos", "retencaoCpCentavos", "INTEGER NULL"),
         col("retencao_irrf_centavos", "retencaoIrrfCentavos", "INTEGER NULL"),
         col("retencao_csll_centavos", "retencaoCsllCentavos", "INTEGER NULL"),
         col("subst_motivo", "substMotivo", "INTEGER NULL"),
         colunaTexto("subst_justificativa", "substJustificativa", true)},
        {}};
    return t;
}

// `status` starts at 1 here, as in the NotaEvento struct, while in notas it starts at 0. The
// reference has no cascade, so a note with events cannot be deleted while foreign_keys is on.
const TabelaDef& notaEventos() {
    static const TabelaDef t{
        "nota_eventos",
        {id(), referencia("nota_id", "notaId", "notas"), col("tipo", "tipo", "INTEGER NOT NULL"),
         col("status", "status", "INTEGER NOT NULL DEFAULT 1"),
         colunaTexto("justificativa", "justificativa", true),
         colunaTexto("codigo_resposta", "codigoResposta", true),
         colunaTexto("mensagem_resposta", "mensagemResposta", true),
         colunaTexto("xml_evento_path", "xmlEventoPath", true), dataHoraAgora("created_at", "createdAt")},
        {}};
    return t;
}

// The filter values are nullable, and `competencia` has no length limit here, unlike in notas.
// `quantidade_notas` is a stored number: nothing in the schema ties it to the rows of
// exportacao_notas.
const TabelaDef& exportacoes() {
    static const TabelaDef t{
        "exportacoes",
        {id(), referencia("empresa_id", "empresaId", "empresas"),
         col("ambiente", "ambiente", "INTEGER NOT NULL"),
         col("tipo_filtro", "tipoFiltro", "INTEGER NOT NULL"),
         colunaTexto("competencia", "competencia", true), col("data_inicio", "dataInicio", "INTEGER NULL"),
         col("data_fim", "dataFim", "INTEGER NULL"),
         col("quantidade_notas", "quantidadeNotas", "INTEGER NOT NULL"),
         colunaTexto("arquivo_zip_path", "arquivoZipPath", false),
         dataHoraAgora("exportada_em", "exportadaEm")},
        {}};
    return t;
}

// A pure link table without an id. The composite key stops a note from being listed twice in one
// export but lets it belong to several exports.
const TabelaDef& exportacaoNotas() {
    static const TabelaDef t{"exportacao_notas",
                             {referencia("exportacao_id", "exportacaoId", "exportacoes"),
                              referencia("nota_id", "notaId", "notas")},
                             {"PRIMARY KEY (\"exportacao_id\", \"nota_id\")"}};
    return t;
}

// `nota_id` is nullable so that an action without a note can be logged. An entry that does name a
// note blocks that note's deletion while foreign_keys is on.
const TabelaDef& logEntries() {
    static const TabelaDef t{
        "log_entries",
        {id(), col("acao", "acao", "INTEGER NOT NULL"), referencia("nota_id", "notaId", "notas", true),
         colunaTexto("detalhe", "detalhe", false), dataHoraAgora("ocorrida_em", "ocorridaEm")},
        {}};
    return t;
}

// The last NSU handled by the sync with the national data environment, per company and
// environment. Removing a company removes its rows.
const TabelaDef& sincronizacaoNsu() {
    // The composite key gives each environment of a company its own position. The cascade works
    // only on a connection with foreign_keys on, which Migracao::executar sets as its last step.
    static const TabelaDef t{
        "sincronizacao_nsu",
        {col("empresa_id", "empresaId", "INTEGER NOT NULL REFERENCES empresas (id) ON DELETE CASCADE"),
         col("ambiente", "ambiente", "INTEGER NOT NULL"),
         col("ultimo_nsu", "ultimoNsu", "INTEGER NOT NULL DEFAULT 0"),
         dataHoraAgora("atualizado_em", "atualizadoEm")},
        {"PRIMARY KEY (\"empresa_id\", \"ambiente\")"}};
    return t;
}

// Distributed documents the sync could not handle and passed over (unreadable, over the size
// limit, not verifiable), kept until a retry of their NSU handles them.
const TabelaDef& sincronizacaoPendencias() {
    // With `nsu` in the key, a document can be pending only once per company and environment, and
    // a plain second insert for it fails.
    static const TabelaDef t{
        "sincronizacao_pendencias",
        {col("empresa_id", "empresaId", "INTEGER NOT NULL REFERENCES empresas (id) ON DELETE CASCADE"),
         col("ambiente", "ambiente", "INTEGER NOT NULL"), col("nsu", "nsu", "INTEGER NOT NULL"),
         colunaTexto("motivo", "motivo", false), dataHoraAgora("registrada_em", "registradaEm")},
        {"PRIMARY KEY (\"empresa_id\", \"ambiente\", \"nsu\")"}};
    return t;
}

// A company's outgoing mail settings (the SMTP password lives in the keyring, never here).
const TabelaDef& emailConfig() {
    // The company reference is itself the primary key, so a company has at most one row and no
    // separate id is needed.
    static const TabelaDef t{
        "email_config",
        {col("empresa_id", "empresaId",
             "INTEGER NOT NULL PRIMARY KEY REFERENCES empresas (id) ON DELETE CASCADE"),
         colunaTexto("servidor", "servidor", false), col("porta", "porta", "INTEGER NOT NULL"),
         col("seguranca", "seguranca", "INTEGER NOT NULL CHECK (\"seguranca\" IN (0, 1, 2))"),
         colunaTexto("usuario", "usuario", true), colunaTexto("remetente_nome", "remetenteNome", false),
         colunaTexto("remetente_email", "remetenteEmail", false),
         colunaTexto("responder_para", "responderPara", true),
         colunaTexto("assunto_modelo", "assuntoModelo", false),
         colunaTexto("corpo_modelo", "corpoModelo", false),
         booleano("envio_automatico", "envioAutomatico", "NOT NULL DEFAULT 0"),
         dataHoraAgora("atualizado_em", "atualizadoEm")},
        {}};
    return t;
}

// The outbox: one row per requested send, written before the send starts. The Message-ID is
// fixed at that moment and kept on every retry.
const TabelaDef& emailEnvios() {
    // UNIQUE on `message_id` means a retry has to update its row, as a second row with the same
    // Message-ID is refused. The two time columns with default 0 are never NULL, so comparing them
    // with a time needs no NULL test. The index on `nota_id` stays out of Migracao::_createIndexes
    // because the version 10 step also runs that, before this table exists in an older file.
    static const TabelaDef t{
        "email_envios",
        {id(), col("nota_id", "notaId", "INTEGER NOT NULL REFERENCES notas (id) ON DELETE CASCADE"),
         col("tipo", "tipo", "INTEGER NOT NULL"), colunaTexto("destinatarios", "destinatarios", false),
         colunaTexto("message_id", "messageId", false), col("status", "status", "INTEGER NOT NULL DEFAULT 0"),
         col("tentativas", "tentativas", "INTEGER NOT NULL DEFAULT 0"),
         col("proxima_tentativa", "proximaTentativa", "INTEGER NOT NULL DEFAULT 0"),
         col("reservado_ate", "reservadoAte", "INTEGER NOT NULL DEFAULT 0"),
         colunaTexto("ultimo_erro", "ultimoErro", true), dataHoraAgora("criado_em", "criadoEm"),
         col("enviado_em", "enviadoEm", "INTEGER NULL")},
        {"UNIQUE (\"message_id\")"}};
    return t;
}

// Where the automatic backups go and how many recent ones are kept: one row (id 1), absent
// until the user chooses a folder.
const TabelaDef& backupConfig() {
    // The CHECK on a primary key limits the table to a single row. `pasta` may be NULL.
    static const TabelaDef t{"backup_config",
                             {col("id", "id", "INTEGER NOT NULL PRIMARY KEY CHECK (\"id\" = 1)"),
                              colunaTexto("pasta", "pasta", true, 1, 4096),
                              col("manter_ultimos", "manterUltimos", "INTEGER NOT NULL DEFAULT 30")},
                             {}};
    return t;
}

// Used by Migracao::criarTudo for new files, with referenced tables ahead of those that refer to
// them. The upgrade path does not go through this list: a new table needs an entry here, a step of
// its own in atualizarDe and a higher kVersaoAtual.
const std::vector<const TabelaDef*>& todas() {
    static const std::vector<const TabelaDef*> lista{&empresas(),
                                                     &certificadoMeta(),
                                                     &tomadores(),
                                                     &servicos(),
                                                     &notas(),
                                                     &notaEventos(),
                                                     &exportacoes(),
                                                     &exportacaoNotas(),
                                                     &logEntries(),
                                                     &sincronizacaoNsu(),
                                                     &sincronizacaoPendencias(),
                                                     &emailConfig(),
                                                     &emailEnvios(),
                                                     &backupConfig()};
    return lista;
}

}  // namespace tabelas

// Consumes 18 columns from `inicio`, in the order of `empresas()`. Nullable columns are read as
// std::optional, so NULL stays distinct from zero or empty text. When a column is added to the
// definition, its read belongs at the same place in this sequence.
Empresa lerEmpresa(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    Empresa e;
    e.id = l.prox<std::int64_t>();
    e.cnpj = l.prox<std::string>();
    e.razaoSocial = l.prox<std::string>();
    e.inscricaoMunicipal = l.prox<std::optional<std::string>>();
    e.codigoMunicipioIbge = l.prox<std::string>();
    e.opcaoSimplesNacional = l.prox<int>();
    e.regimeApuracaoSimplesNacional = l.prox<std::optional<int>>();
    e.regimeEspecialTributacao = l.prox<std::optional<int>>();
    e.pTotTribSnEscalada = l.prox<std::optional<std::int64_t>>();
    e.email = l.prox<std::string>();
    e.telefone = l.prox<std::optional<std::string>>();
    e.ambienteAtivo = l.prox<int>();
    e.serieDps = l.prox<std::string>();
    e.ultimaNfseEmitida = l.prox<std::optional<std::int64_t>>();
    e.imExigidaMunicipio = l.prox<std::optional<bool>>();
    e.ativa = l.prox<bool>();
    e.createdAt = l.prox<DataHora>();
    e.updatedAt = l.prox<DataHora>();
    return e;
}

CertificadoMetaData lerCertificadoMeta(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    CertificadoMetaData c;
    c.id = l.prox<std::int64_t>();
    c.empresaId = l.prox<std::int64_t>();
    c.subjectCn = l.prox<std::string>();
    // Three neighbouring columns share one type here, so swapping two of these reads would compile
    // and silently mix up the dates.
    c.validoDe = l.prox<DataHora>();
    c.validoAte = l.prox<DataHora>();
    c.importadoEm = l.prox<DataHora>();
    c.storageKey = l.prox<std::string>();
    return c;
}

// Consumes 22 columns although the struct has 21 fields, because the search name is read and
// dropped.
Tomadore lerTomadore(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    Tomadore t;
    t.id = l.prox<std::int64_t>();
    t.empresaId = l.prox<std::int64_t>();
    t.documento = l.prox<std::string>();
    t.tipoDocumento = l.prox<int>();
    t.nomeRazaoSocial = l.prox<std::string>();
    t.logradouro = l.prox<std::string>();
    t.numero = l.prox<std::string>();
    t.complemento = l.prox<std::optional<std::string>>();
    t.bairro = l.prox<std::string>();
    t.codigoMunicipioIbge = l.prox<std::string>();
    t.cep = l.prox<std::string>();
    t.uf = l.prox<std::string>();
    t.email = l.prox<std::optional<std::string>>();
    t.ativo = l.prox<bool>();
    t.createdAt = l.prox<DataHora>();
    t.updatedAt = l.prox<DataHora>();
    // The discarded read must stay: it moves the reader past the column, and without it `paisIso`
    // would receive the search name. The struct has no such field because the value is derived
    // from the name.
    l.prox<std::string>();  // nome_busca
    t.paisIso = l.prox<std::optional<std::string>>();
    t.motivoSemNif = l.prox<std::optional<int>>();
    t.codigoPostalExterior = l.prox<std::optional<std::string>>();
    t.cidadeExterior = l.prox<std::optional<std::string>>();
    t.estadoProvinciaExterior = l.prox<std::optional<std::string>>();
    return t;
}

Servico lerServico(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    Servico s;
    s.id = l.prox<std::int64_t>();
    s.empresaId = l.prox<std::int64_t>();
    s.descricao = l.prox<std::string>();
    s.codigoNbs = l.prox<std::string>();
    s.codigoTributacaoNacionalIss = l.prox<std::string>();
    s.valorPadraoCentavos = l.prox<std::int64_t>();
    s.ativo = l.prox<bool>();
    s.createdAt = l.prox<DataHora>();
    s.updatedAt = l.prox<DataHora>();
    return s;
}

// Consumes 46 columns from `inicio`, in the order of `notas()`. The ones from `trib_issqn` to
// `retencao_csll_centavos` go into the nested `tributacao`.
Nota lerNota(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    Nota n;
    n.id = l.prox<std::int64_t>();
    n.empresaId = l.prox<std::int64_t>();
    n.ambiente = l.prox<int>();
    n.status = l.prox<int>();
    n.chaveAcesso = l.prox<std::optional<std::string>>();
    n.idDps = l.prox<std::optional<std::string>>();
    n.serieDps = l.prox<std::string>();
    n.numeroDps = l.prox<std::int64_t>();
    n.competencia = l.prox<std::string>();
    n.tomadorId = l.prox<std::int64_t>();
    n.servicoId = l.prox<std::optional<std::int64_t>>();
    n.descricaoServico = l.prox<std::string>();
    n.codigoNbs = l.prox<std::string>();
    n.codigoTribIss = l.prox<std::string>();
    n.codigoMunicipioIbgePrestacao = l.prox<std::optional<std::string>>();
    n.valorCentavos = l.prox<std::int64_t>();
    // Kept optional because notes stored before the column existed hold NULL, which is not the
    // same as "not withheld".
    n.issRetido = l.prox<std::optional<bool>>();
    n.baseIssCentavos = l.prox<std::optional<std::int64_t>>();
    n.aliquotaIssEscalada = l.prox<std::optional<std::int64_t>>();
    n.issRetidoCentavos = l.prox<std::optional<std::int64_t>>();
    n.valorLiquidoCentavos = l.prox<std::optional<std::int64_t>>();
    n.observacoes = l.prox<std::optional<std::string>>();
    n.notaOriginalId = l.prox<std::optional<std::int64_t>>();
    n.xmlDpsPath = l.prox<std::optional<std::string>>();
    n.xmlNfsePath = l.prox<std::optional<std::string>>();
    n.danfsePdfPath = l.prox<std::optional<std::string>>();
    n.motivoRejeicaoCodigo = l.prox<std::optional<std::string>>();
    n.motivoRejeicaoMsg = l.prox<std::optional<std::string>>();
    n.emitidaEm = l.prox<std::optional<DataHora>>();
    n.createdAt = l.prox<DataHora>();
    n.updatedAt = l.prox<DataHora>();
    n.emitidaFora = l.prox<bool>();
    // A reference, so the reads below fill the note itself; a copy would be lost on return.
    TributacaoNota& t = n.tributacao;
    // NULL, as in notes stored before the column existed, becomes the ordinary taxable kind, so
    // callers never have to handle a missing one.
    t.tribIssqn = l.prox<std::optional<int>>().value_or(kTribIssqnTributavel);
    t.tipoImunidade = l.prox<std::optional<int>>();
    t.paisResultado = l.prox<std::optional<std::string>>();
    t.descontoIncondicionadoCentavos = l.prox<std::optional<std::int64_t>>();
    t.descontoCondicionadoCentavos = l.prox<std::optional<std::int64_t>>();
    t.cstPisCofins = l.prox<std::optional<std::string>>();
    t.aliquotaPisEscalada = l.prox<std::optional<std::int64_t>>();
    t.aliquotaCofinsEscalada = l.prox<std::optional<std::int64_t>>();
    // Here NULL is folded into false, unlike `issRetido` above. Reading such a note and writing it
    // back as false would change the stored NULL to 0.
    t.pisCofinsRetido = l.prox<std::optional<bool>>().value_or(false);
    t.retencaoCpCentavos = l.prox<std::optional<std::int64_t>>();
    t.retencaoIrrfCentavos = l.prox<std::optional<std::int64_t>>();
    t.retencaoCsllCentavos = l.prox<std::optional<std::int64_t>>();
    // The last two columns belong to the note itself again, not to its taxation.
    n.substMotivo = l.prox<std::optional<int>>();
    n.substJustificativa = l.prox<std::optional<std::string>>();
    return n;
}

NotaEvento lerNotaEvento(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    NotaEvento e;
    e.id = l.prox<std::int64_t>();
    e.notaId = l.prox<std::int64_t>();
    e.tipo = l.prox<int>();
    e.status = l.prox<int>();
    e.justificativa = l.prox<std::optional<std::string>>();
    e.codigoResposta = l.prox<std::optional<std::string>>();
    e.mensagemResposta = l.prox<std::optional<std::string>>();
    e.xmlEventoPath = l.prox<std::optional<std::string>>();
    e.createdAt = l.prox<DataHora>();
    return e;
}

// Follows the order of `exportacoes()`. The exported notes are not loaded here; they are separate
// rows read with lerExportacaoNota.
Exportacoe lerExportacoe(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    Exportacoe e;
    e.id = l.prox<std::int64_t>();
    e.empresaId = l.prox<std::int64_t>();
    e.ambiente = l.prox<int>();
    e.tipoFiltro = l.prox<int>();
    e.competencia = l.prox<std::optional<std::string>>();
    e.dataInicio = l.prox<std::optional<DataHora>>();
    e.dataFim = l.prox<std::optional<DataHora>>();
    e.quantidadeNotas = l.prox<std::int64_t>();
    e.arquivoZipPath = l.prox<std::string>();
    e.exportadaEm = l.prox<DataHora>();
    return e;
}

// Both ids have the same type, so only the order of the reads tells the export from the note.
ExportacaoNota lerExportacaoNota(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    ExportacaoNota e;
    e.exportacaoId = l.prox<std::int64_t>();
    e.notaId = l.prox<std::int64_t>();
    return e;
}

LogEntry lerLogEntry(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    LogEntry e;
    e.id = l.prox<std::int64_t>();
    e.acao = l.prox<int>();
    e.notaId = l.prox<std::optional<std::int64_t>>();
    e.detalhe = l.prox<std::string>();
    e.ocorridaEm = l.prox<DataHora>();
    return e;
}

// Has no id to read: company and environment together identify the row.
SincronizacaoNsu lerSincronizacaoNsu(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    SincronizacaoNsu s;
    s.empresaId = l.prox<std::int64_t>();
    s.ambiente = l.prox<int>();
    s.ultimoNsu = l.prox<std::int64_t>();
    s.atualizadoEm = l.prox<DataHora>();
    return s;
}

// `nsu` follows company and environment, matching the three-part key of the table.
SincronizacaoPendencia lerSincronizacaoPendencia(const LinhaDb& linha, std::size_t inicio) {
    Leitor l(linha, inicio);
    SincronizacaoPendencia p;
    p.empresaId = l.prox<std::int64_t>();
    p.ambiente = l.prox<int>();
    p.nsu = l.prox<std::int64_t>();
    p.motivo = l.prox<std::string>();
    p.registradaEm = l.prox<DataHora>();
    return p;
}

// An unknown code gives a neutral label instead of an error, so a row with an unexpected value can
// still be shown.
std::string rotuloAmbiente(int ambiente) {
    switch (ambiente) {
        case 1:
            return "Produção";
        case 2:
            return "Homologação";
        default:
            return "Desconhecido";
    }
}

// The codes are the stored values of `notas.status`: 0, the column's default, is a draft. A new
// status needs a case here, or it is shown as "Desconhecido".
std::string rotuloStatusNota(int status) {
    switch (status) {
        case 0:
            return "Rascunho";
        case 1:
            return "Enviando";
        case 2:
            return "Autorizada";
        case 3:
            return "Rejeitada";
        case 4:
            return "Cancelada";
        case 5:
            return "Substituída";
        default:
            return "Desconhecido";
    }
}

}  // namespace quenora
