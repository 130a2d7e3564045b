/*
 * Reads and writes notes while holding them to a status machine and keeping their file paths
 * relative in the database. Writes that carry paths make them relative on the way in, and reads
 * resolve them against the current documents folder. Changes that depend on a note's status read
 * it and write inside one transaction, so the check and the change see the same row. The filtered
 * list picks its starting table and index from the filters given, then sorts in memory.
 */
#include "data/repositories/nota_repo.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include "core/errors/app_exception.h"
#include "core/utils/texto.h"
#include "core/validators/cadastro_validator.h"
#include "data/db/caminho_documento.h"
#include "data/repositories/notas_por_competencia.h"
#include "data/repositories/paginacao_notas.h"
#include "data/repositories/regras_cadastro.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

// The status machine: 0 Rascunho, 1 Enviando, 2 Autorizada, 3 Rejeitada, 4 Cancelada,
// 5 Substituída. Cancelled, substituted and unknown statuses never change again.
bool transicaoPermitida(int atual, int novo) {
    // A draft may go straight to 2 or 3 without passing through 1, and a rejected note may return
    // to draft. Repeating the status is allowed only for 0 and 3: writing 3 over 3 passes, writing
    // 2 over 2 is refused.
    switch (atual) {
        case 0:
            return novo == 0 || novo == 1 || novo == 2 || novo == 3;
        case 1:
            return novo == 2 || novo == 3;
        case 2:
            return novo == 4 || novo == 5;
        case 3:
            return novo == 0 || novo == 3;
        default:
            return false;
    }
}

// Status 2 counts here although it can still move to 4 or 5: atualizar asks this only when no new
// status is given, so an authorised note's fields are locked unless the same call also moves its
// status.
bool statusTerminal(int status) {
    return status == 2 || status == 4 || status == 5;
}
bool statusExcluivel(int status) {
    return status == 0 || status == 3;
}

// The LEFT JOIN keeps notes without a customer; their customer columns come back NULL.
constexpr const char* kNotasComTomador =
    "\"notas\" LEFT JOIN \"tomadores\" ON \"tomadores\".\"id\" = \"notas\".\"tomador_id\"";

// SQLite does not reorder a CROSS JOIN, so the customers stay the outer loop and the index finds
// each one's notes. INDEXED BY makes the statement fail if that index is missing or cannot be
// used, so renaming it or changing its columns means checking this text too.
constexpr const char* kTomadoresComNotas =
    "\"tomadores\" CROSS JOIN \"notas\" INDEXED BY \"idx_notas_tomador_empresa_ambiente\" ON "
    "\"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
constexpr const char* kNotasPorCompetenciaComTomador =
    "\"notas\" INDEXED BY \"idx_notas_empresa_ambiente_competencia\" LEFT JOIN \"tomadores\" ON "
    "\"tomadores\".\"id\" = \"notas\".\"tomador_id\"";

std::string selectNotas(AppDatabase& db) {
    return "SELECT " + db.notas().colunasSelect() + " FROM \"notas\"";
}

// The note joined with its customer, for the note's own row.
std::string selectNotasComTomador(AppDatabase& db, const std::string& colunasTomador) {
    // The note's columns come first and the customer's follow, so the customer starts at an index
    // equal to the number of note columns. obterPorIdComTomador depends on this order.
    return "SELECT " + db.notas().colunasSelect() + ", " + colunasTomador + " FROM " + kNotasComTomador;
}

// The note's files are stored relative to the documents folder, whoever wrote the path, and
// read back resolved against the folder of the moment.
NotasCompanion comCaminhosRelativos(NotasCompanion dados) {
    // Each path has two levels of absence. An absent field is left out of the write and a present
    // NULL clears the column, so both pass through untouched; only a real path is converted. The
    // parameter is a copy, so the caller's values keep their original paths.
    const auto pasta = configuracoes::pastaDocumentos();
    for (auto* campo : {&dados.xmlDpsPath, &dados.xmlNfsePath, &dados.danfsePdfPath}) {
        if (*campo && **campo) {
            **campo = caminho_documento::paraGravar(***campo, pasta);
        }
    }
    return dados;
}

Nota notaDaLinha(const LinhaDb& linha) {
    return caminho_documento::comArquivosResolvidos(lerNota(linha), configuracoes::pastaDocumentos());
}

// An empty text must count as no filter: searching customer names with "%%" would still drop the
// notes without a customer.
bool preenchido(const std::optional<std::string>& filtro) {
    return filtro && !filtro->empty();
}

