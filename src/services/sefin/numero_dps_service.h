#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/logging/app_logger.h"
#include "data/repositories/nota_repo.h"
#include "services/certificados/secure_storage_service.h"

namespace quenora {

// Hands out DPS numbers per counter (company CNPJ, series, environment) and keeps the highest
// number actually used in the secure store. The issuing pipeline reserves a number and inserts
// the draft that holds it with reservar, so two issues never get the same number, also when
// they run in two processes on the same database.
class NumeroDpsService {
  public:
    struct Reserva {
        std::int64_t numero = 0;
        std::int64_t notaId = 0;
    };

    NumeroDpsService(std::shared_ptr<NotaRepo> notas, std::shared_ptr<SecureStorageService> storage,
                     std::shared_ptr<AppLogger> logger = nullptr);

    // CNPJ + "_" + series as stored + "_" + environment, e.g. 11222333000181_1_2.
    static std::string chaveContador(int ambiente, const std::string& cnpj, const std::string& serie);

    // The lock of that counter, created on first use and kept for the service's life. Not
    // reentrant. Sections under different counters do not wait for each other.
    std::mutex& lockPara(int ambiente, const std::string& cnpj, const std::string& serie);

    // apos + 1 when given (nothing read); otherwise the largest of: the notes' next number,
    // the stored counter + 1, ultimaNfseEmitida + 1.
    std::int64_t proximo(int ambiente, const std::string& cnpj, std::int64_t empresaId,
                         const std::string& serie, std::optional<std::int64_t> apos = std::nullopt,
                         std::optional<std::int64_t> ultimaNfseEmitida = std::nullopt);

    // The next number (proximo) and `gravar` with it, in one write transaction of the database
    // and under the counter's lock. The transaction (BEGIN IMMEDIATE) is what holds across
    // processes: another process reserving meanwhile waits for the commit and then sees the
    // note `gravar` inserted; the lock only spares this process's threads the busy wait.
    Reserva reservar(int ambiente, const std::string& cnpj, std::int64_t empresaId, const std::string& serie,
                     std::optional<std::int64_t> ultimaNfseEmitida,
                     const std::function<std::int64_t(std::int64_t numero)>& gravar);

    // Stores the number when it is above the stored counter; the counter only grows.
    void confirmar(int ambiente, const std::string& cnpj, std::int64_t numero, const std::string& serie);

  private:
    std::shared_ptr<NotaRepo> _notas;
    std::shared_ptr<SecureStorageService> _storage;
    std::shared_ptr<AppLogger> _logger;
    std::mutex _mutexMapa;
    std::map<std::string, std::mutex> _locks;  // nodes never move: references stay valid
};

}  // namespace quenora
