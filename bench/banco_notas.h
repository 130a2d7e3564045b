/*
 * Fills a temporary SQLite file with one company, its customers and its notes, then offers an open
 * handle and the company's id to the measuring code. The constructor makes the folder and forks;
 * the child runs povoar and exits, and the parent waits for it before opening the same file. What
 * the child sets in memory is lost with it, so the parent reads the id back from the file. The
 * destructor releases the handle and deletes the folder.
 */
#pragma once
// A database of one company with 100,000 notes over 36 months and 5,000 customers, written by a
// child process so that the measuring process opens an existing file, as the application does.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/nota_repo.h"

namespace quenora::bench {

constexpr int kTomadores = 5000;
constexpr int kNotas = 100000;
constexpr int kMeses = 36;  // 2023-01 .. 2025-12

const char* const kSobrenomes[] = {"Silva", "Souza", "Oliveira", "Santos",  "Pereira",
                                   "Lima",  "Costa", "Ferreira", "Almeida", "Ribeiro"};

class BancoDeNotas {
  public:
    BancoDeNotas() {
        std::string modelo = (std::filesystem::temp_directory_path() / "quenora-bench-XXXXXX").string();
        // mkdtemp overwrites the six X in place, so pasta can take the path only after this call.
        if (::mkdtemp(modelo.data()) == nullptr) {
            throw std::runtime_error("mkdtemp falhou");
        }
        pasta = modelo;
        // The file is written by a child process, so the measurements run as the application
        // does: a process that opens an existing file, without the writer's heap behind it.
        const pid_t filho = ::fork();
        if (filho == 0) {
            db = std::make_shared<AppDatabase>(pasta / "quenora.sqlite");
            povoar();
            // _Exit runs no destructors, so the database has to be released by hand first.
            db.reset();
            std::_Exit(0);
        }
        int estado = 0;
        // A failed fork is tested first, because waitpid with -1 would wait for any child.
        if (filho < 0 || ::waitpid(filho, &estado, 0) != filho || !WIFEXITED(estado) ||
            WEXITSTATUS(estado) != 0) {
            throw std::runtime_error("falha ao gerar o banco de notas");
        }
        db = std::make_shared<AppDatabase>(pasta / "quenora.sqlite");
        empresa = db->selectUm("SELECT id FROM empresas WHERE ativa = 1")->ler<std::int64_t>(0);
    }
    ~BancoDeNotas() {
        db.reset();
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
    }

    std::filesystem::path pasta;
    std::shared_ptr<AppDatabase> db;
    std::int64_t empresa = 0;

  private:
    void povoar() {
        std::mt19937 aleatorio(42);
        db->transaction([&] {
            auto dadosEmpresa =
                EmpresasCompanion::insert("11222333000181", "ACME LTDA", "3550308", "contato@acme.com.br");
            dadosEmpresa.ativa = true;
            empresa = db->insert(db->empresas(), dadosEmpresa.valores());
            for (int i = 1; i <= kTomadores; ++i) {
                char documento[16];
                std::snprintf(documento, sizeof documento, "%011d", 10000000 + i);
                const std::string nome = "Cliente " + std::to_string(i) + " " + kSobrenomes[i % 10] + " Ltda";
                db->insert(db->tomadores(),
                           TomadoresCompanion::insert(empresa, documento, 1, nome, "Rua das Flores", "100",
                                                      "Centro", "3550308", "01001000", "SP")
                               .valores());
            }
            NotaRepo notas(db);
            const auto inicio = std::chrono::sys_days(std::chrono::year(2023) / 1 / 1);
            // Whole seconds: 1080 days are 93,312,000 s, which over 100,000 notes gives 933.
            // Months count 30 days here, so createdAt can fall outside the month of competencia:
            // note 2778 is created on 2023-01-30 but belongs to 2023-02.
            const auto passo = std::chrono::seconds(std::chrono::days(kMeses * 30)) / kNotas;
            // The numbers drawn serve directly as customer ids, which relies on the inserts above
            // getting ids 1 to 5000 in an empty table.
            std::uniform_int_distribution<int> tomador(1, kTomadores);
            for (int i = 0; i < kNotas; ++i) {
                // Integer division cuts the notes into 36 nearly equal runs: i = 2777 gives 0,
                // 2778 gives 1. The largest product, 99,999 × 36, still fits an int.
                const int mes = i * kMeses / kNotas;
                char competencia[16];
                std::snprintf(competencia, sizeof competencia, "%04d-%02d", 2023 + mes / 12, mes % 12 + 1);
                auto nota =
                    NotasCompanion::insert(empresa, 2, competencia, tomador(aleatorio),
                                           "Consultoria em tecnologia", "115011000", "010101", 150000);
                nota.numeroDps = i + 1;
                nota.createdAt = DataHora(
                    std::chrono::duration_cast<std::chrono::seconds>(inicio.time_since_epoch()) + passo * i);
                notas.inserir(nota);
            }
        });
    }
};

}  // namespace quenora::bench