// Newest first, ties by id (unique, so the order is total). Sorted here on small keys, then each
// note moved once into its place, in place: SQLite's sorter would copy and compare whole rows of
// every column, and a second list would touch as much fresh memory again.
void ordenarMaisNovasPrimeiro(std::vector<NotaComTomador>& notas) {
    // Each key carries the note's present position as its third part, which tells after the sort
    // where the note must come from.
    std::vector<std::tuple<DataHora, std::int64_t, std::size_t>> chaves;
    chaves.reserve(notas.size());
    for (std::size_t i = 0; i < notas.size(); ++i) {
        chaves.emplace_back(notas[i].nota.createdAt, notas[i].nota.id, i);
    }
    std::sort(chaves.begin(), chaves.end(), std::greater<>());
    // origem[i]: where the note that belongs at i is now. Each cycle of the permutation is
    // followed once, with one note held aside.
    std::vector<std::size_t> origem(notas.size());
    for (std::size_t i = 0; i < notas.size(); ++i) {
        origem[i] = std::get<2>(chaves[i]);
    }
    // With notes A, B, C created on days 1, 3, 2, the sorted keys give origem = [1, 2, 0]. A is
    // set aside, B moves to 0, C moves to 1, and the next source is the start of the cycle, so A
    // goes into 2: B, C, A.
    for (std::size_t inicio = 0; inicio < notas.size(); ++inicio) {
        if (origem[inicio] == inicio) {
            continue;
        }
        NotaComTomador retirada = std::move(notas[inicio]);
        std::size_t vaga = inicio;
        while (origem[vaga] != inicio) {
            const std::size_t de = origem[vaga];
            notas[vaga] = std::move(notas[de]);
            // Marks the place as settled, so the outer loop skips it later. The source was read
            // into "de" first because this line overwrites it.
            origem[vaga] = vaga;
            vaga = de;
        }
        notas[vaga] = std::move(retirada);
        origem[vaga] = vaga;
    }
}

}  // namespace

NotaRepo::NotaRepo(std::shared_ptr<AppDatabase> db, FonteAgora agora)
    : _db(std::move(db)), _agora(std::move(agora)) {}

std::int64_t NotaRepo::inserir(NotasCompanion dados) {
    // Overwrites whatever status the caller set, so a new note cannot enter the table past the
    // status machine. It comes before the validation, which therefore sees the values with the
    // status that will be stored.
    dados.status = 0;
    regras_cadastro::validarNota(dados);
    return _db->insert(_db->notas(), comCaminhosRelativos(std::move(dados)).valores());
}

std::optional<Nota> NotaRepo::obterPorId(std::int64_t id) {
    const auto linha = _db->selectUm(selectNotas(*_db) + " WHERE \"id\" = ?", {id});
    return linha ? std::optional(notaDaLinha(*linha)) : std::nullopt;
}

std::optional<Nota> NotaRepo::obterSubstituta(std::int64_t notaOriginalId) {
    const auto linha = _db->selectUm(
        selectNotas(*_db) + " WHERE \"nota_original_id\" = ? ORDER BY \"id\" DESC LIMIT 1", {notaOriginalId});
    return linha ? std::optional(notaDaLinha(*linha)) : std::nullopt;
}

std::optional<NotaDetalhe> NotaRepo::obterPorIdComTomador(std::int64_t id) {
    const auto linha = _db->selectUm(
        selectNotasComTomador(*_db, _db->tomadores().colunasSelect()) + " WHERE \"notas\".\"id\" = ?", {id});
    if (!linha) {
        return std::nullopt;
    }
    // A LEFT JOIN without a match fills the customer's side with NULL, so a NULL in its first
    // column is taken as no customer. That column must therefore be one that a stored customer
    // never leaves NULL.
    const auto inicioTomador = _db->notas().colunas.size();
    const bool semTomador = std::holds_alternative<std::monostate>((*linha)[inicioTomador]);
    return NotaDetalhe{notaDaLinha(*linha),
                       semTomador ? std::nullopt : std::optional(lerTomadore(*linha, inicioTomador))};
}

// Both callers run this inside their transaction and before their update, so a refused change has
// written nothing.
void NotaRepo::_validarTransicao(int atual, int novo) {
    if (!transicaoPermitida(atual, novo)) {
        throw NotaStatusException(
            "Transição de status inválida: " + rotuloStatusNota(atual) + " → " + rotuloStatusNota(novo) + ".",
            {.code = "STATUS_TRANSICAO_INVALIDA"});
    }
}

