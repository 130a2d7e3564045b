#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/rows.h"
#include "data/repositories/fonte_agora.h"

namespace quenora {

// A note with its customer row (none when the customer is missing).
struct NotaDetalhe {
    Nota nota;
    std::optional<Tomadore> tomador;

    bool operator==(const NotaDetalhe&) const = default;
};

// A note with its customer's name, for lists.
struct NotaComTomador {
    Nota nota;
    std::optional<std::string> tomadorNome;

    bool operator==(const NotaComTomador&) const = default;
};

// The notes list's query: a company's notes in one environment, each filter applied when given
// and not empty (LIKE "%text%", the text unchanged), newest first (creation time, then id).
struct ConsultaNotas {
    int ambiente = 2;
    std::int64_t empresaId = 0;
    std::optional<std::string> competencia;
    std::optional<std::string> tomador;

    bool operator==(const ConsultaNotas&) const = default;
};

class PaginacaoNotas;

// Every read and write of `notas`. Status changes go only through here, checked against the
// status machine.
class NotaRepo {
  public:
    explicit NotaRepo(std::shared_ptr<AppDatabase> db, FonteAgora agora = agoraDoSistema);

    // New notes are always drafts (status 0).
    std::int64_t inserir(NotasCompanion dados);
    std::optional<Nota> obterPorId(std::int64_t id);
    std::optional<NotaDetalhe> obterPorIdComTomador(std::int64_t id);

    // Writes exactly the present values of `dados`. A new status is checked against the status
    // machine; without one, authorised, cancelled and substituted notes are refused
    // (NotaStatusException "STATUS_TERMINAL"). False when the note does not exist.
    bool atualizar(std::int64_t id, const NotasCompanion& dados);
    void atualizarStatus(std::int64_t id, int novo);
    int atualizarPaths(std::int64_t id, const std::string& danfsePdfPath);

    // Deletes a draft or rejected note with its events. Its export links go too, and log
    // entries that name it keep their text without the note. A missing note is no error.
    void excluir(std::int64_t id);

    // Newest first. Each filter applies when given and not empty, as a LIKE "%text%" on the
    // competência and on the customer's name; the text goes in unchanged.
    std::vector<NotaComTomador> listarPorAmbienteComTomador(
        int ambiente, std::int64_t empresaId, const std::optional<std::string>& competencia = std::nullopt,
        const std::optional<std::string>& tomador = std::nullopt);
    // Notes created between the two instants (both included), oldest first.
    std::vector<NotaComTomador> listarPorIntervaloComTomador(int ambiente, DataHora dataInicio,
                                                             DataHora dataFim, std::int64_t empresaId);

    // The same rows as listarPorAmbienteComTomador, read a page at a time (the notes list).
    PaginacaoNotas paginar(ConsultaNotas consulta);

    // Events of a note (a cancellation sent to the API and its answer), oldest first.
    static constexpr int kEventoCancelamento = 101101;
    static constexpr int kEventoAceito = 1;
    static constexpr int kEventoRecusado = 2;
    std::int64_t registrarEvento(const NotaEventosCompanion& dados);
    std::vector<NotaEvento> listarEventos(std::int64_t notaId);

    std::int64_t contarPorServico(std::int64_t servicoId);
    std::int64_t contarPorTomador(std::int64_t tomadorId);
    // Largest number of the counter (any status) plus one; 1 for a counter without notes.
    std::int64_t proximoNumeroDps(const std::string& serie, int ambiente, std::int64_t empresaId);

    template <class F>
    auto transaction(F&& acao) -> decltype(acao()) {
        return _db->transaction(std::forward<F>(acao));
    }

    // Lookups of the sync with the national system: the note with that access key (any
    // company), and the note holding a DPS number of the company and environment.
    std::optional<Nota> obterPorChaveAcesso(const std::string& chaveAcesso);
    // The series is compared as the number it is ("00001" is series 1, as in the DPS Id); the
    // oldest note when several hold it.
    std::optional<Nota> obterPorNumeracao(std::int64_t empresaId, int ambiente, const std::string& serie,
                                          std::int64_t numeroDps);
    // The note of the company and environment whose DPS has that Id.
    std::optional<Nota> obterPorIdDps(std::int64_t empresaId, int ambiente, const std::string& idDps);

    // Drafts of the company and environment whose send still waits for the API's word: those
    // marked with `codigoNaoConfirmado`, and those holding an access key (accepted, not yet
    // recorded). Oldest first.
    std::vector<Nota> listarEnvioPendente(std::int64_t empresaId, int ambiente,
                                          const std::string& codigoNaoConfirmado);

    // The newest note that substitutes `notaOriginalId` (its notaOriginalId), if any.
    std::optional<Nota> obterSubstituta(std::int64_t notaOriginalId);

  private:
    static void _validarTransicao(int atual, int novo);
    // `ordem` none: in the order SQLite reads the rows.
    std::vector<NotaComTomador> _listarComTomador(const char* origem, const std::string& condicoes,
                                                  const Parametros& parametros, const char* ordem);

    std::shared_ptr<AppDatabase> _db;
    FonteAgora _agora;
};

}  // namespace quenora
