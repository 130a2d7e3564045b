/*
 * Chooses the next DPS number of a counter from the notes in the database, the counter in the
 * secure store and an optional last issued number. Reserving runs that choice and the caller's
 * insert as one step under the counter's lock. Confirming a used number later raises the stored
 * counter, which feeds the next choice.
 */
#include "services/sefin/numero_dps_service.h"

#include "core/validators/cadastro_validator.h"

namespace quenora {

NumeroDpsService::NumeroDpsService(std::shared_ptr<NotaRepo> notas,
                                   std::shared_ptr<SecureStorageService> storage,
                                   std::shared_ptr<AppLogger> logger)
    : _notas(std::move(notas)),
      _storage(std::move(storage)),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()) {}

// This string names both the lock and the stored counter, so changing its format would leave
// existing counters unread.
std::string NumeroDpsService::chaveContador(int ambiente, const std::string& cnpj, const std::string& serie) {
    return cnpj + "_" + serie + "_" + std::to_string(ambiente);
}

std::mutex& NumeroDpsService::lockPara(int ambiente, const std::string& cnpj, const std::string& serie) {
    // Guards only the map lookup; the caller locks the returned mutex itself.
    std::lock_guard trava(_mutexMapa);
    return _locks[chaveContador(ambiente, cnpj, serie)];
}

std::int64_t NumeroDpsService::proximo(int ambiente, const std::string& cnpj, std::int64_t empresaId,
                                       const std::string& serie, std::optional<std::int64_t> apos,
                                       std::optional<std::int64_t> ultimaNfseEmitida) {
    // Each source is a stored number, typed or imported: the next one must stay inside the
    // layout's 15 digits, never wrap around.
    if (apos) {
        return CadastroValidator::numeroDpsSeguinte(*apos);
    }
    const auto guardado = _storage->lerNumeroDps(chaveContador(ambiente, cnpj, serie));
    std::int64_t numero = _notas->proximoNumeroDps(serie, ambiente, empresaId);
    // Each source replaces the candidate only when it has reached it. With 8 from the notes, 10
    // stored and 15 last issued, the candidate goes 8, 11, 16; with 7 stored and none issued it
    // stays 8.
    if (guardado && *guardado >= numero) {
        numero = CadastroValidator::numeroDpsSeguinte(*guardado);
    }
    if (ultimaNfseEmitida && *ultimaNfseEmitida >= numero) {
        numero = CadastroValidator::numeroDpsSeguinte(*ultimaNfseEmitida);
    }
    return numero;
}

NumeroDpsService::Reserva NumeroDpsService::reservar(
    int ambiente, const std::string& cnpj, std::int64_t empresaId, const std::string& serie,
    std::optional<std::int64_t> ultimaNfseEmitida,
    const std::function<std::int64_t(std::int64_t numero)>& gravar) {
    // Held until the transaction ends, so `gravar` must not reserve or lock the same counter
    // again.
    std::lock_guard trava(lockPara(ambiente, cnpj, serie));
    return _notas->transaction([&] {
        Reserva reserva;
        reserva.numero = proximo(ambiente, cnpj, empresaId, serie, std::nullopt, ultimaNfseEmitida);
        reserva.notaId = gravar(reserva.numero);
        return reserva;
    });
}

void NumeroDpsService::confirmar(int ambiente, const std::string& cnpj, std::int64_t numero,
                                 const std::string& serie) {
    const std::string chave = chaveContador(ambiente, cnpj, serie);
    const auto guardado = _storage->lerNumeroDps(chave);
    // With 12 stored, confirming 9 or 12 writes nothing; a counter not stored yet takes any
    // number.
    if (guardado && numero <= *guardado) {
        return;
    }
    _storage->salvarNumeroDps(chave, numero);
    _logger->info("[NumeroDpsService] contador atualizado: chave=" + chave +
                  ", numero=" + std::to_string(numero));
}

}  // namespace quenora