bool NotaRepo::atualizar(std::int64_t id, const NotasCompanion& dados) {
    regras_cadastro::validarNota(dados);
    // The status read and the update share one transaction, so the status cannot change between
    // the check and the write.
    return _db->transaction([&] {
        const auto nota = obterPorId(id);
        if (!nota) {
            return false;
        }
        // For a note in status 2, a call with status 4 passes and may write other fields along
        // with it, a call without a status is refused as terminal, and a call with status 2 is
        // refused as a transition.
        if (dados.status) {
            _validarTransicao(nota->status, *dados.status);
        } else if (statusTerminal(nota->status)) {
            throw NotaStatusException("Nota " + rotuloStatusNota(nota->status) + " não pode ser alterada.",
                                      {.code = "STATUS_TERMINAL"});
        }
        // Only the fields present in the data are written, so updated_at changes only if the
        // caller supplies it, unlike in atualizarStatus.
        return _db->update(_db->notas(), comCaminhosRelativos(dados).valores(), "\"id\" = ?", {id}) > 0;
    });
}

void NotaRepo::atualizarStatus(std::int64_t id, int novo) {
    _db->transaction([&] {
        const auto nota = obterPorId(id);
        // A missing note is an error here, whereas atualizar returns false and excluir simply
        // returns.
        if (!nota) {
            throw NotaStatusException("Nota não encontrada para atualização de status.",
                                      {.code = "NOTA_NAO_ENCONTRADA"});
        }
        _validarTransicao(nota->status, novo);
        NotasCompanion dados;
        dados.status = novo;
        dados.updatedAt = _agora();
        _db->update(_db->notas(), dados.valores(), "\"id\" = ?", {id});
    });
}

// Writes only the PDF path and the update time, with no status check, so the path can be stored on
// an authorised note, which atualizar refuses without a status change. Returns the number of rows
// changed, 0 when the id does not exist.
int NotaRepo::atualizarPaths(std::int64_t id, const std::string& danfsePdfPath) {
    NotasCompanion dados;
    dados.danfsePdfPath = Nulavel<std::string>(danfsePdfPath);
    dados.updatedAt = _agora();
    return _db->update(_db->notas(), comCaminhosRelativos(std::move(dados)).valores(), "\"id\" = ?", {id});
}

void NotaRepo::excluir(std::int64_t id) {
    _db->transaction([&] {
        const auto nota = obterPorId(id);
        if (!nota) {
            return;
        }
        // Checked before the first removal, so a refusal leaves the events, export links and log
        // entries as they were.
        if (!statusExcluivel(nota->status)) {
            throw NotaStatusException("Nota " + rotuloStatusNota(nota->status) +
                                          " não pode ser excluída. Apenas rascunho/rejeitada são excluíveis.",
                                      {.code = "STATUS_NAO_EXCLUIVEL"});
        }
        // Rows that refer to the note are removed or detached before the note itself, so at no
        // step does one of them name a note that is gone.
        _db->remove(_db->notaEventos(), "\"nota_id\" = ?", {id});
        // A substituting draft is named by a log entry, an exported draft by its export
        // link: the log keeps its text without the note, the export loses the link.
        _db->remove(_db->exportacaoNotas(), "\"nota_id\" = ?", {id});
        LogEntriesCompanion semNota;
        // The empty emplace makes the field present but NULL, which writes NULL to the column.
        // Without it the field would be absent and the log entries would keep the id.
        semNota.notaId.emplace();
        _db->update(_db->logEntries(), semNota.valores(), "\"nota_id\" = ?", {id});
        _db->remove(_db->notas(), "\"id\" = ?", {id});
    });
}

// The origin, conditions and order are joined into the SQL as they are, so they must be text built
// by this class; values from outside belong in the parameters.
std::vector<NotaComTomador> NotaRepo::_listarComTomador(const char* origem, const std::string& condicoes,
                                                        const Parametros& parametros, const char* ordem) {
    const auto colunaNome = _db->notas().colunas.size();
    // Read once for the whole list rather than for each row.
    const auto pasta = configuracoes::pastaDocumentos();
    std::vector<NotaComTomador> notas;
    // Streamed: lists can hold tens of thousands of notes, so rows are read straight into notes.
    _db->selectCada("SELECT " + _db->notas().colunasSelect() + ", \"tomadores\".\"nome_razao_social\" FROM " +
                        origem + " WHERE " + condicoes + (ordem ? std::string(" ORDER BY ") + ordem : ""),
                    parametros, [&](const LinhaDb& linha) {
                        notas.push_back({caminho_documento::comArquivosResolvidos(lerNota(linha), pasta),
                                         linha.ler<std::optional<std::string>>(colunaNome)});
                    });
    return notas;
}

