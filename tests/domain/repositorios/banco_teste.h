/*
 * Sets up the data that repository tests start from. The insert helpers chain through the row ids
 * they return: a customer or service takes a company id, and a note takes both a company and a
 * customer. Helpers fill a companion with fixed filler values, override the few fields a test
 * cares about and insert its valores(). Repository rules do not run on this path, so the test
 * itself must keep the rows consistent.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "support/ambiente_teste.h"
#include "support/cpf_teste.h"

namespace quenora::teste {

// A fresh database file in the test's documents folder, with helpers that write fixture
// rows straight through the table operations (no repository under test involved).
class BancoTeste : public TesteComDocumentos {
  protected:
    void SetUp() override {
        TesteComDocumentos::SetUp();
        db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
    }
    void TearDown() override {
        // Drop the fixture's handle to the database before the base class tears down the folder
        // that holds its file.
        db.reset();
        TesteComDocumentos::TearDown();
    }

    std::int64_t inserirEmpresa(const std::string& cnpj, const std::string& nome, bool ativa = false) {
        auto dados = EmpresasCompanion::insert(cnpj, nome, "3550308", "contato@empresa.com.br");
        // Written as given: nothing here stops a test from marking two companies active.
        dados.ativa = ativa;
        return db->insert(db->empresas(), dados.valores());
    }

    std::int64_t inserirTomador(std::int64_t empresaId, const std::string& documento, const std::string& nome,
                                bool ativo = true) {
        // The document type follows the length: 11 characters give 1, any other length gives 2.
        auto dados = TomadoresCompanion::insert(empresaId, documento, documento.size() == 11 ? 1 : 2, nome,
                                                "Rua A", "10", "Centro", "3550308", "01001000", "SP");
        dados.ativo = ativo;
        return db->insert(db->tomadores(), dados.valores());
    }

    std::int64_t inserirServico(std::int64_t empresaId, const std::string& descricao, bool ativo = true) {
        auto dados = ServicosCompanion::insert(empresaId, descricao, "115011000", "010101");
        dados.ativo = ativo;
        return db->insert(db->servicos(), dados.valores());
    }

    // The zero ids are placeholders: set empresaId and tomadorId to existing rows. Change
    // numeroDps when one company gets several notes.
    struct NovaNota {
        std::int64_t empresaId = 0;
        std::int64_t tomadorId = 0;
        std::int64_t numeroDps = 1;
        int ambiente = 2;
        int status = 0;
        std::string competencia = "2025-03";
        std::string serieDps = "1";
        std::optional<DataHora> createdAt;
        std::optional<std::int64_t> servicoId;
    };

    std::int64_t inserirNota(const NovaNota& n) {
        auto dados = NotasCompanion::insert(n.empresaId, n.ambiente, n.competencia, n.tomadorId,
                                            "Consultoria", "115011000", "010101", 100000);
        dados.status = n.status;
        dados.numeroDps = n.numeroDps;
        dados.serieDps = n.serieDps;
        dados.createdAt = n.createdAt;
        // Without a service the field stays absent from the companion, instead of being present
        // with a null.
        if (n.servicoId) {
            dados.servicoId = Nulavel<std::int64_t>(*n.servicoId);
        }
        return db->insert(db->notas(), dados.valores());
    }

    // Puts a note in a status directly, bypassing the status machine (fixture only).
    void forcarStatus(std::int64_t notaId, int status) {
        NotasCompanion dados;
        dados.status = status;
        db->update(db->notas(), dados.valores(), "id = ?", {notaId});
    }

    std::int64_t contar(const std::string& sqlCount, const Parametros& parametros = {}) {
        // Reads the first column of the first row, so the query must yield a row. COUNT does so
        // even on an empty table.
        return db->selectUm(sqlCount, parametros)->ler<std::int64_t>(0);
    }

    std::shared_ptr<AppDatabase> db;
};

// An instant given as a local date and time.
inline DataHora horaLocal(int ano, int mes, int dia, int hora = 12, int minuto = 0, int segundo = 0) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so June 2025 becomes 125 and 5.
    tm.tm_year = ano - 1900;
    tm.tm_mon = mes - 1;
    tm.tm_mday = dia;
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_sec = segundo;
    // A negative value makes mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return DataHora(std::chrono::seconds(std::mktime(&tm)));
}

}  // namespace quenora::teste
