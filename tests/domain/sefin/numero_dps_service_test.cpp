/*
 * Exercises how the next DPS number is chosen, stored and protected against concurrent use.
 * proximo combines up to three sources, namely the stored notes, a counter kept in the secret
 * store and a last number passed by the caller, and confirmar raises that counter afterwards. The
 * sequence belongs to one company, series and environment, and lockPara hands out the mutex for
 * it. Callers hold that mutex from proximo until the note is inserted, because the inserted note
 * is what makes the following call move on. The fixture keeps direct access to the store, the
 * database and the log, so tests seed the sources and inspect the effects without going through
 * the service.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "core/errors/app_exception.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "platform/memory_secret_store.h"
#include "services/sefin/numero_dps_service.h"
#include "support/ambiente_teste.h"

namespace quenora::teste {
namespace {

// The store keys written out in the tests embed this value, so changing it means changing them
// too.
const std::string kCnpj = "11222333000181";

class LoggerQueGuarda : public AppLogger {
  public:
    LoggerQueGuarda() : AppLogger(true) {}
    std::vector<std::string> linhas;

  protected:
    // Copies the text, since the view may point at a buffer that ends with the call.
    void escrever(std::string_view linha) noexcept override { linhas.emplace_back(linha); }
};

// A store that refuses every access: proves that a path reads nothing.
class StoreInacessivel final : public SecretStore {
  public:
    std::optional<Segredo> ler(const std::string&) const override { throw std::runtime_error("ler"); }
    void gravar(const std::string&, std::string_view) override { throw std::runtime_error("gravar"); }
    void apagar(const std::string&) override { throw std::runtime_error("apagar"); }
};

// Builds a fresh database and store for each test, so no number leaks from one test to the next.
class NumeroDpsTest : public TesteComDocumentos {
  protected:
    void SetUp() override {
        TesteComDocumentos::SetUp();
        db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
        // The returned row ids link the tables: the company has to exist before the tomador and
        // the notes that refer to it.
        empresaId = db->insert(
            db->empresas(),
            EmpresasCompanion::insert(kCnpj, "EMPRESA TESTE LTDA", "4205407", "contato@empresateste.com.br")
                .valores());
        outraEmpresa = db->insert(db->empresas(), EmpresasCompanion::insert("11444777000161", "OUTRA LTDA",
                                                                            "3550308", "outra@exemplo.com.br")
                                                      .valores());
        tomadorId = db->insert(
            db->tomadores(), TomadoresCompanion::insert(empresaId, "60546091000197", 2, "TOMADOR EXEMPLO SA",
                                                        "Rua A", "10", "Centro", "4106902", "80020310", "PR")
                                 .valores());
        // The test and the SecureStorageService share this store, so an entry seeded here is what
        // the service reads.
        store = std::make_shared<MemorySecretStore>();
        logger = std::make_shared<LoggerQueGuarda>();
        notas = std::make_shared<NotaRepo>(db);
        service =
            std::make_unique<NumeroDpsService>(notas, std::make_shared<SecureStorageService>(store), logger);
    }

    // Defaults place the note in the sequence that most tests query: environment 2, series "1",
    // the main company. The company is optional because a default argument cannot name a
    // non-static member; empty falls back to empresaId.
    void inserirNota(std::int64_t numero, int ambiente = 2, const std::string& serie = "1",
                     std::optional<std::int64_t> empresa = std::nullopt) {
        auto dados = NotasCompanion::insert(empresa.value_or(empresaId), ambiente, "2025-03", tomadorId,
                                            "Consultoria", "115011000", "010101", 100000);
        dados.numeroDps = numero;
        dados.serieDps = serie;
        db->insert(db->notas(), dados.valores());
    }

    std::shared_ptr<AppDatabase> db;
    std::int64_t empresaId = 0;
    std::int64_t outraEmpresa = 0;
    std::int64_t tomadorId = 0;
    std::shared_ptr<MemorySecretStore> store;
    std::shared_ptr<LoggerQueGuarda> logger;
    std::shared_ptr<NotaRepo> notas;
    std::unique_ptr<NumeroDpsService> service;
};

TEST(NumeroDpsChave, CnpjSerieComoGuardadaEAmbiente) {
    // The series stays text, so "00900" keeps its zeros and differs from "900". The store entry is
    // this key with the prefix "numero_dps_".
    EXPECT_EQ(NumeroDpsService::chaveContador(2, kCnpj, "1"), "11222333000181_1_2");
    EXPECT_EQ(NumeroDpsService::chaveContador(1, kCnpj, "00900"), "11222333000181_00900_1");
}

TEST_F(NumeroDpsTest, ProximoEhOMaiorDasTresFontes) {
    struct Caso {
        const char* nome;
        std::optional<std::int64_t> ultimaNota;
        std::optional<std::string> contador;
        // Handed in by the caller on each call, unlike the other two sources, which are stored.
        std::optional<std::int64_t> ultimaNfseEmitida;
        std::int64_t esperado;
    };
    // The result is the largest available source plus one, or 1 with no source. Notes at 41,
    // counter at 57 and caller at 30 give 58. A counter that is not a number counts as absent, so
    // "quarenta" with notes at 41 gives 42.
    const std::vector<Caso> casos = {
        {"nada", std::nullopt, std::nullopt, std::nullopt, 1},
        {"contador acima das notas", 41, "57", std::nullopt, 58},
        {"notas acima do contador", 41, "10", std::nullopt, 42},
        {"sistema anterior acima", 41, std::nullopt, 500, 501},
        {"sistema anterior abaixo", 41, "57", 30, 58},
        {"contador ilegível", 41, "quarenta", std::nullopt, 42},
    };
    for (const auto& caso : casos) {
        // The cases share one fixture, so both stored sources are emptied each time. On the first
        // pass there is no counter yet, and apagar has to accept that.
        db->execute("DELETE FROM notas", {});
        store->apagar("numero_dps_11222333000181_1_2");
        if (caso.ultimaNota) {
            // A second, lower note shows that the highest number counts, not how many notes there
            // are: two notes numbered 3 and 41 lead to 42.
            inserirNota(3);
            inserirNota(*caso.ultimaNota);
        }
        if (caso.contador) {
            store->gravar("numero_dps_11222333000181_1_2", *caso.contador);
        }
        EXPECT_EQ(service->proximo(2, kCnpj, empresaId, "1", std::nullopt, caso.ultimaNfseEmitida),
                  caso.esperado)
            << caso.nome;
    }
}

// The next number never wraps past the 64-bit limit nor leaves the layout's 15 digits: a typed
// or imported last number at the limit is refused before any note takes a number.
TEST_F(NumeroDpsTest, NoLimiteDoLeiauteRecusaEmVezDeDarAVolta) {
    constexpr std::int64_t kMaximo = 999'999'999'999'999;
    // Adding one to this value would overflow a signed integer, which is undefined behaviour, so
    // the limit has to be checked before the addition.
    constexpr std::int64_t k2a63 = std::numeric_limits<std::int64_t>::max();
    struct Caso {
        const char* nome;
        std::optional<std::int64_t> ultimaNota;
        std::optional<std::string> contador;
        std::optional<std::int64_t> ultimaNfseEmitida;
        std::optional<std::int64_t> apos;
        std::optional<std::int64_t> esperado;  // none: refused
    };
    // The limit applies to the number about to be given: a last number of kMaximo - 1 still yields
    // kMaximo, while kMaximo itself is refused. The refusal holds whichever source carries the
    // value, including the explicit "apos".
    const std::vector<Caso> casos = {
        {"sistema anterior em 2^63-1", std::nullopt, std::nullopt, k2a63, std::nullopt, std::nullopt},
        {"contador em 2^63-1", std::nullopt, "9223372036854775807", std::nullopt, std::nullopt, std::nullopt},
        {"nota no maior número do leiaute", kMaximo, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"após 2^63-1", std::nullopt, std::nullopt, std::nullopt, k2a63, std::nullopt},
        {"último número ainda livre", std::nullopt, std::nullopt, kMaximo - 1, std::nullopt, kMaximo},
    };
    for (const auto& caso : casos) {
        db->execute("DELETE FROM notas", {});
        store->apagar("numero_dps_11222333000181_1_2");
        if (caso.ultimaNota) {
            inserirNota(*caso.ultimaNota);
        }
        if (caso.contador) {
            store->gravar("numero_dps_11222333000181_1_2", *caso.contador);
        }
        const auto proximo = [&] {
            return service->proximo(2, kCnpj, empresaId, "1", caso.apos, caso.ultimaNfseEmitida);
        };
        if (caso.esperado) {
            EXPECT_EQ(proximo(), *caso.esperado) << caso.nome;
            continue;
        }
        try {
            const auto numero = proximo();
            // Records the failure without leaving the function, so the remaining cases still run.
            ADD_FAILURE() << caso.nome << ": " << numero;
        } catch (const BusinessException& erro) {
            EXPECT_EQ(erro.code(), "NUMERACAO_DPS_ESGOTADA") << caso.nome;
        }
    }
}

TEST_F(NumeroDpsTest, CadaAmbienteSerieEEmpresaTemSuaSequencia) {
    // Each of these notes differs from environment 2, series "1" and the main company in exactly
    // one respect, so that sequence still starts at 1. In environment 1 the counter at 100 beats
    // the note at 41 and gives 101.
    inserirNota(41, 1, "1");
    inserirNota(80, 2, "2");
    inserirNota(90, 2, "1", outraEmpresa);
    store->gravar("numero_dps_11222333000181_1_1", "100");
    EXPECT_EQ(service->proximo(2, kCnpj, empresaId, "1"), 1);
    EXPECT_EQ(service->proximo(1, kCnpj, empresaId, "1"), 101);
    EXPECT_EQ(service->proximo(2, kCnpj, empresaId, "2"), 81);
}

TEST_F(NumeroDpsTest, AposNaoLeNada) {
    // With "apos" given, the answer is simply 58 + 1 and the throwing store is never touched.
    // Without it the store is consulted, and its exception reaches the caller instead of being
    // taken for a missing counter.
    NumeroDpsService semAcesso(notas,
                               std::make_shared<SecureStorageService>(std::make_shared<StoreInacessivel>()));
    EXPECT_EQ(semAcesso.proximo(2, kCnpj, empresaId, "1", 58), 59);
    EXPECT_THROW(semAcesso.proximo(2, kCnpj, empresaId, "1"), std::runtime_error);
}

TEST_F(NumeroDpsTest, ConfirmarSoFazCrescer) {
    store->gravar("numero_dps_11222333000181_1_2", "57");
    // A lower or an equal number changes nothing and logs nothing, so a late confirmation of 40
    // cannot pull the counter back from 57.
    service->confirmar(2, kCnpj, 40, "1");
    service->confirmar(2, kCnpj, 57, "1");
    EXPECT_EQ(store->ler("numero_dps_11222333000181_1_2")->texto(), "57");
    EXPECT_TRUE(logger->linhas.empty());

    service->confirmar(2, kCnpj, 58, "1");
    EXPECT_EQ(store->ler("numero_dps_11222333000181_1_2")->texto(), "58");
    EXPECT_EQ(logger->linhas,
              std::vector<std::string>{
                  "[NumeroDpsService] contador atualizado: chave=11222333000181_1_2, numero=58"});

    // A confirmed number is not handed out again even when its note is gone.
    EXPECT_EQ(service->proximo(2, kCnpj, empresaId, "1"), 59);
    // With no counter yet for this key, the first confirmation creates it.
    service->confirmar(1, kCnpj, 3, "1");
    EXPECT_EQ(store->ler("numero_dps_11222333000181_1_1")->texto(), "3");
}

TEST_F(NumeroDpsTest, LockPorChaveCriadoUmaVez) {
    // Comparing addresses shows that equal keys share one mutex. Two callers with separate mutexes
    // for the same key would not exclude each other.
    EXPECT_EQ(&service->lockPara(2, kCnpj, "1"), &service->lockPara(2, kCnpj, "1"));
    EXPECT_NE(&service->lockPara(2, kCnpj, "1"), &service->lockPara(1, kCnpj, "1"));
    EXPECT_NE(&service->lockPara(2, kCnpj, "1"), &service->lockPara(2, kCnpj, "2"));
}

// Reserving a number and inserting its draft under the lock gives every issue its own number.
TEST_F(NumeroDpsTest, ReservasSimultaneasRecebemNumerosConsecutivos) {
    inserirNota(10);
    constexpr int kThreads = 8;
    std::vector<std::int64_t> numeros(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i, &numeros] {
            // Held until the note is inserted. Released earlier, two threads could both see 10 as
            // the last number and both take 11.
            std::lock_guard trava(service->lockPara(2, kCnpj, "1"));
            const std::int64_t numero = service->proximo(2, kCnpj, empresaId, "1");
            // Invites another thread to run between reading and inserting, where a missing lock
            // would show.
            std::this_thread::yield();
            inserirNota(numero);
            // Each thread writes only its own slot of a vector sized beforehand, so this needs no
            // further lock.
            numeros[static_cast<std::size_t>(i)] = numero;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Threads finish in any order; only the set of numbers matters, 11 to 18 after the note
    // numbered 10.
    std::sort(numeros.begin(), numeros.end());
    std::vector<std::int64_t> esperados(kThreads);
    std::iota(esperados.begin(), esperados.end(), 11);
    EXPECT_EQ(numeros, esperados);
}

TEST_F(NumeroDpsTest, ChavesDiferentesNaoEsperamUmaAOutra) {
    std::promise<void> liberar;
    std::promise<void> segurando;
    std::thread dono([&] {
        std::lock_guard trava(service->lockPara(2, kCnpj, "1"));
        segurando.set_value();
        // Waits longer than the five seconds given to the other task, so a wrongly shared lock is
        // still held when that check ends, yet the thread cannot hang forever.
        liberar.get_future().wait_for(std::chrono::seconds(10));
    });
    // The second task must start only once the first lock is really held, or the test would prove
    // nothing.
    segurando.get_future().wait();

    auto outra = std::async(std::launch::async, [&] {
        std::lock_guard trava(service->lockPara(1, kCnpj, "1"));
        return service->proximo(1, kCnpj, empresaId, "1");
    });
    const auto estado = outra.wait_for(std::chrono::seconds(5));
    // Release and join come before the assertion, which returns on failure: destroying a thread
    // that is still joinable ends the process.
    liberar.set_value();
    dono.join();
    ASSERT_EQ(estado, std::future_status::ready) << "a outra chave esperou pelo lock da primeira";
    EXPECT_EQ(outra.get(), 1);
}

}  // namespace
}  // namespace quenora::teste