std::vector<NotaComTomador> NotaRepo::listarPorAmbienteComTomador(
    int ambiente, std::int64_t empresaId, const std::optional<std::string>& competencia,
    const std::optional<std::string>& tomador) {
    // No value means no competência filter; an empty list means the filter matched nothing. The
    // early return below keeps the two apart, and also keeps an empty list from naFaixa, which
    // takes its first and last elements.
    std::optional<std::vector<std::string>> competencias;
    if (preenchido(competencia)) {
        // The LIKE runs on the company's few distinct competências; the notes are then found by
        // exact value, the same rows as a LIKE on every note.
        competencias = NotasPorCompetencia::queCasam(*_db, empresaId, ambiente, *competencia);
        if (competencias->empty()) {
            return {};
        }
    }
    // Conditions and parameters grow together, because each question mark takes the next value.
    // For company 7, environment 2 and the competências 2025-01 and 2025-02 without a name, the
    // conditions end in IN (?, ?) and the values are 7, 2, 2025-01, 2025-02.
    Parametros parametros{empresaId, std::int64_t{ambiente}};
    std::string condicoes = "\"notas\".\"empresa_id\" = ? AND \"notas\".\"ambiente\" = ?";
    const char* origem = kNotasComTomador;
    if (preenchido(tomador)) {
        // A name filter drops the notes without a customer anyway, so the join may start from
        // the customers whose name matches and find their notes of the company and environment
        // (and competência) in the index, reading only those rows.
        origem = kTomadoresComNotas;
        condicoes += " AND \"tomadores\".\"nome_busca\" LIKE ?";
        // The text is folded by dobrarParaBusca because it is compared with nome_busca, not with
        // the name shown in the list.
        parametros.emplace_back("%" + texto::dobrarParaBusca(*tomador) + "%");
        if (competencias) {
            // The range uses the first and last competência as its bounds, so the list must be in
            // ascending order. queCasam builds it by stepping from each value to the next larger
            // one.
            condicoes += " AND " + NotasPorCompetencia::naFaixa(*competencias, parametros);
        }
    } else if (competencias) {
        // Only the matching competências' entries of the index are read.
        origem = kNotasPorCompetenciaComTomador;
        condicoes += " AND " + NotasPorCompetencia::emLista(*competencias, parametros);
    }
    // No SQL order is asked for, since the rows arrive in the order of whichever index was used
    // and are sorted next.
    auto notas = _listarComTomador(origem, condicoes, parametros, nullptr);
    ordenarMaisNovasPrimeiro(notas);
    return notas;
}

std::vector<NotaComTomador> NotaRepo::listarPorIntervaloComTomador(int ambiente, DataHora dataInicio,
                                                                   DataHora dataFim, std::int64_t empresaId) {
    // The ordering is left to SQLite here. If the start is later than the end, BETWEEN matches
    // nothing and the list is empty.
    return _listarComTomador(
        kNotasComTomador,
        "\"notas\".\"empresa_id\" = ? AND \"notas\".\"ambiente\" = ? AND "
        "\"notas\".\"created_at\" BETWEEN ? AND ?",
        {empresaId, std::int64_t{ambiente}, paraValorDb(dataInicio), paraValorDb(dataFim)},
        "\"notas\".\"created_at\" ASC, \"notas\".\"id\" ASC");
}

PaginacaoNotas NotaRepo::paginar(ConsultaNotas consulta) {
    return PaginacaoNotas(_db, std::move(consulta));
}

// Writes the same table as NotaEventoRepo, so events added through either class appear in the
// lists of both.
std::int64_t NotaRepo::registrarEvento(const NotaEventosCompanion& dados) {
    return _db->insert(_db->notaEventos(), dados.valores());
}

std::vector<NotaEvento> NotaRepo::listarEventos(std::int64_t notaId) {
    std::vector<NotaEvento> eventos;
    for (const auto& linha : _db->select("SELECT " + _db->notaEventos().colunasSelect() +
                                             " FROM \"nota_eventos\" WHERE \"nota_id\" = ? ORDER BY \"id\"",
                                         {notaId})) {
        eventos.push_back(lerNotaEvento(linha));
    }
    return eventos;
}

std::int64_t NotaRepo::contarPorServico(std::int64_t servicoId) {
    // COUNT without grouping returns one row even when nothing matches, so the result is read
    // without testing for a missing row.
    return _db->selectUm("SELECT COUNT(*) FROM \"notas\" WHERE \"servico_id\" = ?", {servicoId})
        ->ler<std::int64_t>(0);
}

std::int64_t NotaRepo::contarPorTomador(std::int64_t tomadorId) {
    return _db->selectUm("SELECT COUNT(*) FROM \"notas\" WHERE \"tomador_id\" = ?", {tomadorId})
        ->ler<std::int64_t>(0);
}

std::int64_t NotaRepo::proximoNumeroDps(const std::string& serie, int ambiente, std::int64_t empresaId) {
    // MAX over no notes still returns one row, holding NULL, hence the optional read: an empty
    // counter gives 0 and then number 1, while a largest number of 41 gives 42. Nothing is
    // reserved, so a caller that goes on to insert should do both inside one transaction.
    const auto maior = _db->selectUm(
                              "SELECT MAX(\"numero_dps\") FROM \"notas\" "
                              "WHERE \"empresa_id\" = ? AND \"serie_dps\" = ? AND \"ambiente\" = ?",
                              {empresaId, serie, std::int64_t{ambiente}})
                           ->ler<std::optional<std::int64_t>>(0);
    return CadastroValidator::numeroDpsSeguinte(maior.value_or(0));
}

std::optional<Nota> NotaRepo::obterPorChaveAcesso(const std::string& chaveAcesso) {
    const auto linha = _db->selectUm(selectNotas(*_db) + " WHERE \"chave_acesso\" = ?", {chaveAcesso});
    return linha ? std::optional(notaDaLinha(*linha)) : std::nullopt;
}

std::optional<Nota> NotaRepo::obterPorNumeracao(std::int64_t empresaId, int ambiente,
                                                const std::string& serie, std::int64_t numeroDps) {
    // At most nine digits keeps the conversion to an integer far from overflow. Any other series
    // is compared only as text.
    const bool numerica =
        !serie.empty() && serie.size() <= 9 &&
        std::all_of(serie.begin(), serie.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Series "00001" becomes 1 and matches a stored "1" or "001". For a series such as "A1" the
    // flag is 0, which switches the numeric branch off, and -1 only fills the last parameter. The
    // GLOB test is needed because SQLite casts text by its leading digits: a stored "12X" would
    // otherwise count as 12.
    const auto linha = _db->selectUm(
        selectNotas(*_db) +
            " WHERE \"empresa_id\" = ? AND \"ambiente\" = ? AND \"numero_dps\" = ? AND (\"serie_dps\" = ? OR "
            "(? AND \"serie_dps\" <> '' AND \"serie_dps\" NOT GLOB '*[^0-9]*' AND "
            "CAST(\"serie_dps\" AS INTEGER) = ?)) ORDER BY \"id\"",
        {empresaId, std::int64_t{ambiente}, numeroDps, serie, std::int64_t{numerica ? 1 : 0},
         numerica ? std::stoll(serie) : std::int64_t{-1}});
    return linha ? std::optional(notaDaLinha(*linha)) : std::nullopt;
}

std::optional<Nota> NotaRepo::obterPorIdDps(std::int64_t empresaId, int ambiente, const std::string& idDps) {
    const auto linha =
        _db->selectUm(selectNotas(*_db) +
                          " WHERE \"empresa_id\" = ? AND \"ambiente\" = ? AND \"id_dps\" = ? ORDER BY \"id\"",
                      {empresaId, std::int64_t{ambiente}, idDps});
    return linha ? std::optional(notaDaLinha(*linha)) : std::nullopt;
}

std::vector<Nota> NotaRepo::listarEnvioPendente(std::int64_t empresaId, int ambiente,
                                                const std::string& codigoNaoConfirmado) {
    std::vector<Nota> notas;
    // A draft with neither the code nor an access key is left out, since comparing a NULL code is
    // not true. The environment is bound before the company here, following the order of the
    // question marks.
    for (const auto& linha :
         _db->select(selectNotas(*_db) +
                         " WHERE \"ambiente\" = ? AND \"status\" = 0 AND \"empresa_id\" = ? AND "
                         "(\"motivo_rejeicao_codigo\" = ? OR \"chave_acesso\" IS NOT NULL) ORDER BY \"id\"",
                     {std::int64_t{ambiente}, empresaId, codigoNaoConfirmado})) {
        notas.push_back(notaDaLinha(linha));
    }
    return notas;
}

}  // namespace quenora
